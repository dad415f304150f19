#include "vx_param_group.h"

#include "vx_log.h"
#include "vx_path.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char* const kWorkFolder = "/tmp/cfgfs/param/";
const char* const kFirmwareFolder = "/tmp/firmware/";
const char* const kBackupFolder = "/tmp/firmware/param_bak";

enum class FileState { Missing, Broken, Good };

bool exists(const std::string& boxPath)
{
    struct stat info = {};
    return stat(vx_path(boxPath).c_str(), &info) == 0;
}

// The raw content of a file; false when it cannot be read.
bool readRaw(const std::string& boxPath, std::string* content)
{
    std::ifstream in(vx_path(boxPath), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *content = text.str();
    return true;
}

// A snapshot of the group's records, put back when a file turns out not to be usable.
class RecordsSnapshot {
public:
    explicit RecordsSnapshot(const vx_param_group_desc_t& desc)
        : m_desc(desc),
          m_bytes(static_cast<const unsigned char*>(desc.records),
                  static_cast<const unsigned char*>(desc.records) + desc.recordsSize)
    {
    }
    void restore() const { memcpy(m_desc.records, m_bytes.data(), m_bytes.size()); }

private:
    const vx_param_group_desc_t& m_desc;
    std::vector<unsigned char> m_bytes;
};

// Reads a file into the records; they stay as they were unless it is good.
FileState readInto(const vx_param_group_desc_t& desc, const std::string& boxPath)
{
    struct stat info = {};
    if (stat(vx_path(boxPath).c_str(), &info) != 0 && errno == ENOENT)
        return FileState::Missing;
    RecordsSnapshot before(desc);
    if (vx_json_file_transfer_to_struct(boxPath.c_str(), desc.table) != 0) {
        before.restore();
        return FileState::Broken;
    }
    return FileState::Good;
}

void ensureBackupFolder(const char* logger)
{
    if (exists(kFirmwareFolder) && !exists(kBackupFolder) &&
        mkdir(vx_path(kBackupFolder).c_str(), 0755) != 0)
        VX_LOG(logger, VX_LOG_ERROR, "mkdir %s fail: %s", kBackupFolder, strerror(errno));
}

// Writes the text unless the file already holds exactly it.
int writeIfChanged(const std::string& boxPath, const std::string& text)
{
    std::string current;
    if (readRaw(boxPath, &current) && current == text)
        return 0;
    return json_write_file(text.c_str(), boxPath.c_str());
}

// Brings the working file and the backup up to date with the records. The working file is
// written first: an interruption leaves at worst an older backup beside a good file.
int writeGroupLocked(vx_param_group_t* group)
{
    const vx_param_group_desc_t& desc = *group->desc;
    if (group->workPath.empty()) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "param not loaded, %s not written", desc.file);
        return -1;
    }
    std::string text;
    if (vx_struct_to_json_text(desc.table, &text) != 0 ||
        writeIfChanged(group->workPath, text) != 0)
        return -1;
    if (group->workPath != desc.backup) {
        if (!exists(desc.backup))
            VX_LOG(desc.logger, VX_LOG_DEBUG, "bak file:%s is not exist!!!!", desc.backup);
        if (writeIfChanged(desc.backup, text) != 0)
            VX_LOG(desc.logger, VX_LOG_ERROR, "update bak file:%s fail", desc.backup);
    }
    return 0;
}

// Chooses the working path and fills the records from the best usable file. -1 when no folder
// exists to keep the group in.
int loadLocked(vx_param_group_t* group)
{
    const vx_param_group_desc_t& desc = *group->desc;
    const char* logger = desc.logger;
    FileState file = readInto(desc, desc.file);
    if (file == FileState::Good) {
        VX_LOG(logger, VX_LOG_DEBUG, "file:%s exist!!!!", desc.file);
        group->workPath = desc.file;
        return 0;
    }
    if (file == FileState::Broken)
        VX_LOG(logger, VX_LOG_ERROR, "file:%s is broken, use copy!!!", desc.file);

    FileState backup = readInto(desc, desc.backup);
    if (backup == FileState::Good) {
        if (!exists(kWorkFolder)) {
            VX_LOG(logger, VX_LOG_DEBUG, "%s not exist, use bak file : %s!!!!", kWorkFolder,
                   desc.backup);
            group->workPath = desc.backup;
        } else {
            VX_LOG(logger, VX_LOG_DEBUG, "%s dir exist, cp bak file, use file:%s!!!!", kWorkFolder,
                   desc.file);
            group->workPath = desc.file;
        }
        return 0;
    }
    if (backup == FileState::Broken)
        VX_LOG(logger, VX_LOG_ERROR, "bak file:%s is broken!!!!", desc.backup);

    if (exists(kWorkFolder)) {
        group->workPath = desc.file;
    } else if (exists(kBackupFolder)) {
        group->workPath = desc.backup;
    } else {
        VX_LOG(logger, VX_LOG_ERROR,
               "/tmp/cfgfs/param + /tmp/firmware/param_bak dir is not exist!!!");
        return -1;
    }
    VX_LOG(logger, VX_LOG_DEBUG, desc.defaultsText, group->workPath.c_str());
    return 0;
}

// The item a caller asks for, when the group has it and the length is its size; null (logged)
// otherwise.
const vx_param_item_t* itemFor(const vx_param_group_desc_t& desc, int id, int length,
                               const char* noItemText)
{
    const vx_param_item_t* item = desc.items;
    while (item->record != nullptr && item->id != id)
        ++item;
    if (item->record == nullptr) {
        VX_LOG(desc.logger, VX_LOG_DEBUG, noItemText, id);
        return nullptr;
    }
    if (length != item->size) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "%s", item->badLengthText);
        return nullptr;
    }
    return item;
}

// Copies a file to another place, refusing a source that could not be loaded: a damaged file
// must never replace a good copy.
int copyGroupFile(const vx_param_group_desc_t& desc, const std::string& from, const std::string& to)
{
    char* text = json_read_file(from.c_str());
    int result = -1;
    if (text == nullptr) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "cp %s %s fail: no readable source", from.c_str(),
               to.c_str());
    } else if (!vx_json_is_object(text)) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "cp %s %s refused: source is broken", from.c_str(),
               to.c_str());
    } else {
        result = json_write_file(text, to.c_str());
    }
    free(text);
    return result;
}

}  // namespace

int vx_param_group_init(vx_param_group_t* group)
{
    const vx_param_group_desc_t& desc = *group->desc;
    std::lock_guard<std::mutex> lock(group->mutex);
    if (group->loaded) {
        VX_LOG(desc.logger, VX_LOG_WARN, "%s", desc.alreadyLoadedText);
        return 0;
    }
    memcpy(desc.records, desc.defaults, desc.recordsSize);
    if (desc.loadEnv != nullptr)
        desc.loadEnv();
    ensureBackupFolder(desc.logger);
    if (loadLocked(group) != 0) {
        group->workPath.clear();
        return -1;
    }
    writeGroupLocked(group);
    vx_struct_print(desc.table, desc.logger);
    group->loaded = true;
    return 0;
}

int vx_param_group_uninit(vx_param_group_t* group)
{
    std::lock_guard<std::mutex> lock(group->mutex);
    group->loaded = false;
    group->workPath.clear();
    return 0;
}

int vx_param_group_get(vx_param_group_t* group, int id, void* buffer, int length)
{
    const vx_param_group_desc_t& desc = *group->desc;
    if (buffer == nullptr) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    std::lock_guard<std::mutex> lock(group->mutex);
    if (desc.rereadOnGet && group->loaded)
        readInto(desc, group->workPath);
    const vx_param_item_t* item = itemFor(desc, id, length, desc.getNoItemText);
    if (item == nullptr)
        return -1;
    memcpy(buffer, item->record, static_cast<size_t>(item->size));
    return 0;
}

int vx_param_group_set(vx_param_group_t* group, int id, const void* buffer, int length)
{
    const vx_param_group_desc_t& desc = *group->desc;
    if (buffer == nullptr || length == 0) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "%s", desc.badBufferText);
        return -1;
    }
    std::lock_guard<std::mutex> lock(group->mutex);
    const vx_param_item_t* item = itemFor(desc, id, length, desc.setNoItemText);
    if (item == nullptr)
        return -1;
    size_t size = static_cast<size_t>(item->size);
    if (memcmp(item->record, buffer, size) == 0)
        return 0;
    std::vector<unsigned char> previous(static_cast<unsigned char*>(item->record),
                                        static_cast<unsigned char*>(item->record) + size);
    memcpy(item->record, buffer, size);
    if (writeGroupLocked(group) != 0) {
        memcpy(item->record, previous.data(), size);
        return -1;
    }
    return 0;
}

int vx_param_group_backup(vx_param_group_t* group)
{
    const vx_param_group_desc_t& desc = *group->desc;
    std::lock_guard<std::mutex> lock(group->mutex);
    return copyGroupFile(desc, desc.file, desc.backup);
}

int vx_param_group_restore(vx_param_group_t* group)
{
    const vx_param_group_desc_t& desc = *group->desc;
    std::lock_guard<std::mutex> lock(group->mutex);
    return copyGroupFile(desc, desc.backup, desc.file);
}

void vx_param_group_print(vx_param_group_t* group)
{
    std::lock_guard<std::mutex> lock(group->mutex);
    vx_struct_print(group->desc->table, group->desc->logger);
}
