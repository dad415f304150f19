#include "vx_json_transfer.h"

#include "vx_log.h"
#include "vx_path.h"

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
const long kMaxJsonSize = 65536;
const char* const kMaskedText = "******";

bool isEnd(const vx_param_elem_t& elem)
{
    return elem.key == nullptr || elem.field == nullptr;
}

// A string field's text, never read past its width.
json_object* newStringOfField(const vx_param_elem_t& elem)
{
    const char* text = static_cast<const char*>(elem.field);
    return json_object_new_string_len(text, static_cast<int>(strnlen(text, elem.size)));
}

int structToJson(const vx_param_elem_t* table, json_object* object);

// Builds one array member. Null when an element kind cannot be rendered.
json_object* arrayToJson(const vx_param_array_t& array)
{
    json_object* list = json_object_new_array();
    for (uint32_t i = 0; i < array.count; ++i) {
        if (array.kind == VX_PARAM_KIND_OBJECT) {
            json_object* element = json_object_new_object();
            json_object_array_add(list, element);
            const vx_param_elem_t* const* tables =
                static_cast<const vx_param_elem_t* const*>(array.elems);
            if (structToJson(tables[i], element) != 0) {
                json_object_put(list);
                return nullptr;
            }
        } else if (array.kind == VX_PARAM_KIND_INT) {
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

int structToJson(const vx_param_elem_t* table, json_object* object)
{
    for (const vx_param_elem_t* elem = table; !isEnd(*elem); ++elem) {
        switch (elem->kind) {
            case VX_PARAM_KIND_OBJECT: {
                json_object* child = json_object_new_object();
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
                json_object_object_add(
                    object, elem->key,
                    json_object_new_double(*static_cast<const float*>(elem->field)));
                break;
            case VX_PARAM_KIND_ARRAY: {
                const vx_param_array_t& array = *static_cast<const vx_param_array_t*>(elem->field);
                json_object* list = arrayToJson(array);
                if (list == nullptr) {
                    VX_LOG(kLogger, VX_LOG_ERROR, "vx_struct_to_json error: %s", elem->key);
                    return -1;
                }
                if (array.count != 0)
                    json_object_object_add(object, elem->key, list);
                else
                    json_object_put(list);
                break;
            }
            default:
                VX_LOG(kLogger, VX_LOG_ERROR, "not handle type: %d error: %s",
                       static_cast<int>(elem->kind), elem->key);
                return -1;
        }
    }
    return 0;
}

bool isNumber(json_object* value)
{
    return json_object_is_type(value, json_type_int) ||
           json_object_is_type(value, json_type_double);
}

void skipMember(const char* key, const char* why)
{
    VX_LOG(kLogger, VX_LOG_WARN, "member %s skipped: %s", key, why);
}

void jsonToStruct(json_object* object, const vx_param_elem_t* table);

// Copies a JSON text into a string field. A text that does not fit keeps the field as it was:
// cut short, a name or a pass phrase would silently become another one.
void copyString(const vx_param_elem_t& elem, json_object* value)
{
    if (!json_object_is_type(value, json_type_string)) {
        skipMember(elem.key, "not a text");
        return;
    }
    size_t length = static_cast<size_t>(json_object_get_string_len(value));
    if (length >= elem.size) {
        VX_LOG(kLogger, VX_LOG_WARN, "member %s skipped: text of %zu characters, at most %u fit",
               elem.key, length, elem.size - 1);
        return;
    }
    char* field = static_cast<char*>(elem.field);
    memset_s(field, elem.size, 0, elem.size);
    memcpy_s(field, elem.size, json_object_get_string(value), length);
}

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
                continue;
            }
            jsonToStruct(item, static_cast<const vx_param_elem_t* const*>(array.elems)[i]);
        } else if (array.kind == VX_PARAM_KIND_INT) {
            if (!isNumber(item)) {
                skipMember(elem.key, "element not a number");
                continue;
            }
            static_cast<int32_t*>(array.elems)[i] = json_object_get_int(item);
        } else {
            VX_LOG(kLogger, VX_LOG_ERROR, "have not handle data type: %d",
                   static_cast<int>(array.kind));
            return;
        }
    }
}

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
            if (isNumber(value))
                *static_cast<int32_t*>(elem.field) = json_object_get_int(value);
            else
                skipMember(elem.key, "not a number");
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

int writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

// Makes a rename in the folder of the file durable.
void syncFolderOf(const std::string& hostPath)
{
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : hostPath.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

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

// Parses a document whose top is an object; null (logged) otherwise.
json_object* parseObject(const char* json)
{
    json_tokener_error error = json_tokener_success;
    json_object* root = json_tokener_parse_verbose(json, &error);
    if (root == nullptr || !json_object_is_type(root, json_type_object)) {
        // The text itself holds pass phrases: only its size and the parser's verdict are logged.
        std::string what = std::to_string(strlen(json)) + " bytes, " +
                           (root == nullptr ? json_tokener_error_desc(error) : "not an object");
        VX_LOG(kLogger, VX_LOG_ERROR, "param null, json_string: %s", what.c_str());
        json_object_put(root);
        return nullptr;
    }
    return root;
}

}  // namespace

int vx_struct_to_json_text(const vx_param_elem_t* table, std::string* text)
{
    if (table == nullptr || text == nullptr)
        return -1;
    json_object* root = json_object_new_object();
    int result = structToJson(table, root);
    if (result == 0)
        *text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY);
    json_object_put(root);
    return result;
}

int vx_struct_transfer_to_json(const vx_param_elem_t* table, vx_json_writer_t writer,
                               const char* path)
{
    std::string text;
    if (writer == nullptr || vx_struct_to_json_text(table, &text) != 0)
        return -1;
    return writer(text.c_str(), text.size(), path);
}

int vx_struct_transfer_to_json_file(const vx_param_elem_t* table, const char* path)
{
    return vx_struct_transfer_to_json(
        table, [](const char* json, size_t, const char* to) { return json_write_file(json, to); },
        path);
}

bool vx_json_is_object(const char* json)
{
    if (json == nullptr)
        return false;
    json_object* root = parseObject(json);
    json_object_put(root);
    return root != nullptr;
}

int vx_json_transfer_to_struct(const char* json, const vx_param_elem_t* table)
{
    if (json == nullptr || table == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    json_object* root = parseObject(json);
    if (root == nullptr)
        return -1;
    jsonToStruct(root, table);
    json_object_put(root);
    return 0;
}

int vx_json_file_transfer_to_struct(const char* path, const vx_param_elem_t* table)
{
    char* text = json_read_file(path);
    if (text == nullptr)
        return -1;
    int result = vx_json_transfer_to_struct(text, table);
    free(text);
    return result;
}

char* json_read_file(const char* path)
{
    if (path == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return nullptr;
    }
    int fd = open(vx_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "open %s json file fail", path);
        return nullptr;
    }
    struct stat info = {};
    char* text = nullptr;
    if (fstat(fd, &info) != 0 || info.st_size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "json file %s is empty", path);
    } else if (info.st_size > kMaxJsonSize) {
        VX_LOG(kLogger, VX_LOG_ERROR, "json file is too large, json_size %ld",
               static_cast<long>(info.st_size));
    } else if ((text = static_cast<char*>(calloc(static_cast<size_t>(info.st_size) + 1, 1))) ==
               nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "no enough memory\n");
    } else {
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
        if (have != want) {
            VX_LOG(kLogger, VX_LOG_ERROR, "read %s json file fail", path);
            free(text);
            text = nullptr;
        }
    }
    close(fd);
    return text;
}

int json_write_file(const char* json, const char* path)
{
    if (json == nullptr || path == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    std::string target = vx_path(path);
    std::string temporary = target + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "open %s json file fail", path);
        return -1;
    }
    bool written = writeAll(fd, json, strlen(json)) == 0 && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "write %s json file fail: %s", path, strerror(errno));
        unlink(temporary.c_str());
        return -1;
    }
    syncFolderOf(target);
    return 0;
}

void vx_struct_print(const vx_param_elem_t* table, const char* logger)
{
    if (table != nullptr)
        printLines(table, "", logger);
}
