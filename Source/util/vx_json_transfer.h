#ifndef VX_JSON_TRANSFER_H
#define VX_JSON_TRANSFER_H

// Conversion between plain records and JSON documents, driven by element tables.
//
// An element table describes a record to the converter: one entry {key, kind, field} per JSON
// member, in the order the members are written, ended by an entry whose key or field is null.
// Build the entries with the vx_elem_* helpers below, which also record the width of each
// string field, so that a text from a file never runs past its char array.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

enum {
    VX_PARAM_KIND_OBJECT = 0,  // field: another element table
    VX_PARAM_KIND_STRING = 1,  // field: a NUL-terminated char array of `size` bytes
    VX_PARAM_KIND_INT = 2,     // field: a signed 32-bit integer
    VX_PARAM_KIND_FLOAT = 3,   // field: a 32-bit float (written as a double)
    VX_PARAM_KIND_ARRAY = 4,   // field: a vx_param_array_t
};

// Flags of an entry.
enum {
    VX_PARAM_ELEM_SECRET = 1,  // a password or pass phrase: never shown in the log
};

// An integer field holds only the values from min to max: a value outside is not read from a
// file (the field keeps what it holds) and is refused by the parameter store's set.
struct vx_param_elem_t {
    const char* key;
    uint32_t kind;
    void* field;
    uint32_t size;            // width of a string field in bytes; 0 for the other kinds
    uint32_t flags;           // VX_PARAM_ELEM_*
    int32_t min = INT32_MIN;  // integers: the lowest value the field holds
    int32_t max = INT32_MAX;  // and the highest
};

// An array member. It always has exactly `count` elements in the file.
struct vx_param_array_t {
    uint32_t kind;  // element kind: VX_PARAM_KIND_OBJECT or VX_PARAM_KIND_INT
    uint32_t count;
    void* elems;  // objects: an array of `count` element-table pointers (one per element);
                  // integers: an array of `count` int32_t
    int32_t min = INT32_MIN;  // integer elements: the values they hold, as for an entry
    int32_t max = INT32_MAX;
};

template <size_t N>
constexpr vx_param_elem_t vx_elem_string(const char* key, char (&text)[N])
{
    return {key, VX_PARAM_KIND_STRING, text, static_cast<uint32_t>(N), 0};
}
template <size_t N>
constexpr vx_param_elem_t vx_elem_secret(const char* key, char (&text)[N])
{
    return {key, VX_PARAM_KIND_STRING, text, static_cast<uint32_t>(N), VX_PARAM_ELEM_SECRET};
}
constexpr vx_param_elem_t vx_elem_int(const char* key, int32_t& value, int32_t min = INT32_MIN,
                                      int32_t max = INT32_MAX)
{
    return {key, VX_PARAM_KIND_INT, &value, 0, 0, min, max};
}
constexpr vx_param_elem_t vx_elem_float(const char* key, float& value)
{
    return {key, VX_PARAM_KIND_FLOAT, &value, 0, 0};
}
constexpr vx_param_elem_t vx_elem_object(const char* key, vx_param_elem_t* table)
{
    return {key, VX_PARAM_KIND_OBJECT, table, 0, 0};
}
constexpr vx_param_elem_t vx_elem_array(const char* key, vx_param_array_t& array)
{
    return {key, VX_PARAM_KIND_ARRAY, &array, 0, 0};
}
constexpr vx_param_elem_t vx_elem_end()
{
    return {nullptr, 0, nullptr, 0, 0};
}

// Receives the rendered document. Returns 0 or -1.
typedef int (*vx_json_writer_t)(const char* json, size_t length, const char* path);

// Builds the document of the record and hands its text to the writer. 0, or -1 when the table
// cannot be rendered or the writer fails.
int vx_struct_transfer_to_json(const vx_param_elem_t* table, vx_json_writer_t writer,
                               const char* path);
// The same with the file writer (json_write_file). 0 or -1.
int vx_struct_transfer_to_json_file(const vx_param_elem_t* table, const char* path);
// Renders the record as the text that the file writer stores. 0 or -1.
int vx_struct_to_json_text(const vx_param_elem_t* table, std::string* text);

// Fills the record from a JSON object. Members missing from the text leave their fields as they
// are; unknown members, members of the wrong type and texts that do not fit their field or
// hold a NUL character (\u0000) are skipped, each with a log line. 0, or -1 when the text is
// not a JSON object (nothing is changed then; the reason is logged and, when why is given,
// stored there).
int vx_json_transfer_to_struct(const char* json, const vx_param_elem_t* table,
                               std::string* why = nullptr);
// The same from a file (box path). 0, or -1 when the file cannot be read or converted.
int vx_json_file_transfer_to_struct(const char* path, const vx_param_elem_t* table,
                                    std::string* why = nullptr);
// Whether the text is a JSON object (a document this module can convert).
bool vx_json_is_object(const char* json);

// Reads a whole file (box path) of 1 to 65536 bytes into a NUL-terminated text that the caller
// frees with free(). Null when it cannot be read (the system's reason is logged), is empty or
// is too large.
char* json_read_file(const char* path);
// Replaces a file (box path) with the text without ever leaving a truncated file, whoever else
// writes it meanwhile (vx_replace_file: a new file of this writer's own beside it, flushed and
// renamed over the file). 0, or -1 with the system's reason logged.
int json_write_file(const char* json, const char* path);

// One integer or text of a record, as vx_struct_visit_values hands it over.
struct vx_param_value_t {
    std::string
        path;       // its key; inside objects and arrays with their place: "bind_mac[1].priority"
    uint32_t kind;  // VX_PARAM_KIND_INT or VX_PARAM_KIND_STRING
    void* field;
    uint32_t size;  // a text's width
    int32_t min;    // an integer's range
    int32_t max;
};

// Calls visit for every integer and text of the record, in the order of the table.
void vx_struct_visit_values(const vx_param_elem_t* table,
                            const std::function<void(const vx_param_value_t&)>& visit);

// Logs every value of the record at level 5 on the logger, one line per value ("key: value",
// nested members with their path); secret texts are masked.
void vx_struct_print(const vx_param_elem_t* table, const char* logger);

#endif
