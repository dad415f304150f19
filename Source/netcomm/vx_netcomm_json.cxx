// The JSON bodies of the transmitter-receiver messages: one member list per record, walked by
// the writer and by the reader, so that both always agree on keys, types and text widths.
#include "vx_netcomm_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

using nlohmann::json;

namespace {

// Deeper than any message goes (answer, nested object, channel list, entry); what lies below
// is not kept, so a hostile body cannot build a deep tree.
const int kMaxDepth = 3;

// Parses with JSON's own grammar: no comments, the whole text one value. JSON text holds no
// NUL byte; the library would take one as the end of the text, and a binary record that starts
// with a digit and a NUL would pass for a number.
bool ParseBounded(const void* pBody, uint32_t u32Len, json* pDoc)
{
    // A null body is parsed as empty text, which is not JSON, so it fails like any malformed body.
    const char* begin = static_cast<const char*>(pBody);
    if (begin == nullptr)
        begin = "";
    if (pBody != nullptr && memchr(begin, '\0', u32Len) != nullptr)
        return false;
    // The outermost value has depth 0. In a keepalive answer channelInfo is at 1, its channelList
    // at 2 and the list's entries at 3, the deepest kept. Another level of nesting in a message
    // needs a higher limit, or its values vanish without an error.
    const json::parser_callback_t keepShallow = [](int depth, json::parse_event_t, json&) {
        return depth <= kMaxDepth;
    };
    *pDoc = json::parse(begin, begin + (pBody != nullptr ? u32Len : 0), keepShallow,
                        /*allow_exceptions=*/false, /*ignore_comments=*/false);
    // With exceptions off, a syntax error shows only as a discarded document. The callback never
    // rejects depth 0, so it cannot cause this itself.
    return !pDoc->is_discarded();
}

std::string Dump(const json& doc)
{
    // Indent -1 gives the compact form. The replace handler matters because the library's default
    // throws on invalid UTF-8. Keys come out sorted because the library's default object is an
    // ordered map, so the order within the member lists has no effect on the body.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The member lists of the nested objects, which the walkers below visit.
template <typename V>
void Members(V& v, _vx_json_channel_info_t& r);
template <typename V>
void Members(V& v, _vx_json_trans_info_t& r);

// Writes each member into a JSON object.
class Writer {
public:
    // Borrows the document, which must outlive the writer.
    explicit Writer(json* pDoc) : m_pDoc(pDoc) {}

    // The library stores 8-bit integers as numbers, not characters: a productType of ';' is
    // written as 59.
    template <typename T>
    void Int(const char* key, T& value)
    {
        (*m_pDoc)[key] = value;
    }
    // The width is taken only to match the reader's signature; the text is written whole.
    void Text(const char* key, std::string& text, uint32_t) { (*m_pDoc)[key] = text; }
    // Writes all 24 entries, also those beyond channelNum.
    void List(const char* key, std::array<int32_t, VX_JSON_CHANNEL_LIST_SIZE>& list)
    {
        (*m_pDoc)[key] = list;
    }
    template <typename R>
    void Object(const char* key, R& record)
    {
        // The nested record is built in its own object by a second writer, then moved in under the
        // key.
        json sub = json::object();
        Writer writer(&sub);
        Members(writer, record);
        (*m_pDoc)[key] = std::move(sub);
    }

private:
    json* m_pDoc;
};

// Reads each member that is present with its type and width.
class Reader {
public:
    explicit Reader(const json* pDoc) : m_pDoc(pDoc) {}

    template <typename T>
    void Int(const char* key, T& value)
    {
        const json* p = Find(key);
        if (p != nullptr)
            ReadInt(*p, value);
    }
    // The width counts bytes: an ssid of 15 bytes keeps its first 12, and a shorter one is taken
    // whole.
    void Text(const char* key, std::string& text, uint32_t u32Width)
    {
        const json* p = Find(key);
        if (p != nullptr && p->is_string())
            text = p->get_ref<const std::string&>().substr(0, u32Width);
    }
    // Entries are read by position and each is checked alone: [36,"x",44] sets entries 0 and 2 and
    // leaves entry 1. Entries beyond 24 are ignored, and a shorter array leaves the tail as it
    // was.
    void List(const char* key, std::array<int32_t, VX_JSON_CHANNEL_LIST_SIZE>& list)
    {
        const json* p = Find(key);
        if (p == nullptr || !p->is_array())
            return;
        const size_t count = std::min(p->size(), list.size());
        for (size_t i = 0; i < count; ++i)
            ReadInt((*p)[i], list[i]);
    }
    // Overlays the nested record member by member, so a partial object keeps the defaults of the
    // members it lacks.
    template <typename R>
    void Object(const char* key, R& record)
    {
        const json* p = Find(key);
        if (p == nullptr || !p->is_object())
            return;
        Reader reader(p);
        Members(reader, record);
    }

private:
    // The result points into the document. A key whose value is JSON null is still found; the type
    // checks of the callers then reject it.
    const json* Find(const char* key) const
    {
        auto it = m_pDoc->find(key);
        return it == m_pDoc->end() ? nullptr : &*it;
    }

    // An integer within T's range; anything else leaves the value.
    template <typename T>
    static void ReadInt(const json& item, T& value)
    {
        static_assert(std::is_integral<T>::value, "integer members");
        // Tested first because is_number_integer is also true for unsigned numbers. The parser
        // stores non-negative integers as unsigned and negative ones as signed; a fraction such as
        // 5.0, a boolean or a string matches neither branch.
        if (item.is_number_unsigned()) {
            const uint64_t u = item.get<uint64_t>();
            // For a uint8_t, 255 is stored and 300 is ignored rather than cut to 44.
            if (u <= uint64_t(std::numeric_limits<T>::max()))
                value = T(u);
        } else if (item.is_number_integer()) {
            const int64_t s = item.get<int64_t>();
            // The lower bound turns away -1 for an unsigned member. The unsigned comparison runs
            // only for s >= 0, because a negative value cast to uint64_t would become huge.
            if (s >= int64_t(std::numeric_limits<T>::min()) &&
                (s < 0 || uint64_t(s) <= uint64_t(std::numeric_limits<T>::max())))
                value = T(s);
        }
    }

    const json* m_pDoc;
};

// The member lists. Text widths are those of the binary fields that carry the same text.

template <typename V>
void Members(V& v, _vx_json_rx_login_t& r)
{
    // The key strings are what peers send and expect, so renaming a record's field must not change
    // them.
    v.Int("productType", r.productType);
    v.Text("deviceIP", r.deviceIP, 32);
    v.Text("deviceMAC", r.deviceMAC, 16);
    v.Int("enableSendStreamBy2_4G", r.enableSendStreamBy2_4G);
    v.Int("streamType", r.streamType);
    v.Int("groupId", r.groupId);
    v.Int("isUHD60Compatible", r.isUHD60Compatible);
}

template <typename V>
void Members(V& v, _vx_json_tx_login_t& r)
{
    v.Int("replyStatus", r.replyStatus);
    v.Int("productType", r.productType);
    v.Text("deviceMAC", r.deviceMAC, 16);
    v.Text("deviceIP", r.deviceIP, 32);
    v.Int("deviceNum", r.deviceNum);
    v.Int("streamType", r.streamType);
}

template <typename V>
void Members(V& v, _vx_json_rx_keepalive_t& r)
{
    v.Int("productType", r.productType);
    v.Int("wifiSignal2_4", r.wifiSignal2_4);
    v.Int("wifiSignal_5", r.wifiSignal_5);
    v.Int("channel", r.channel);
    v.Text("devMac", r.devMac, 16);
    v.Int("streamType", r.streamType);
    v.Int("u8StreamStatus", r.u8StreamStatus);
    v.Int("isUHD60Compatible", r.isUHD60Compatible);
}

template <typename V>
void Members(V& v, _vx_json_channel_info_t& r)
{
    // Four bytes, as the country field of the binary channel list.
    v.Text("country", r.country, 4);
    v.Int("channelNum", r.channelNum);
    v.List("channelList", r.channelList);
}

template <typename V>
void Members(V& v, _vx_json_trans_info_t& r)
{
    v.Int("transMode", r.transMode);
    v.Text("devMac", r.devMac, 16);
    v.Text("ssid", r.ssid, 12);
    // MaskSecrets finds the pass phrase by this exact key; a secret under another key would reach
    // the log text unmasked.
    v.Text("passwd", r.passwd, 16);
}

template <typename V>
void Members(V& v, _vx_json_tx_keepalive_t& r)
{
    v.Int("vidSrcStatus", r.vidSrcStatus);
    v.Int("viMode", r.viMode);
    v.Int("colorSpace", r.colorSpace);
    v.Int("quantizationRange", r.quantizationRange);
    v.Int("mcs", r.mcs);
    v.Int("groupId", r.groupId);
    v.Int("channel", r.channel);
    v.Int("autoChangeChnStatus", r.autoChangeChnStatus);
    // Object walks the nested record with its own member list, for writing and reading alike.
    v.Object("channelInfo", r.channelInfo);
    v.Int("sceneMode", r.sceneMode);
    v.Int("clearLastFrame", r.clearLastFrame);
    v.Object("transInfo", r.transInfo);
    v.Int("bindSwitch", r.bindSwitch);
    v.Int("productType", r.productType);
    v.Int("streamType", r.streamType);
    v.Int("u8Interlaced", r.u8Interlaced);
    v.Int("u8DevNo", r.u8DevNo);
    v.Int("u8CamStat", r.u8CamStat);
    v.Int("u8TxFocusEnable", r.u8TxFocusEnable);
}

template <typename V>
void Members(V& v, _vx_json_rx_reqstream_t& r)
{
    v.Int("groupId", r.groupId);
    // Width 16 here, but 32 for the login's deviceIP, because the two binary records give their
    // address fields different widths.
    v.Text("ipAddr", r.ipAddr, 16);
    v.Int("port", r.port);
    v.Text("devMac", r.devMac, 16);
    v.Int("streamType", r.streamType);
    v.Int("productType", r.productType);
    v.Int("isUHD60Compatible", r.isUHD60Compatible);
}

template <typename V>
void Members(V& v, _vx_json_tx_reqstream_t& r)
{
    v.Int("reqStatus", r.reqStatus);
    v.Int("devNo", r.devNo);
    v.Text("devMac", r.devMac, 16);
    v.Int("streamType", r.streamType);
    v.Int("productType", r.productType);
}

template <typename V>
void Members(V& v, _vx_json_rx_setchannel_t& r)
{
    v.Int("channel", r.channel);
    v.Int("productType", r.productType);
}

template <typename V>
void Members(V& v, _vx_json_rx_version_t& r)
{
    v.Int("productIDV1", r.productIDV1);
    v.Text("rxSoftVersion", r.rxSoftVersion, 12);
    v.Text("rxHardVersion", r.rxHardVersion, 12);
}

template <typename V>
void Members(V& v, _vx_json_tx_devno_t& r)
{
    v.Int("u8DevNo", r.u8DevNo);
}

template <typename R>
std::string DumpRecord(const R& stRecord)
{
    // The member lists take a non-const record so that the reader can share them; the copy lets
    // the writer walk a const one.
    R copy = stRecord;
    json doc = json::object();
    Writer writer(&doc);
    Members(writer, copy);
    return Dump(doc);
}

template <typename R>
int ReadRecord(const void* pBody, uint32_t u32Len, R* pstRecord)
{
    json doc;
    if (!ParseBounded(pBody, u32Len, &doc))
        return -1;
    // Valid JSON of another kind, such as a bare number, is told apart from a parse failure, and
    // the record stays untouched.
    if (!doc.is_object())
        return 0;
    Reader reader(&doc);
    Members(reader, *pstRecord);
    // Reports only that the body was an object, even when no key matched and the record still
    // holds its initial values.
    return 1;
}

// Replaces the value of every pass phrase member, at any depth.
void MaskSecrets(json& doc)
{
    // The recursion is bounded because ParseBounded has already limited the depth of the document.
    if (doc.is_array()) {
        for (json& item : doc)
            MaskSecrets(item);
        return;
    }
    if (!doc.is_object())
        return;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // The whole value is replaced whatever its type, so an object or array under this key is
        // hidden too.
        if (it.key() == "passwd")
            it.value() = "***";
        else
            MaskSecrets(it.value());
    }
}

}  // namespace

void _vx_json_channel_info_t::Fill(const _vx_chnlist_info& stList)
{
    // The country may fill its four bytes without a NUL, so the length is bounded by the array's
    // size.
    country.assign(stList.country, strnlen(stList.country, sizeof(stList.country)));
    // The source list can hold 28 channels but the record only 24: a count of 28 becomes 24, and a
    // negative one becomes 0.
    channelNum = std::max(0, std::min<int32_t>(stList.chnum, VX_JSON_CHANNEL_LIST_SIZE));
    for (int32_t i = 0; i < channelNum; ++i)
        channelList[i] = stList.chnlist[i];
}

// These overloads keep the templates and the JSON library out of the header. A new record needs
// its member list and an overload of both vx_json_dump and vx_json_read.
std::string vx_json_dump(const _vx_json_rx_login_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_tx_login_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_rx_keepalive_t& r)
{
    return DumpRecord(r);
}
// This body carries transInfo's pass phrase in clear, so a log line must take it through
// vx_json_log_text.
std::string vx_json_dump(const _vx_json_tx_keepalive_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_rx_reqstream_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_tx_reqstream_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_rx_setchannel_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_rx_version_t& r)
{
    return DumpRecord(r);
}
std::string vx_json_dump(const _vx_json_tx_devno_t& r)
{
    return DumpRecord(r);
}

// The caller sets the defaults by what it puts in the record beforehand, so reusing a record
// carries old values into absent members.
int vx_json_read(const void* b, uint32_t n, _vx_json_rx_login_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_tx_login_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_rx_keepalive_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_tx_keepalive_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_rx_reqstream_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_tx_reqstream_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_rx_setchannel_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_rx_version_t* r)
{
    return ReadRecord(b, n, r);
}
int vx_json_read(const void* b, uint32_t n, _vx_json_tx_devno_t* r)
{
    return ReadRecord(b, n, r);
}

// Values below the parser's depth limit are missing from the text, so it can show less than the
// body held.
int vx_json_log_text(const void* pBody, uint32_t u32Len, std::string* pText)
{
    json doc;
    if (!ParseBounded(pBody, u32Len, &doc))
        return -1;
    // Masking must come before the dump, which copies the values into the caller's text.
    MaskSecrets(doc);
    *pText = Dump(doc);
    return doc.is_object() ? 1 : 0;
}
