/*
 * Turns RTSP request text into a request record, judges whether received bytes hold a complete
 * message, and composes response text into buffers the caller owns. Reading runs through a bounded
 * cursor: the request line is split into words, then each header line goes to a parser for its
 * value, which writes straight into the record. Writing runs through a bounded text writer that
 * cuts at the buffer's end. The composers take the sequence number, URL and session id from the
 * record, so a request has to be parsed, and its session id filled in, before it is answered.
 * Nothing mutable is kept between calls.
 */
#include "vx_rtsp_parser.h"

#include "vx_clock.h"
#include "vx_log.h"

#include "securec.h"

#include <netdb.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <limits>

namespace {

const char* const kLogger = "rtsp.parser";

// ---- status codes ----

struct StatusReason {
    int code;
    const char* reason;
};

// Searched from front to back by code, so the order of the rows has no effect on the result as
// long as each code appears once.
const StatusReason kStatusReasons[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {250, "Low on Storage Space"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Large"},
    {415, "Unsupported Media Type"},
    {451, "Parameter Not Understood"},
    {452, "Conference Not Found"},
    {453, "Not Enough Bandwidth"},
    {454, "Session Not Found"},
    {455, "Method Not Valid in This State"},
    {456, "Header Field Not Valid for Resource"},
    {457, "Invalid Range"},
    {458, "Parameter Is Read-Only"},
    {459, "Aggregate Operation no Allowed"},
    {460, "Only Aggregate Operation Allowed"},
    {461, "Unsupported Transport"},
    {462, "Destination Unreachable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "RTSP Version not Supported"},
    {551, "Option not supported"},
};
// Adding or removing a row breaks the build until this count is changed with it.
static_assert(sizeof(kStatusReasons) / sizeof(kStatusReasons[0]) == 44, "44 status codes");

// ---- composing ----

// Text written into a caller's buffer: what does not fit is cut at the buffer's end, and the
// text stays NUL-terminated.
class TextOut {
public:
    // Writes the terminator at once, so the buffer is a valid empty string even if nothing is
    // added. This needs a size of at least 1, which the public composers check before they
    // construct a writer.
    TextOut(char* buffer, int size) : m_buffer(buffer), m_size(size_t(size)) { m_buffer[0] = '\0'; }

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // The room counts the terminator, so a room of 1 means the text is full and further
        // additions do nothing. For a 10-byte buffer holding 9 characters, 10 - 9 = 1 and the call
        // returns. As m_length never passes m_size - 1, the subtraction cannot wrap.
        const size_t room = m_size - m_length;
        if (room <= 1)
            return;
        va_list args;
        va_start(args, format);
        // A text that does not fit is truncated within the room, NUL-terminated.
        vsnprintf_s(m_buffer + m_length, room, room - 1, format, args);
        va_end(args);
        // The length is measured from the buffer and not taken from the formatter's result, which
        // does not give the stored length when the text was cut.
        m_length += strnlen(m_buffer + m_length, room);
    }

    // Characters actually stored, without the terminator; after a cut this is the shortened
    // length, not the length the full text would have had.
    int length() const { return int(m_length); }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

// The current UTC time as an RTSP Date value, "Thu, 01 Jan 2026 00:00:00", with the C locale's
// names whatever the process's locale.
void formatDate(char* text, size_t size)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const struct timespec now = vx_clock_realtime();
    struct tm utc;
    // Zeroed first so that the fields read below are defined even if gmtime_r cannot convert the
    // time.
    memset_s(&utc, sizeof(utc), 0, sizeof(utc));
    gmtime_r(&now.tv_sec, &utc);
    // The remainders keep both table indexes in bounds. The names come from the tables because
    // strftime would follow the process's locale. The zone is left out here; the caller appends
    // GMT.
    snprintf_s(text, size, size - 1, "%s, %02d %s %04d %02d:%02d:%02d", kDays[utc.tm_wday % 7],
               utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
               utc.tm_sec);
}

// The status line block of every response but OPTIONS.
void addStatusBlock(TextOut& out, int code, int cseq)
{
    char date[64];
    formatDate(date, sizeof(date));
    // Ends after the Date line without the blank line that closes the headers, so the caller can
    // add more headers and must finish the block itself.
    out.add("RTSP/1.0 %d %s\r\nCSeq: %d\r\nDate: %s GMT\r\n", code, vx_rtsp_parser_reason(code),
            cseq, date);
}

// The session description of the media given; cut at the buffer's end.
void composeSdp(TextOut& sdp, const vx_rtsp_sdp_video_t* video, const vx_rtsp_sdp_audio_t* audio)
{
    sdp.add(
        "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=vevezuriduror\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "a=control:*\r\na=range:npt=0-\r\n");
    // Counts only the media actually described: with video and audio they become track0 and
    // track1, while audio alone, or audio after a video type that was refused, becomes track0.
    int track = 0;
    if (video != nullptr) {
        // A null format text is replaced by an empty one because it goes to a %s below.
        const char* fmtp = video->pszFmtp != nullptr ? video->pszFmtp : "";
        // Dividing by 8 through the shift drops the remainder: 4096 gives 512, and 4100 gives 512
        // as well.
        const unsigned int bandwidth = video->u32Bandwidth >> 3;
        bool written = true;
        if (video->u32PayloadType == 96) {
            // The caller's format text follows packetization-mode=1 with nothing in between, so it
            // has to bring its own leading semicolon. In the h265 branch it stands alone after the
            // payload number.
            sdp.add(
                "m=video 0 RTP/AVP 96\r\nb=AS:%u\r\na=rtpmap:96 h264/90000\r\n"
                "a=fmtp:96 packetization-mode=1%s\r\n",
                bandwidth, fmtp);
        } else if (video->u32PayloadType == 265) {
            // 265 only selects this branch; the description itself announces dynamic payload type
            // 96, as the h264 branch does.
            sdp.add(
                "m=video 0 RTP/AVP 96\r\nb=AS: %u\r\na=rtpmap:96 h265/90000\r\n"
                "a=fmtp:96 %s\r\n",
                bandwidth, fmtp);
        } else {
            VX_LOG(kLogger, VX_LOG_ERROR, "no found payload type!");
            written = false;
        }
        // The control line belongs to the media line just written, so a refused type must neither
        // emit one nor use up a track number.
        if (written)
            sdp.add("a=control:track%d\r\n", track++);
    }
    if (audio != nullptr) {
        // Integer division: a rate of 8000 gives 8, and 44100 gives 44.
        const unsigned int bandwidth = audio->u32SampleRate / 1000;
        switch (audio->u32PayloadType) {
            case 0:
                sdp.add("m=audio 0 RTP/AVP 0\r\nb=AS:%u\r\na=rtpmap:0 PCMU/8000\r\n", bandwidth);
                break;
            case 8:
                sdp.add("m=audio 0 RTP/AVP 8\r\nb=AS:%u\r\na=rtpmap:8 PCMA/8000\r\n", bandwidth);
                break;
            case 23:
                sdp.add("m=audio 0 RTP/AVP 23\r\nb=AS:%u\r\na=rtpmap:23 PCM/8000\r\n", bandwidth);
                break;
            case 97:
                sdp.add(
                    "m=audio 0 RTP/AVP 97\r\nb=AS:%u\r\na=rtpmap:97 mpeg4-generic/48000/%u\r\n"
                    "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;"
                    "indexlength=3;indexdeltalength=3;config=1190\r\n",
                    bandwidth, audio->u32Channels);
                break;
            default:
                VX_LOG(kLogger, VX_LOG_ERROR, "no found payload type!");
                // Leaves before the control line, which would otherwise attach to the video
                // section or to the session as a whole.
                return;
        }
        sdp.add("a=control:track%d\r\n", track);
    }
}

// ---- reading ----

// The text being parsed: bytes up to an end, which stops at the first NUL.
struct Cursor {
    // Invariant: at never passes end, so end - at is never negative. Copying a cursor is cheap and
    // gives an independent position, which the parsers use to look ahead or to go back.
    const char* at;
    const char* end;

    bool done() const { return at >= end; }
    // Gives NUL at the end, so comparisons with a digit or a separator simply fail there and loops
    // built on them need no separate end test.
    char peek() const { return done() ? '\0' : *at; }
    bool startsWith(const char* word) const
    {
        // The remaining length is compared first, so the text is not read beyond end, which need
        // not be followed by a terminator.
        const size_t length = strlen(word);
        return size_t(end - at) >= length && strncasecmp(at, word, length) == 0;
    }
    // Moves past the word when the text starts with it (any letter case).
    bool take(const char* word)
    {
        if (!startsWith(word))
            return false;
        at += strlen(word);
        return true;
    }
    void skip(const char* characters)
    {
        // strchr also finds the terminator of its own string, so without the NUL test a NUL in the
        // text would count as a character to skip.
        while (!done() && strchr(characters, *at) != nullptr && *at != '\0')
            ++at;
    }
};

const char* const kSpaces = " \t\r\n";

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One word of a request line: after spaces, tabs, CRs and LFs, up to the next white space;
// cut to the field (size - 1 characters).
void takeWord(Cursor& text, char* word, size_t size)
{
    text.skip(kSpaces);
    size_t length = 0;
    while (!text.done() && !isWhiteSpace(*text.at)) {
        // A word that is too long is still consumed whole and only the stored part is cut, so the
        // next word starts in the right place. With a field of 32, a 40-character word stores 31
        // characters and the cursor moves 40.
        if (length + 1 < size)
            word[length++] = *text.at;
        ++text.at;
    }
    word[length] = '\0';
}

// One word of a header value: one '/' at its start is skipped, then spaces, tabs, CRs and LFs;
// it runs to the first of the separators or the end, cut to the field (size - 1 characters).
void takeWordUpTo(Cursor& text, const char* separators, char* word, size_t size)
{
    // The previous call stops on its separator without consuming it. Skipping one slash here lets
    // successive calls walk RTP/AVP/TCP as three words.
    if (text.peek() == '/')
        ++text.at;
    text.skip(kSpaces);
    size_t length = 0;
    // Other white space inside the word is kept unless it is listed as a separator. An empty
    // separator list reads to the end of the text.
    while (!text.done() && strchr(separators, *text.at) == nullptr) {
        if (length + 1 < size)
            word[length++] = *text.at;
        ++text.at;
    }
    word[length] = '\0';
}

// A decimal value after optional white space and sign, clamped to the range of a 32-bit field;
// 0 when there are no digits.
int32_t takeDecimal(Cursor& text)
{
    text.skip(" \t");
    bool negative = false;
    if (text.peek() == '-' || text.peek() == '+')
        negative = *text.at++ == '-';
    int64_t value = 0;
    // One above the largest 32-bit value, so that -2147483648 can still be reached before the sign
    // is applied.
    const int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    while (text.peek() >= '0' && text.peek() <= '9') {
        // Accumulation stops once the limit is reached, which keeps the 64-bit value far from
        // overflow, yet the remaining digits are still consumed. For 99999999999 the value stops
        // at 9999999999 after ten digits, the eleventh is skipped, and the result is clamped to
        // 2147483647.
        if (value < limit)
            value = value * 10 + (*text.at - '0');
        ++text.at;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// A header value as text: after leading white space, cut to the field.
void takeText(Cursor& text, char* field, size_t size)
{
    text.skip(" \t");
    // The rest of the line is taken as it is, including trailing spaces. The size must be at least
    // 1 to leave room for the terminator.
    size_t length = size_t(text.end - text.at);
    if (length > size - 1)
        length = size - 1;
    memcpy_s(field, size, text.at, length);
    field[length] = '\0';
}

// "N" or "N-M"; a single value sets both ends.
void takeRange(Cursor& text, int32_t* low, int32_t* high)
{
    *low = takeDecimal(text);
    *high = *low;
    // takeDecimal accepts a sign only in front of the digits, so it stops at the dash between two
    // values: 5000-5001 gives 5000 and 5001, while 8000 alone gives 8000 twice.
    if (text.peek() == '-') {
        ++text.at;
        *high = takeDecimal(text);
    }
}

// Reads the comma-separated alternatives of a Transport value into the record's array. For
// RTP/AVP/TCP;interleaved=0-1 the words RTP, AVP and TCP are taken first, then the parameter sets
// the interleaved pair to 0 and 1. Alternatives beyond VX_RTSP_MAX_TRANSPORTS are ignored, and a
// second Transport header replaces the entries of the first.
void parseTransports(Cursor text, vx_rtsp_request_t* request)
{
    request->s32TransportCount = 0;
    while (request->s32TransportCount < VX_RTSP_MAX_TRANSPORTS) {
        text.skip(kSpaces);
        if (text.done())
            break;
        vx_rtsp_transport_t* transport = &request->astTransports[request->s32TransportCount];
        // Clears what an earlier request left in the slot, so parameters that are not given read
        // as 0.
        memset_s(transport, sizeof(*transport), 0, sizeof(*transport));
        char protocol[16];
        char profile[16];
        // Stays empty when the value names no lower transport, as in
        // RTP/AVP;client_port=5000-5001, and an empty word selects UDP below.
        char lower[16] = "";
        takeWordUpTo(text, "/", protocol, sizeof(protocol));
        if (strcasecmp(protocol, "rtp") == 0 || strcasecmp(protocol, "raw") == 0) {
            takeWordUpTo(text, "/;,", profile, sizeof(profile));
            if (text.peek() == '/')
                takeWordUpTo(text, ";,", lower, sizeof(lower));
            transport->enTransport =
                strcasecmp(protocol, "rtp") == 0 ? VX_RTSP_TRANSPORT_RTP : VX_RTSP_TRANSPORT_RAW;
        } else if (strcasecmp(protocol, "x-pn-tng") == 0 ||
                   strcasecmp(protocol, "x-real-rdt") == 0) {
            takeWordUpTo(text, "/;,", lower, sizeof(lower));
            transport->enTransport = VX_RTSP_TRANSPORT_RDT;
        }
        // Must be settled before the parameters are read, because multicast changes it only when
        // it is UDP; after TCP that word has no effect.
        transport->enLowerTransport = strcasecmp(lower, "TCP") == 0 ? VX_RTSP_LOWER_TRANSPORT_TCP
                                                                    : VX_RTSP_LOWER_TRANSPORT_UDP;

        while (text.peek() == ';') {
            ++text.at;
            char name[32];
            takeWordUpTo(text, "=;,", name, sizeof(name));
            // Remembers whether an equals sign followed the name. Parameters that need a value are
            // ignored without one, whereas multicast is accepted either way.
            const bool valued = text.peek() == '=';
            if (valued)
                ++text.at;
            if (!strcasecmp(name, "port") && valued) {
                takeRange(text, &transport->s32PortMin, &transport->s32PortMax);
            } else if (!strcasecmp(name, "client_port") && valued) {
                takeRange(text, &transport->s32ClientPortMin, &transport->s32ClientPortMax);
            } else if (!strcasecmp(name, "server_port") && valued) {
                takeRange(text, &transport->s32ServerPortMin, &transport->s32ServerPortMax);
            } else if (!strcasecmp(name, "interleaved") && valued) {
                takeRange(text, &transport->s32InterleavedMin, &transport->s32InterleavedMax);
            } else if (!strcasecmp(name, "multicast")) {
                if (transport->enLowerTransport == VX_RTSP_LOWER_TRANSPORT_UDP)
                    transport->enLowerTransport = VX_RTSP_LOWER_TRANSPORT_UDP_MULTICAST;
            } else if (!strcasecmp(name, "ttl") && valued) {
                transport->s32Ttl = takeDecimal(text);
            } else if (!strcasecmp(name, "destination") && valued) {
                char host[64];
                takeWordUpTo(text, ";,", host, sizeof(host));
                // Numeric only: a text from the client never starts a name look-up.
                struct addrinfo hints;
                memset_s(&hints, sizeof(hints), 0, sizeof(hints));
                hints.ai_flags = AI_NUMERICHOST;
                struct addrinfo* found = nullptr;
                // When the text is not a numeric address the look-up fails and stDestination keeps
                // the zeros set at the start of the entry.
                if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr) {
                    memcpy_s(&transport->stDestination, sizeof(transport->stDestination),
                             found->ai_addr, found->ai_addrlen);
                }
                // The result list belongs to this code once getaddrinfo has filled it and is
                // released after the copy.
                if (found != nullptr)
                    freeaddrinfo(found);
            } else if (!strcasecmp(name, "source") && valued) {
                takeWordUpTo(text, ";,", transport->szSource, sizeof(transport->szSource));
            } else if (!strcasecmp(name, "mode") && valued) {
                char mode[16];
                // The space among the separators ends the word early, so record followed by a
                // space still matches.
                takeWordUpTo(text, ";, ", mode, sizeof(mode));
                if (!strcasecmp(mode, "record") || !strcasecmp(mode, "receive"))
                    transport->s32ModeRecord = 1;
            }
            // Drops whatever the branch above left unread, such as the value of an unknown
            // parameter or text after a number. The cursor then stands on a semicolon, which
            // continues this entry, on a comma, which ends it, or at the end.
            while (!text.done() && text.peek() != ';' && text.peek() != ',')
                ++text.at;
        }
        if (text.peek() == ',')
            ++text.at;
        ++request->s32TransportCount;
    }
}

// One or two digits of a colon form; false when there are none or more.
bool takeTimeField(Cursor& text, int64_t* value)
{
    int digits = 0;
    *value = 0;
    while (text.peek() >= '0' && text.peek() <= '9') {
        // A third digit means this is not a colon field. The digits already taken stay consumed,
        // so the caller has to go back to its saved position: 3600 fails here and is then read as
        // plain seconds.
        if (++digits > 2)
            return false;
        *value = *value * 10 + (*text.at++ - '0');
    }
    return digits > 0;
}

// A time of a range: [-]H:MM:SS, [-]M:SS or [-]seconds, each with an optional fraction, in
// microseconds; false when the whole word is not such a time.
bool parseTime(const char* word, int64_t* microseconds)
{
    // The 1 taken off leaves room for the fraction: 9223372036853 seconds in microseconds plus
    // 999999 still fits in 64 bits, which the next higher second would not guarantee.
    const int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000000 - 1;
    Cursor text = {word, word + strlen(word)};
    const bool negative = text.take("-");
    int64_t seconds = 0;
    // Saved after the sign, so the fallback to plain seconds rereads the digits but not the minus.
    const Cursor start = text;
    int64_t fields[3];
    int count = 0;
    int colons = 0;
    while (count < 3 && takeTimeField(text, &fields[count])) {
        ++count;
        if (count == 3 || text.peek() != ':')
            break;
        ++text.at;
        ++colons;
    }
    // A colon form needs at least two fields and exactly one colon fewer than fields. 1:02:03
    // gives fields 1, 2 and 3 and 3600 + 120 + 3 = 3723 seconds. 12: has one field and one colon,
    // falls to the branch below, and is refused later because the colon remains unread.
    if (count >= 2 && colons == count - 1) {
        const int64_t minutes = fields[count - 2];
        const int64_t secs = fields[count - 1];
        if (minutes > 59 || secs > 59)
            return false;
        seconds = (count == 3 ? fields[0] * 3600 : 0) + minutes * 60 + secs;
    } else {
        text = start;
        if (!(text.peek() >= '0' && text.peek() <= '9'))
            return false;
        while (text.peek() >= '0' && text.peek() <= '9') {
            // Stops adding digits once past the limit but goes on consuming them; the value is
            // then brought back to the limit, so a huge number saturates and does not overflow.
            if (seconds <= kMaxSeconds)
                seconds = seconds * 10 + (*text.at - '0');
            ++text.at;
        }
        if (seconds > kMaxSeconds)
            seconds = kMaxSeconds;
    }
    int64_t fraction = 0;
    if (text.peek() == '.') {
        ++text.at;
        int digits = 0;
        while (text.peek() >= '0' && text.peek() <= '9') {
            // Digits after the sixth are below a microsecond and are dropped, not rounded.
            if (digits < 6) {
                fraction = fraction * 10 + (*text.at - '0');
                ++digits;
            }
            ++text.at;
        }
        // Pads to six digits: .25 is read as 25 with two digits, and four multiplications by 10
        // make it 250000.
        for (; digits < 6; ++digits)
            fraction *= 10;
    }
    // Refuses trailing characters. The output is written only after this test, so on failure the
    // caller's value is untouched.
    if (!text.done())
        return false;
    const int64_t value = seconds * 1000000 + fraction;
    *microseconds = negative ? -value : value;
    return true;
}

// Only the npt form is read; for other units the record's range fields keep what they held.
// npt=10-20.5 stores 10000000 and 20500000 microseconds.
void parseRange(Cursor text, vx_rtsp_request_t* request)
{
    text.skip(" \t");
    if (!text.take("npt="))
        return;
    // Both ends are reset before parsing, so a start that cannot be read leaves the whole range
    // unset and does not mix it with older values.
    request->s64RangeStart = VX_RTSP_NO_VALUE;
    request->s64RangeEnd = VX_RTSP_NO_VALUE;
    char start[64];
    char end[64];
    takeWordUpTo(text, "-", start, sizeof(start));
    int64_t value;
    if (!parseTime(start, &value))
        return;
    request->s64RangeStart = value;
    if (text.peek() == '-')
        ++text.at;
    // With no separators the rest of the line becomes the end time. For the open form npt=10- this
    // word is empty, parseTime refuses it, and the end stays VX_RTSP_NO_VALUE.
    takeWordUpTo(text, "", end, sizeof(end));
    if (parseTime(end, &value))
        request->s64RangeEnd = value;
    else
        printf("[RTSP Parser]Failed to parse interval end specification '%s'\n", end);
}

void parseSession(Cursor text, vx_rtsp_request_t* request)
{
    takeWordUpTo(text, ";", request->szSessionId, sizeof(request->szSessionId));
    // The timeout is recognised only directly after the id: 1234;timeout=60 stores the id 1234 and
    // 60. A value of zero or less leaves the earlier timeout in place.
    if (text.take(";timeout=")) {
        const int32_t timeout = takeDecimal(text);
        if (timeout > 0)
            request->s32Timeout = timeout;
    }
}

// One header line, without its line end.
void parseHeaderLine(Cursor line, vx_rtsp_request_t* request)
{
    // Each name is matched with its colon at the start of the line, in any letter case. A failed
    // take does not move the cursor, which is what lets the chain try one name after another.
    // Unknown headers are ignored, and of a repeated number or text header the last one stands.
    if (line.take("Session:")) {
        parseSession(line, request);
    } else if (line.take("Content-Length:")) {
        request->s32ContentLength = takeDecimal(line);
    } else if (line.take("Transport:")) {
        parseTransports(line, request);
    } else if (line.take("CSeq:")) {
        request->s32CSeq = takeDecimal(line);
    } else if (line.take("Range:")) {
        parseRange(line, request);
    } else if (line.take("RealChallenge1:")) {
        takeText(line, request->szRealChallenge, sizeof(request->szRealChallenge));
    } else if (line.take("Server:")) {
        takeText(line, request->szServer, sizeof(request->szServer));
    } else if (line.take("Location:")) {
        takeText(line, request->szLocation, sizeof(request->szLocation));
    } else if (line.take("Content-Type:")) {
        takeText(line, request->szContentType, sizeof(request->szContentType));
    } else if (line.take("Notice:") || line.take("X-Notice:")) {
        request->s32Notice = takeDecimal(line);
    }
}

struct MethodName {
    const char* keyword;
    VX_RTSP_METHOD_E method;
};

// Matched in this order, by the keyword's length: a method word that begins with a keyword is
// that method.
const MethodName kMethods[] = {
    {"SETUP", VX_RTSP_METHOD_SETUP},
    {"REDIRECT", VX_RTSP_METHOD_REDIRECT},
    {"PLAY", VX_RTSP_METHOD_PLAY},
    {"PAUSE", VX_RTSP_METHOD_PAUSE},
    {"RECORD", VX_RTSP_METHOD_RECORD},
    {"OPTIONS", VX_RTSP_METHOD_OPTIONS},
    {"DESCRIBE", VX_RTSP_METHOD_DESCRIBE},
    {"GET_PARAMETER", VX_RTSP_METHOD_GET_PARAMETER},
    {"SET_PARAMETER", VX_RTSP_METHOD_SET_PARAMETER},
    {"TEARDOWN", VX_RTSP_METHOD_TEARDOWN},
};

VX_RTSP_METHOD_E methodOf(const char* word)
{
    for (const MethodName& name : kMethods) {
        if (strncasecmp(word, name.keyword, strlen(name.keyword)) == 0)
            return name.method;
    }
    return VX_RTSP_METHOD_NONE;
}

// Shared precondition of the composers; the positive size is what lets TextOut write its
// terminator.
bool composerArguments(const void* request, const char* buffer, int size)
{
    return request != nullptr && buffer != nullptr && size > 0;
}

}  // namespace

// Returns a string with static lifetime and never null, so the result can go straight into a
// format and must not be freed.
const char* vx_rtsp_parser_reason(int code)
{
    for (const StatusReason& entry : kStatusReasons) {
        if (entry.code == code)
            return entry.reason;
    }
    return "Unknown Error";
}

int vx_rtsp_parser_full_msgvalid(const char* msg, int count)
{
    if (msg == nullptr || count <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser] msg not valid!!\n");
        return -1;
    }
    if (msg[0] == '$') {
        // The length bytes at offsets 2 and 3 may be read only when at least four bytes are
        // present.
        if (count < 4)
            return -1;
        // Big-endian length. The casts matter because char may be signed: bytes 0x05 and 0xDC give
        // 1280 + 220 = 1500, while a sign-extended 0xDC would give a negative number.
        const int length = (uint8_t(msg[2]) << 8) | uint8_t(msg[3]);
        return count >= length ? 0 : -1;
    }
    // 64-bit, so that adding a declared body length of up to 2147483647 to the position cannot
    // overflow.
    int64_t position = 0;
    int64_t bodyLength = 0;
    bool lengthSeen = false;
    while (position < count && msg[position] != '\0') {
        const char* line = msg + position;
        int64_t end = position;
        while (end < count && msg[end] != '\r' && msg[end] != '\n')
            ++end;
        // The loop below consumes whole runs of line ends, so an empty line can be met here only
        // at the very start of the message.
        if (end == position) {
            VX_LOG_LIMITED(kLogger, VX_LOG_ERROR, "not found eof!!!");
            return -1;
        }
        // The bytes ran out inside a line, so the rest of it has yet to arrive.
        if (end >= count) {
            VX_LOG_LIMITED(kLogger, VX_LOG_ERROR, "not full!");
            return -1;
        }
        // Only the first Content-Length header counts for the completeness test.
        if (!lengthSeen) {
            Cursor header = {line, msg + end};
            if (header.take("Content-Length:")) {
                bodyLength = takeDecimal(header);
                lengthSeen = true;
            }
        }
        // The line ends that follow, with spaces and tabs between them while at most two have
        // been counted.
        int64_t next = end;
        int ends = 0;
        char first = '\0';
        char second = '\0';
        while (next < count) {
            const char c = msg[next];
            if (c == '\r' || c == '\n') {
                if (ends == 0)
                    first = c;
                else if (ends == 1)
                    second = c;
                ++ends;
            } else if (!((c == ' ' || c == '\t') && ends <= 2)) {
                break;
            }
            ++next;
        }
        position = next;
        // Tells one line end from a blank line. CR LF is two different characters and ends a line;
        // LF LF is two equal ones and ends the headers, as does CR LF CR LF with its count of
        // four.
        const bool headerEnd = ends > 2 || (ends == 2 && first == second);
        // The body must be present as well: with headers ending at 100 and a declared length of
        // 50, a count of 150 is complete and 149 is not.
        if (headerEnd && position + bodyLength <= count)
            return 0;
        if (headerEnd || position >= count) {
            VX_LOG_LIMITED(kLogger, VX_LOG_ERROR, "errrrr");
            return -1;
        }
    }
    return 0;
}

// Fills the record from the request line and the headers, returning 0 or -1. It does not clear the
// record first: fields whose header is absent keep their earlier values, so the caller has to
// initialise them. The response buffer is written only when the version is refused; after the
// other failures there is no reply in it.
int vx_rtsp_parser_request(vx_rtsp_request_t* request, const char* msg, int count, char* response,
                           int size)
{
    if (request == nullptr || msg == nullptr || count <= 0 || response == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser] bad param");
        return -1;
    }
    // Parsing ends at the count or at the first NUL, whichever comes first, so the message needs
    // no terminator.
    Cursor text = {msg, msg + strnlen(msg, size_t(count))};
    char method[32];
    // The words go to local copies first, so a request with an unknown method leaves the record's
    // URL and version as they were.
    char url[sizeof(request->szUrl)];
    char version[sizeof(request->szVersion)];
    takeWord(text, method, sizeof(method));
    takeWord(text, url, sizeof(url));
    takeWord(text, version, sizeof(version));
    request->enMethod = methodOf(method);
    if (request->enMethod == VX_RTSP_METHOD_NONE)
        return -1;
    strncpy_s(request->szUrl, sizeof(request->szUrl), url, sizeof(request->szUrl) - 1);
    strncpy_s(request->szVersion, sizeof(request->szVersion), version,
              sizeof(request->szVersion) - 1);

    const char* lineEnd =
        static_cast<const char*>(memchr(text.at, '\n', size_t(text.end - text.at)));
    // Drops what is left of the request line after the third word, so that header parsing starts
    // on a fresh line.
    text.at = lineEnd != nullptr ? lineEnd + 1 : text.end;
    while (!text.done()) {
        lineEnd = static_cast<const char*>(memchr(text.at, '\n', size_t(text.end - text.at)));
        // A last line without its line feed is not parsed.
        if (lineEnd == nullptr)
            break;
        const char* end = lineEnd;
        if (end > text.at && end[-1] == '\r')
            --end;
        // The blank line ends the headers; a body behind it is not looked at here.
        if (end == text.at)
            break;
        // Header lines are read up to 1023 characters.
        if (end - text.at > 1023)
            end = text.at + 1023;
        parseHeaderLine(Cursor{text.at, end}, request);
        // Continues from the real line end and not from the shortened one, so the tail of an
        // overlong line is never read as a header of its own.
        text.at = lineEnd + 1;
    }

    // Checked after the headers on purpose: the 505 reply has to carry the request's CSeq, which
    // is known only by now. The comparison is case-sensitive.
    if (strcmp(request->szVersion, "RTSP/1.0") != 0) {
        VX_LOG_LIMITED(kLogger, VX_LOG_ERROR, "[RTSP Parser] rtsp version !!!");
        vx_rtsp_parser_replay_error(response, size, 505, request->s32CSeq);
        return -1;
    }
    return 0;
}

// Writes its own status line and CSeq because this reply carries no Date. Like the other composers
// with a request, it returns the length of the text stored, or -1 for bad arguments.
int vx_rtsp_parser_options(const vx_rtsp_request_t* request, char* buffer, int size)
{
    if (!composerArguments(request, buffer, size)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser] bad param!!");
        return -1;
    }
    TextOut out(buffer, size);
    out.add("RTSP/1.0 %d %s\r\nCSeq: %d\r\nPublic: %s\r\n\r\n", 200, "OK", request->s32CSeq,
            "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY");
    return out.length();
}

int vx_rtsp_parser_describe(const vx_rtsp_request_t* request, char* buffer, int size,
                            const vx_rtsp_sdp_video_t* video, const vx_rtsp_sdp_audio_t* audio)
{
    if (!composerArguments(request, buffer, size)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser]bad param!!");
        return -1;
    }
    // The description is composed into its own buffer first because its length has to appear in a
    // header that precedes it.
    char sdpText[VX_RTSP_SDP_SIZE];
    TextOut sdp(sdpText, sizeof(sdpText));
    composeSdp(sdp, video, audio);
    TextOut out(buffer, size);
    addStatusBlock(out, 200, request->s32CSeq);
    // The slash added to the URL makes it a base under which the description's relative track
    // names resolve.
    out.add("Content-Base: %s/\r\nContent-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s",
            request->szUrl, sdp.length(), sdpText);
    return out.length();
}

// Confirms the one transport the caller chose, which need not be the first entry parsed. The
// session id is read from the request record, so a newly created session must store its id there
// beforehand.
int vx_rtsp_parser_setup(const vx_rtsp_request_t* request, const vx_rtsp_transport_t* transport,
                         const uint16_t serverPorts[2], char* buffer, int size)
{
    if (!composerArguments(request, buffer, size) || transport == nullptr ||
        serverPorts == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser] bad parameter!!");
        return -1;
    }
    TextOut out(buffer, size);
    addStatusBlock(out, 200, request->s32CSeq);
    out.add("Session: %s\r\n", request->szSessionId);
    // Over TCP the media shares the connection and is told apart by channel numbers, so no ports
    // are reported and serverPorts is not read, though it must still not be null.
    if (transport->enLowerTransport == VX_RTSP_LOWER_TRANSPORT_TCP) {
        out.add("Transport:RTP/AVP/TCP;interleaved=%d-%d\r\n\r\n", transport->s32InterleavedMin,
                transport->s32InterleavedMax);
    } else {
        out.add("Transport:RTP/AVP/UDP;unicast;client_port=%d-%d;server_port=%hu-%hu\r\n\r\n",
                transport->s32ClientPortMin, transport->s32ClientPortMax, serverPorts[0],
                serverPorts[1]);
    }
    return out.length();
}

int vx_rtsp_parser_play(const vx_rtsp_request_t* request, char* buffer, int size)
{
    if (!composerArguments(request, buffer, size)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser] bad parameter!!\n");
        return -1;
    }
    TextOut out(buffer, size);
    addStatusBlock(out, 200, request->s32CSeq);
    // The second line end closes the headers; the reply has no body.
    out.add("Session: %s\r\n\r\n", request->szSessionId);
    return out.length();
}

int vx_rtsp_parser_teardown(const vx_rtsp_request_t* request, char* buffer, int size)
{
    if (!composerArguments(request, buffer, size)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Parser] bad parameter!!");
        return -1;
    }
    TextOut out(buffer, size);
    addStatusBlock(out, 200, request->s32CSeq);
    // Echoes the id held in the record, so the record must still contain it when the reply is
    // composed.
    out.add("Session: %s\r\n\r\n", request->szSessionId);
    return out.length();
}

// Also used by the request parser for its version error. Unlike the other composers it returns 0
// on success and not a length, so a caller that sends the text must measure it. A code missing
// from the table is sent with the reason Unknown Error.
int vx_rtsp_parser_replay_error(char* buffer, int size, int code, int cseq)
{
    if (buffer == nullptr || size <= 0)
        return -1;
    TextOut out(buffer, size);
    addStatusBlock(out, code, cseq);
    out.add("\r\n");
    return 0;
}
