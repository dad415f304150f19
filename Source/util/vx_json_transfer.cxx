/*
 * Turns records into JSON text and back by walking their element tables. Writing builds a json-c
 * tree, renders it and hands the text to a writer. Reading loads the text, parses it in full and
 * then converts it member by member, so a malformed document is refused before a field is touched.
 * A bad member is skipped on reading, while an unknown kind stops writing altogether. The tree
 * lives within a single call and no state is kept between calls, but the fields are used without a
 * lock, so callers must guard a record shared by threads.
 */
#include "vx_json_transfer.h"

#include "vx_log.h"
#include "vx_path.h"
#include "vx_replace_file.h"

#include <json-c/json.h>
#include <securec.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kLogger = "sys.json_transfer";
// The limit is inclusive: readFileText() accepts a file of 65536 bytes and refuses one of 65537.
const long kMaxJsonSize = 65536;
const char* const kMaskedText = "******";
const mode_t kFileMode = 0644;

// Either null ends a table, so an entry with a key but a null field also hides the entries behind
// it. The loops here have no other bound: a table without an end entry would be read past its last
// element.
bool isEnd(const vx_param_elem_t& elem)
{
    return elem.key == nullptr || elem.field == nullptr;
}

// A string field's text, never read past its width.
json_object* newStringOfField(const vx_param_elem_t& elem)
{
    const char* text = static_cast<const char*>(elem.field);
    // A char array without a NUL is valid input here: with a size of 8 and eight letters in it,
    // all eight are written and nothing behind them is read.
    return json_object_new_string_len(text, static_cast<int>(strnlen(text, elem.size)));
}

// Declared ahead because arrayToJson() and structToJson() call each other for objects nested in
// arrays.
int structToJson(const vx_param_elem_t* table, json_object* object);

// Builds one array member. Null when an element kind cannot be rendered.
json_object* arrayToJson(const vx_param_array_t& array)
{
    json_object* list = json_object_new_array();
    for (uint32_t i = 0; i < array.count; ++i) {
        if (array.kind == VX_PARAM_KIND_OBJECT) {
            json_object* element = json_object_new_object();
            // The list takes over the element before it is filled, so releasing the list after a
            // failure below also frees the half-built element.
            json_object_array_add(list, element);
            const vx_param_elem_t* const* tables =
                static_cast<const vx_param_elem_t* const*>(array.elems);
            if (structToJson(tables[i], element) != 0) {
                json_object_put(list);
                return nullptr;
            }
        } else if (array.kind == VX_PARAM_KIND_INT) {
            // Integer elements lie side by side in one int32_t array, unlike objects, whose elems
            // holds a pointer to a separate table for each element.
            json_object_array_add(list,
                                  json_object_new_int(static_cast<const int32_t*>(array.elems)[i]));
        } else {
            VX_LOG(kLogger, VX_LOG_ERROR, "have not handle data type: %d",
                   static_cast<int>(array.kind));
            json_object_put(list);
            return nullptr;
        }
    }
    return list;
}

// Adds the entries to the object in table order. On -1 the object stays partly filled and still
// belongs to the caller, who must release it and not render it.
int structToJson(const vx_param_elem_t* table, json_object* object)
{
    for (const vx_param_elem_t* elem = table; !isEnd(*elem); ++elem) {
        switch (elem->kind) {
            case VX_PARAM_KIND_OBJECT: {
                json_object* child = json_object_new_object();
                // The child is attached before it is filled: when the recursion fails, the release
                // of the root in vx_struct_to_json_text() frees it too.
                json_object_object_add(object, elem->key, child);
                if (structToJson(static_cast<const vx_param_elem_t*>(elem->field), child) != 0)
                    return -1;
                break;
            }
            case VX_PARAM_KIND_STRING:
                json_object_object_add(object, elem->key, newStringOfField(*elem));
                break;
            case VX_PARAM_KIND_INT:
                json_object_object_add(
                    object, elem->key,
                    json_object_new_int(*static_cast<const int32_t*>(elem->field)));
                break;
            case VX_PARAM_KIND_FLOAT:
                // The widening to double is exact, but shows more digits than the float was set
                // with: 0.1f is written as about 0.100000001490116. Converted back to float it
                // gives the same value.
                json_object_object_add(
                    object, elem->key,
                    json_object_new_double(*static_cast<const float*>(elem->field)));
                break;
            case VX_PARAM_KIND_ARRAY: {
                const vx_param_array_t& array = *static_cast<const vx_param_array_t*>(elem->field);
                json_object* list = arrayToJson(array);
                // arrayToJson() has already released its list when it returns null, so nothing is
                // left to free. This line adds the key, which that function does not know.
                if (list == nullptr) {
                    VX_LOG(kLogger, VX_LOG_ERROR, "vx_struct_to_json error: %s", elem->key);
                    return -1;
                }
                // An empty array leaves no member in the document. The object does not take over
                // the list in that case, so it has to be released here.
                if (array.count != 0)
                    json_object_object_add(object, elem->key, list);
                else
                    json_object_put(list);
                break;
            }
            // An unknown kind gives up the whole document, so the writer is not called and no file
            // is replaced by one that lacks this member.
            default:
                VX_LOG(kLogger, VX_LOG_ERROR, "not handle type: %d error: %s",
                       static_cast<int>(elem->kind), elem->key);
                return -1;
        }
    }
    return 0;
}

// json-c keeps 5 as an integer and 5.0 or 5e0 as a double; both count as numbers here, while the
// text "5" does not.
bool isNumber(json_object* value)
{
    return json_object_is_type(value, json_type_int) ||
           json_object_is_type(value, json_type_double);
}

// Logs the key and the reason but not the value, which for a secret field could be a pass phrase.
void skipMember(const char* key, const char* why)
{
    VX_LOG(kLogger, VX_LOG_WARN, "member %s skipped: %s", key, why);
}

// Reads a JSON number into an integer field of the range. A number that is no whole number in
// the range keeps the field as it was: stored, it would silently become another value.
void copyInteger(const char* key, json_object* value, int32_t min, int32_t max, int32_t* field)
{
    if (!isNumber(value)) {
        skipMember(key, "not a number");
        return;
    }
    bool whole = true;
    int64_t number = 0;
    if (json_object_is_type(value, json_type_int)) {
        number = json_object_get_int64(value);
    } else {
        const double real = json_object_get_double(value);
        // The two bounds are tested first because converting a double outside the int64_t range is
        // undefined. INT64_MAX rounds up to 2^63 as a double, hence the strict comparison. 3.0
        // passes and gives 3; 3.5 fails because its conversion gives 3; a NaN fails each
        // comparison.
        whole =
            real >= double(INT64_MIN) && real < double(INT64_MAX) && real == double(int64_t(real));
        number = whole ? int64_t(real) : 0;
    }
    // The range is checked on the 64-bit value, before it is narrowed: 4294967297 cast to int32_t
    // first would turn into 1 and pass.
    if (!whole || number < min || number > max) {
        VX_LOG(kLogger, VX_LOG_WARN, "member %s skipped: %s is outside %d to %d, %d kept", key,
               json_object_to_json_string(value), min, max, *field);
        return;
    }
    *field = int32_t(number);
}

// Declared ahead because copyArray() and convertMember() come back to it for nested objects.
void jsonToStruct(json_object* object, const vx_param_elem_t* table);

// Copies a JSON text into a string field. A text that does not fit keeps the field as it was:
// cut short, a name or a pass phrase would silently become another one.
void copyString(const vx_param_elem_t& elem, json_object* value)
{
    if (!json_object_is_type(value, json_type_string)) {
        skipMember(elem.key, "not a text");
        return;
    }
    // The length counts bytes, not characters, and includes NULs inside the text, which strlen()
    // would stop at.
    size_t length = static_cast<size_t>(json_object_get_string_len(value));
    // Stored, the text would end at its NUL: written back it would silently be another one.
    if (memchr(json_object_get_string(value), '\0', length) != nullptr) {
        skipMember(elem.key, "text holds a NUL character");
        return;
    }
    // One byte is kept for the terminating NUL: a field of 33 bytes takes a text of 32 and refuses
    // one of 33.
    if (length >= elem.size) {
        VX_LOG(kLogger, VX_LOG_WARN, "member %s skipped: text of %zu characters, at most %u fit",
               elem.key, length, elem.size - 1);
        return;
    }
    char* field = static_cast<char*>(elem.field);
    // Clearing the full width supplies the terminating NUL, as the copy below brings none, and
    // removes the tail of a longer text stored before.
    memset_s(field, elem.size, 0, elem.size);
    memcpy_s(field, elem.size, json_object_get_string(value), length);
}

// Converts an array element by element in place. The record's count is fixed: with count 4, a file
// array of 6 has its last two ignored, and one of 2 leaves elements 2 and 3 as they were.
void copyArray(const vx_param_elem_t& elem, json_object* value)
{
    if (!json_object_is_type(value, json_type_array)) {
        skipMember(elem.key, "not an array");
        return;
    }
    const vx_param_array_t& array = *static_cast<const vx_param_array_t*>(elem.field);
    size_t length = json_object_array_length(value);
    for (size_t i = 0; i < length && i < array.count; ++i) {
        json_object* item = json_object_array_get_idx(value, i);
        if (array.kind == VX_PARAM_KIND_OBJECT) {
            if (!json_object_is_type(item, json_type_object)) {
                skipMember(elem.key, "element not an object");
                // The index still moves on, so a bad element does not shift the later ones:
                // element i of the file goes to element i of the record or nowhere.
                continue;
            }
            jsonToStruct(item, static_cast<const vx_param_elem_t* const*>(array.elems)[i]);
        } else if (array.kind == VX_PARAM_KIND_INT) {
            // The range comes from the array's description; the min and max of the entry itself
            // play no part for arrays.
            copyInteger(elem.key, item, array.min, array.max,
                        &static_cast<int32_t*>(array.elems)[i]);
        } else {
            VX_LOG(kLogger, VX_LOG_ERROR, "have not handle data type: %d",
                   static_cast<int>(array.kind));
            return;
        }
    }
}

// Picks the conversion by the kind in the table, not by the type in the file; each branch then
// checks that the two agree. json-c hands over a JSON null as a null pointer, which matches none
// of the expected types, so such a member keeps its field.
void convertMember(const vx_param_elem_t& elem, json_object* value)
{
    switch (elem.kind) {
        case VX_PARAM_KIND_OBJECT:
            if (json_object_is_type(value, json_type_object))
                jsonToStruct(value, static_cast<const vx_param_elem_t*>(elem.field));
            else
                skipMember(elem.key, "not an object");
            break;
        case VX_PARAM_KIND_STRING:
            copyString(elem, value);
            break;
        case VX_PARAM_KIND_INT:
            copyInteger(elem.key, value, elem.min, elem.max, static_cast<int32_t*>(elem.field));
            break;
        case VX_PARAM_KIND_FLOAT:
            if (isNumber(value))
                *static_cast<float*>(elem.field) =
                    static_cast<float>(json_object_get_double(value));
            else
                skipMember(elem.key, "not a number");
            break;
        case VX_PARAM_KIND_ARRAY:
            copyArray(elem, value);
            break;
        default:
            VX_LOG(kLogger, VX_LOG_ERROR, "not handle type: %d error: %s",
                   static_cast<int>(elem.kind), elem.key);
            break;
    }
}

// Compares keys exactly, including case. When a table holds a key twice, the first entry is found.
const vx_param_elem_t* findEntry(const vx_param_elem_t* table, const char* key)
{
    for (const vx_param_elem_t* elem = table; !isEnd(*elem); ++elem) {
        if (strcmp(elem->key, key) == 0)
            return elem;
    }
    return nullptr;
}

// Walks the members in document order. A file written by this module has them in table order
// and converts in one pass; a reordered file falls back to a search of the table.
void jsonToStruct(json_object* object, const vx_param_elem_t* table)
{
    // The entry expected next. With a table a, b, c and a file b, a, c, member b is searched for,
    // a matches and moves this on to b, and c is searched for again. It moves on a match alone, so
    // after a member missing from the file the rest are found by search.
    const vx_param_elem_t* next = table;
    json_object_object_foreach(object, key, value)
    {
        const vx_param_elem_t* elem = nullptr;
        if (!isEnd(*next) && strcmp(next->key, key) == 0) {
            elem = next++;
        } else {
            elem = findEntry(table, key);
        }
        if (elem != nullptr)
            convertMember(*elem, value);
    }
}

// Logs why a file or a text cannot be loaded and hands the reason to a caller that asks.
void refuse(std::string* why, const std::string& reason)
{
    VX_LOG(kLogger, VX_LOG_ERROR, "%s", reason.c_str());
    if (why != nullptr)
        *why = reason;
}

// Logs a table depth first, handing the path down as a prefix: "net" becomes "net." for the
// members of an object and "net[0]." for those of the first element of an array. Kinds it does not
// know are passed over, unlike in structToJson().
void printLines(const vx_param_elem_t* table, const std::string& prefix, const char* logger)
{
    for (const vx_param_elem_t* elem = table; !isEnd(*elem); ++elem) {
        std::string name = prefix + elem->key;
        switch (elem->kind) {
            case VX_PARAM_KIND_OBJECT:
                printLines(static_cast<const vx_param_elem_t*>(elem->field), name + ".", logger);
                break;
            case VX_PARAM_KIND_STRING: {
                const char* text = static_cast<const char*>(elem->field);
                // The secret flag is tested before the text is read, so neither the value nor its
                // length reaches the log.
                std::string value = (elem->flags & VX_PARAM_ELEM_SECRET)
                                        ? kMaskedText
                                        : std::string(text, strnlen(text, elem->size));
                VX_LOG(logger, VX_LOG_DEBUG, "%s: %s", name.c_str(), value.c_str());
                break;
            }
            case VX_PARAM_KIND_INT:
                VX_LOG(logger, VX_LOG_DEBUG, "%s: %d", name.c_str(),
                       *static_cast<const int32_t*>(elem->field));
                break;
            case VX_PARAM_KIND_FLOAT:
                VX_LOG(logger, VX_LOG_DEBUG, "%s: %f", name.c_str(),
                       static_cast<double>(*static_cast<const float*>(elem->field)));
                break;
            case VX_PARAM_KIND_ARRAY: {
                const vx_param_array_t& array = *static_cast<const vx_param_array_t*>(elem->field);
                if (array.kind == VX_PARAM_KIND_OBJECT) {
                    const vx_param_elem_t* const* tables =
                        static_cast<const vx_param_elem_t* const*>(array.elems);
                    for (uint32_t i = 0; i < array.count; ++i)
                        printLines(tables[i], name + "[" + std::to_string(i) + "].", logger);
                } else if (array.kind == VX_PARAM_KIND_INT) {
                    // Integer elements share one line, such as "channels: [1 6 11]", while each
                    // object element gets lines of its own.
                    std::string values;
                    for (uint32_t i = 0; i < array.count; ++i)
                        values += (i ? " " : "") +
                                  std::to_string(static_cast<const int32_t*>(array.elems)[i]);
                    VX_LOG(logger, VX_LOG_DEBUG, "%s: [%s]", name.c_str(), values.c_str());
                }
                break;
            }
            default:
                break;
        }
    }
}

// Walks a table like printLines() and builds the same paths, with an index added for each integer
// element as well. Floats fall to the default branch and are not visited.
void visitValues(const vx_param_elem_t* table, const std::string& prefix,
                 const std::function<void(const vx_param_value_t&)>& visit)
{
    for (const vx_param_elem_t* elem = table; !isEnd(*elem); ++elem) {
        const std::string name = prefix + elem->key;
        switch (elem->kind) {
            case VX_PARAM_KIND_OBJECT:
                visitValues(static_cast<const vx_param_elem_t*>(elem->field), name + ".", visit);
                break;
            case VX_PARAM_KIND_STRING:
            case VX_PARAM_KIND_INT:
                // The visitor gets a pointer to the live field, not a copy, so what it writes
                // there changes the record and is not checked against the range or the size.
                visit({name, elem->kind, elem->field, elem->size, elem->min, elem->max});
                break;
            case VX_PARAM_KIND_ARRAY: {
                const vx_param_array_t& array = *static_cast<const vx_param_array_t*>(elem->field);
                for (uint32_t i = 0; i < array.count; ++i) {
                    const std::string place = name + "[" + std::to_string(i) + "]";
                    if (array.kind == VX_PARAM_KIND_OBJECT)
                        visitValues(static_cast<const vx_param_elem_t* const*>(array.elems)[i],
                                    place + ".", visit);
                    else if (array.kind == VX_PARAM_KIND_INT)
                        visit({place, VX_PARAM_KIND_INT, static_cast<int32_t*>(array.elems) + i, 0,
                               array.min, array.max});
                }
                break;
            }
            default:
                break;
        }
    }
}

// Parses a document whose top is an object; null (logged, the reason in *why) otherwise.
json_object* parseObject(const char* json, std::string* why)
{
    json_tokener_error error = json_tokener_success;
    json_object* root = json_tokener_parse_verbose(json, &error);
    // A null root can also mean that the text was the JSON literal null, which is no object
    // either.
    if (root == nullptr || !json_object_is_type(root, json_type_object)) {
        // The text itself holds pass phrases: only its size and the parser's verdict are logged.
        refuse(why, "param null, json_string: " + std::to_string(strlen(json)) + " bytes, " +
                        (root == nullptr ? json_tokener_error_desc(error) : "not an object"));
        // json_object_put() accepts null, so both causes of the refusal share this line.
        json_object_put(root);
        return nullptr;
    }
    return root;
}

// json_read_file, with the reason of a failure in *why.
char* readFileText(const char* path, std::string* why)
{
    if (path == nullptr) {
        refuse(why, "bad parameter!");
        return nullptr;
    }
    int fd = open(vx_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refuse(why, std::string("open ") + path + " json file fail: " + strerror(errno));
        return nullptr;
    }
    struct stat info = {};
    // Stays null in each refused branch, so the descriptor is closed and the result returned in
    // one place for success and failure alike.
    char* text = nullptr;
    if (fstat(fd, &info) != 0 || info.st_size <= 0) {
        refuse(why, std::string("json file ") + path + " is empty");
    } else if (info.st_size > kMaxJsonSize) {
        refuse(why, "json file is too large, json_size " + std::to_string(info.st_size));
    } else if ((text = static_cast<char*>(calloc(static_cast<size_t>(info.st_size) + 1, 1))) ==
               nullptr) {
        refuse(why, "no enough memory\n");
    } else {
        // read() may deliver less than asked for, so the loop goes on until the size taken from
        // fstat() is reached. The buffer has one zeroed byte more than that, which ends the text.
        size_t have = 0;
        size_t want = static_cast<size_t>(info.st_size);
        while (have < want) {
            ssize_t got = read(fd, text + have, want - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            have += static_cast<size_t>(got);
        }
        // Ending early means a read error or a file that shrank after fstat(); a partial text is
        // not handed out.
        if (have != want) {
            refuse(why, std::string("read ") + path + " json file fail");
            free(text);
            text = nullptr;
        }
    }
    close(fd);
    return text;
}

}  // namespace

int vx_struct_to_json_text(const vx_param_elem_t* table, std::string* text)
{
    if (table == nullptr || text == nullptr)
        return -1;
    json_object* root = json_object_new_object();
    int result = structToJson(table, root);
    // The rendered text belongs to the root, so it must be copied before the root is released. On
    // failure *text keeps its old content.
    if (result == 0)
        *text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY);
    json_object_put(root);
    return result;
}

int vx_struct_transfer_to_json(const vx_param_elem_t* table, vx_json_writer_t writer,
                               const char* path)
{
    std::string text;
    // A null table is caught by vx_struct_to_json_text(). The writer runs after the whole document
    // has been rendered, so a table error leaves its target alone.
    if (writer == nullptr || vx_struct_to_json_text(table, &text) != 0)
        return -1;
    return writer(text.c_str(), text.size(), path);
}

int vx_struct_transfer_to_json_file(const vx_param_elem_t* table, const char* path)
{
    // The lambda drops the length, which json_write_file() measures itself. It must stay without
    // captures to convert to the plain function pointer vx_json_writer_t.
    return vx_struct_transfer_to_json(
        table, [](const char* json, size_t, const char* to) { return json_write_file(json, to); },
        path);
}

bool vx_json_is_object(const char* json)
{
    if (json == nullptr)
        return false;
    json_object* root = parseObject(json, nullptr);
    json_object_put(root);
    return root != nullptr;
}

int vx_json_transfer_to_struct(const char* json, const vx_param_elem_t* table, std::string* why)
{
    if (json == nullptr || table == nullptr) {
        refuse(why, "bad parameter!");
        return -1;
    }
    json_object* root = parseObject(json, why);
    if (root == nullptr)
        return -1;
    // The result is 0 from here on, even when members are skipped: a caller learns of those from
    // the log, not from the result or *why.
    jsonToStruct(root, table);
    json_object_put(root);
    return 0;
}

int vx_json_file_transfer_to_struct(const char* path, const vx_param_elem_t* table,
                                    std::string* why)
{
    // The reason in *why comes from whichever step failed, reading or parsing. The text is this
    // function's to free, and the record keeps no pointer into it.
    char* text = readFileText(path, why);
    if (text == nullptr)
        return -1;
    int result = vx_json_transfer_to_struct(text, table, why);
    free(text);
    return result;
}

char* json_read_file(const char* path)
{
    return readFileText(path, nullptr);
}

int json_write_file(const char* json, const char* path)
{
    if (json == nullptr || path == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    vx_replace_result result = vx_replace_file_bytes(vx_path(path), kFileMode, json, strlen(json));
    // Both messages read errno, so nothing that could change it may be put between the replacement
    // and these lines.
    if (result == VX_REPLACE_OPEN_FAILED)
        VX_LOG(kLogger, VX_LOG_ERROR, "open %s json file fail: %s", path, strerror(errno));
    else if (result != VX_REPLACE_DONE)
        VX_LOG(kLogger, VX_LOG_ERROR, "write %s json file fail: %s", path, strerror(errno));
    return result == VX_REPLACE_DONE ? 0 : -1;
}

void vx_struct_visit_values(const vx_param_elem_t* table,
                            const std::function<void(const vx_param_value_t&)>& visit)
{
    if (table != nullptr)
        visitValues(table, "", visit);
}

void vx_struct_print(const vx_param_elem_t* table, const char* logger)
{
    if (table != nullptr)
        printLines(table, "", logger);
}
