// The JSON transfer of records: a document read into a record through an element table of every
// kind the converter knows (texts, secrets, integers, floats, objects, arrays of integers and
// of objects), the record shown in the log and written back as the file writer stores it, and
// that text read again.
#include "FuzzTarget.h"
#include "vx_json_transfer.h"

#include <string.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

struct Entry {
    int32_t x;
    char tag[8];
};

struct Record {
    char name[16];
    char secret[16];
    int32_t count;
    float ratio;
    struct {
        int32_t a;
        char b[4];
    } inner;
    int32_t numbers[4];
    Entry entries[3];
};

Record g_record;

vx_param_elem_t g_innerTable[] = {
    vx_elem_int("a", g_record.inner.a),
    vx_elem_string("b", g_record.inner.b),
    vx_elem_end(),
};
vx_param_array_t g_numbers = {VX_PARAM_KIND_INT, 4, g_record.numbers};

#define VX_ENTRY_TABLE(k)                                                                        \
    {                                                                                            \
        vx_elem_int("x", g_record.entries[k].x), vx_elem_string("tag", g_record.entries[k].tag), \
            vx_elem_end()                                                                        \
    }
vx_param_elem_t g_entryTables[3][3] = {VX_ENTRY_TABLE(0), VX_ENTRY_TABLE(1), VX_ENTRY_TABLE(2)};
const vx_param_elem_t* g_entryElems[3] = {g_entryTables[0], g_entryTables[1], g_entryTables[2]};
vx_param_array_t g_entries = {VX_PARAM_KIND_OBJECT, 3, g_entryElems};

vx_param_elem_t g_table[] = {
    vx_elem_string("name", g_record.name), vx_elem_secret("secret", g_record.secret),
    vx_elem_int("count", g_record.count),  vx_elem_float("ratio", g_record.ratio),
    vx_elem_object("inner", g_innerTable), vx_elem_array("numbers", g_numbers),
    vx_elem_array("entries", g_entries),   vx_elem_end(),
};

bool terminated(const char* text, size_t size)
{
    return memchr(text, '\0', size) != nullptr;
}

void requireTextsTerminated()
{
    bool all = terminated(g_record.name, sizeof(g_record.name)) &&
               terminated(g_record.secret, sizeof(g_record.secret)) &&
               terminated(g_record.inner.b, sizeof(g_record.inner.b));
    for (const Entry& entry : g_record.entries)
        all = all && terminated(entry.tag, sizeof(entry.tag));
    vxfuzz::require(all, "every text field stays NUL-terminated within its width");
}

// Fills the record with one pattern of values: the text (cut to each field's width), integers
// made from the number, and the float.
void fill(const std::string& text, int32_t number, float ratio)
{
    memset(&g_record, 0, sizeof(g_record));
    auto put = [&text](char* field, size_t size) {
        memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
    };
    put(g_record.name, sizeof(g_record.name));
    put(g_record.secret, sizeof(g_record.secret));
    put(g_record.inner.b, sizeof(g_record.inner.b));
    g_record.count = number;
    g_record.ratio = ratio;
    g_record.inner.a = -1 - number;
    for (int i = 0; i < 4; ++i)
        g_record.numbers[i] = i % 2 ? number : -1 - number;
    for (int i = 0; i < 3; ++i) {
        g_record.entries[i].x = number / (i + 1);
        put(g_record.entries[i].tag, sizeof(g_record.entries[i].tag));
    }
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    struct Values {
        const char* name;
        std::string text;
        int32_t number;
        float ratio;
    };
    const Values kValues[] = {
        {"zero", "", 0, 0.0f},
        {"typical", "box", 7, 0.5f},
        {"full-width", std::string(15, 'w'), INT_MAX, 1e30f},
        {"negative", "a\"b\\c", INT_MIN, -1e-30f},
        {"utf8-and-control", "\xc3\xa9\t\x01", -1, 3.25f},
    };
    for (const Values& values : kValues) {
        fill(values.text, values.number, values.ratio);
        std::string text;
        if (vx_struct_to_json_text(g_table, &text) != 0)
            throw std::runtime_error("the record does not render");
        seeds.add(values.name, text);
        seeds.jsonWords(text);
    }
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The firmware hands the converter the NUL-terminated text of a file.
    const std::string json(reinterpret_cast<const char*>(data), size);
    fill("", 0, 0.0f);
    vx_json_is_object(json.c_str());
    if (vx_json_transfer_to_struct(json.c_str(), g_table) != 0)
        return 0;
    requireTextsTerminated();
    vx_struct_print(g_table, "sys.fuzz");

    std::string written;
    vxfuzz::require(vx_struct_to_json_text(g_table, &written) == 0, "a loaded record renders");
    vxfuzz::require(vx_json_transfer_to_struct(written.c_str(), g_table) == 0,
                    "what the converter writes, it reads back");
    requireTextsTerminated();
    return 0;
}
