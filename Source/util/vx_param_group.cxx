#include "vx_param_group.h"

#include "vx_log.h"
#include "vx_path.h"
#include "vx_replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads a file into the records; they stay as they were unless it is good. Why a file is
// broken goes to *why.
FileState readInto(const vx_param_group_desc_t& desc, const std::string& boxPath,
                   std::string* why = nullptr)
{
    struct stat info = {};
    if (stat(vx_path(boxPath).c_str(), &info) != 0 && errno == ENOENT)
        return FileState::Missing;
    RecordsSnapshot before(desc);
    if (vx_json_file_transfer_to_struct(boxPath.c_str(), desc.table, why) != 0) {
        before.restore();
        return FileState::Broken;
    }
    return FileState::Good;
}

// Holds the exclusive flock of a group's lock file while it lives (see the header). A lock
// file that cannot be made leaves the write to fail on its own (its folder is missing).
class GroupFileLock {
public:
    GroupFileLock(const vx_param_group_t& group, const char* logger)
    {
        const vx_param_group_desc_t& desc = *group.desc;
        // The working file, or the one a load is about to choose.
        const std::string file = !group.workPath.empty() ? group.workPath
                                 : exists(kWorkFolder)   ? desc.file
                                                         : desc.backup;
        const std::string path = file + ".lock";
        m_fd = open(vx_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            if (errno != ENOENT)
                VX_LOG(logger, VX_LOG_ERROR, "open %s fail: %s", path.c_str(), strerror(errno));
            return;
        }
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                VX_LOG(logger, VX_LOG_ERROR, "lock %s fail: %s", path.c_str(), strerror(errno));
                break;
            }
        }
    }
    ~GroupFileLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    GroupFileLock(const GroupFileLock&) = delete;
    GroupFileLock& operator=(const GroupFileLock&) = delete;

private:
    int m_fd = -1;
};

// Removes what writers killed in the middle of a write left beside the group's files. Under
// the group's file lock only: no writer of the group is under way then.
void removeUnfinishedWrites(const vx_param_group_desc_t& desc)
{
    for (const char* file : {desc.file, desc.backup}) {
        int removed = vx_replace_file_clean(vx_path(file));
        if (removed > 0)
            VX_LOG(desc.logger, VX_LOG_DEBUG, "removed %d unfinished writes of %s", removed, file);
    }
}

// Keeps a copy of a broken file beside it, "<file>.broken", before it is overwritten; the text
// that says where it went, for the log.
std::string keepBroken(const vx_param_group_desc_t& desc, const char* file)
{
    const std::string kept = std::string(file) + ".broken";
    std::string content;
    if (!readRaw(file, &content) || vx_replace_file_bytes(vx_path(kept), 0644, content.data(),
                                                          content.size()) != VX_REPLACE_DONE) {
        VX_LOG(desc.logger, VX_LOG_ERROR, "keep %s as %s fail: %s", file, kept.c_str(),
               strerror(errno));
        return "not kept";
    }
    return "kept as " + kept;
}

// How the group's files were found at load.
struct LoadOutcome {
    FileState file = FileState::Missing;
    FileState backup = FileState::Missing;
    std::string fileWhy;
    std::string backupWhy;
    bool defaults = false;  // neither file was good: the records hold the defaults
};

// When the defaults replace a broken file: keeps each broken file and warns with the reasons.
void reportDefaults(const vx_param_group_desc_t& desc, const LoadOutcome& outcome)
{
    if (outcome.file != FileState::Broken && outcome.backup != FileState::Broken)
        return;
    auto state = [&desc](const char* file, FileState found, const std::string& why) {
        return found == FileState::Missing ? std::string("missing")
                                           : "broken (" + why + "), " + keepBroken(desc, file);
    };
    VX_LOG(desc.logger, VX_LOG_WARN, "using defaults: file:%s %s, bak file:%s %s", desc.file,
           state(desc.file, outcome.file, outcome.fileWhy).c_str(), desc.backup,
           state(desc.backup, outcome.backup, outcome.backupWhy).c_str());
}

// Whether a value lies in its range; a text, whether it ends within its width.
bool inRange(const vx_param_value_t& value)
{
    if (value.kind == VX_PARAM_KIND_STRING)
        return memchr(value.field, '\0', value.size) != nullptr;
    const int32_t number = *static_cast<const int32_t*>(value.field);
    return number >= value.min && number <= value.max;
}

// Replaces every value of the loaded records that lies outside its range by the default's.
void repairValues(const vx_param_group_desc_t& desc)
{
    const unsigned char* records = static_cast<const unsigned char*>(desc.records);
    const unsigned char* defaults = static_cast<const unsigned char*>(desc.defaults);
    vx_struct_visit_values(desc.table, [&](const vx_param_value_t& value) {
        if (inRange(value))
            return;
        const size_t offset =
            static_cast<size_t>(static_cast<unsigned char*>(value.field) - records);
        if (value.kind == VX_PARAM_KIND_STRING) {
            VX_LOG(desc.logger, VX_LOG_WARN, "%s does not end within %u bytes, using the default",
                   value.path.c_str(), value.size);
            memcpy(value.field, defaults + offset, value.size);
            return;
        }
        int32_t byDefault = 0;
        memcpy(&byDefault, defaults + offset, sizeof(byDefault));
        VX_LOG(desc.logger, VX_LOG_WARN, "%s %d is outside %d to %d, using the default %d",
               value.path.c_str(), *static_cast<int32_t*>(value.field), value.min, value.max,
               byDefault);
        memcpy(value.field, &byDefault, sizeof(byDefault));
    });
}

// How many values of the records lie outside their ranges, each logged as refused.
int countRefused(const vx_param_group_desc_t& desc)
{
    int refused = 0;
    vx_struct_visit_values(desc.table, [&](const vx_param_value_t& value) {
        if (inRange(value))
            return;
        ++refused;
        if (value.kind == VX_PARAM_KIND_STRING)
            VX_LOG(desc.logger, VX_LOG_ERROR, "%s refused: the text does not end within %u bytes",
                   value.path.c_str(), value.size);
        else
            VX_LOG(desc.logger, VX_LOG_ERROR, "%s %d refused: outside %d to %d", value.path.c_str(),
                   *static_cast<int32_t*>(value.field), value.min, value.max);
    });
    return refused;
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

// Brings the working file and the backup up to date with the records, under the group's file
// lock. The working file is written first: an interruption leaves at worst an older backup
// beside a good file.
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
int loadLocked(vx_param_group_t* group, LoadOutcome* outcome)
{
    const vx_param_group_desc_t& desc = *group->desc;
    const char* logger = desc.logger;
    FileState file = outcome->file = readInto(desc, desc.file, &outcome->fileWhy);
    if (file == FileState::Good) {
        VX_LOG(logger, VX_LOG_DEBUG, "file:%s exist!!!!", desc.file);
        group->workPath = desc.file;
        return 0;
    }
    if (file == FileState::Broken)
        VX_LOG(logger, VX_LOG_ERROR, "file:%s is broken, use copy!!!", desc.file);

    FileState backup = outcome->backup = readInto(desc, desc.backup, &outcome->backupWhy);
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
    outcome->defaults = true;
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
    GroupFileLock fileLock(*group, desc.logger);
    removeUnfinishedWrites(desc);
    LoadOutcome outcome;
    if (loadLocked(group, &outcome) != 0) {
        group->workPath.clear();
        return -1;
    }
    if (outcome.defaults)
        reportDefaults(desc, outcome);
    repairValues(desc);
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
    if (countRefused(desc) != 0) {
        memcpy(item->record, previous.data(), size);
        return -1;
    }
    GroupFileLock fileLock(*group, desc.logger);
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
    GroupFileLock fileLock(*group, desc.logger);
    return copyGroupFile(desc, desc.file, desc.backup);
}

int vx_param_group_restore(vx_param_group_t* group)
{
    const vx_param_group_desc_t& desc = *group->desc;
    std::lock_guard<std::mutex> lock(group->mutex);
    GroupFileLock fileLock(*group, desc.logger);
    return copyGroupFile(desc, desc.backup, desc.file);
}

void vx_param_group_print(vx_param_group_t* group)
{
    std::lock_guard<std::mutex> lock(group->mutex);
    vx_struct_print(group->desc->table, group->desc->logger);
}
