#ifndef VX_TEST_PARAM_STORE_CASES_H
#define VX_TEST_PARAM_STORE_CASES_H

// The cases of the parameter store that hold for each program's schema: loading every group from
// its file, its backup or the defaults (the file/backup table, instantiated here for the four
// groups), and the files of a first boot. A program's test includes this, defines loadAll() (its
// start-up order) and instantiates FirstBoot with its countries (VX_GOLDEN_DIR holds the golden
// files, one folder per country).
#include "BootEnv.h"
#include "BoxRoot.h"
#include "LogCapture.h"
#include "vx_codec_param.h"
#include "vx_device_param.h"
#include "vx_factory_param.h"
#include "vx_param.h"
#include "vx_param_def.h"
#include "vx_version_param.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using log4cplus::ERROR_LOG_LEVEL;

const char* const kDeviceFile = "/tmp/cfgfs/param/DeviceParam.json";
const char* const kDeviceBackup = "/tmp/firmware/param_bak/DeviceParam_bak.json";
const char* const kFactoryFile = "/tmp/cfgfs/param/FactoryParam.json";

void unloadAll()
{
    vx_device_param_uninit();
    vx_factory_param_uninit();
    vx_codec_param_uninit();
    vx_version_param_uninit();
}

// Loads the groups in the program's start-up order; each program's test defines it.
void loadAll();

class ParamStore : public testing::Test {
protected:
    void SetUp() override
    {
        vx_param_register_groups();
        unloadAll();
        setBootEnv({});
    }
    void TearDown() override { unloadAll(); }

    void setBootEnv(const std::map<std::string, std::string>& variables) const
    {
        ASSERT_TRUE(vxtest::setBootEnv(variables));
    }

    nlohmann::json readJson(const std::string& boxPath) const
    {
        return nlohmann::json::parse(m_box.readFile(boxPath));
    }
    ino_t inodeOf(const std::string& boxPath) const
    {
        struct stat info = {};
        return stat(m_box.path(boxPath).c_str(), &info) == 0 ? info.st_ino : 0;
    }
    bool exists(const std::string& boxPath) const { return inodeOf(boxPath) != 0; }

    template <typename T>
    T get(unsigned group, int item) const
    {
        T record;
        memset(&record, 0xA5, sizeof(record));
        EXPECT_EQ(vx_param_get(group, item, &record, sizeof(record)), 0);
        return record;
    }

    // No password, pass phrase or code of the loaded items is in any line of the log.
    void expectNoSecretIn(const vxtest::LogCapture& log) const
    {
        _vx_param_userinfo user = get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO);
        _vx_param_devinfo devinfo = get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO);
        _vx_param_networkinfo network = get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM);
        std::vector<std::string> secrets = {user.password,      devinfo.encrypt_code,
                                            network.passwd,     network.passwd5G,
                                            network.tel_passwd, network.default_tx_5g_passwd};
        for (const std::string& secret : secrets) {
            ASSERT_FALSE(secret.empty());
            for (const vxtest::LogLine& line : log.lines())
                EXPECT_EQ(line.message.find(secret), std::string::npos)
                    << line.logger << ": " << line.message;
        }
    }

    vxtest::BoxRoot m_box;
};

// ---- loading: {file good / missing / corrupt} x {backup good / missing / corrupt} per group ----

enum class State { Good, Missing, Corrupt };

struct GroupCase {
    const char* name;
    unsigned group;
    const char* logger;
    const char* file;
    const char* backup;
    const char* object;  // a member that tells the file, the backup and the defaults apart
    const char* key;
    bool isText;
    int item;
    int size;
    size_t offset;
    const char* defaultValue;
    const char* defaultsLog;
};

// The four groups; the sizes and offsets are those of the program's records (vx_param_def.h).
const GroupCase kGroups[] = {
    {"device", 0, "root", kDeviceFile, kDeviceBackup, "user_param", "language", false,
     EM_USER_PARAM_INFO, sizeof(_vx_param_userinfo), offsetof(_vx_param_userinfo, language), "0",
     "default device param !!!!"},
    {"factory", 1, "sys.factory_param", kFactoryFile,
     "/tmp/firmware/param_bak/FactoryParam_bak.json", "networkinfo", "group_id", false,
     EM_FACTORY_FILE_PARAM, sizeof(_vx_param_networkinfo),
     offsetof(_vx_param_networkinfo, group_id), "0",
     "default json /tmp/cfgfs/param/FactoryParam.json"},
    {"codec", 2, "root", "/tmp/cfgfs/param/CodecParam.json",
     "/tmp/firmware/param_bak/CodecParam_bak.json", "avcodec_param", "chn0_bit_rate", false,
     EM_AVCODEC_PARAM_INFO, sizeof(_vx_param_avcodecinfo),
     offsetof(_vx_param_avcodecinfo, chn) + offsetof(_vx_param_venc_chn, bit_rate), "8000",
     "default codec param !!!!"},
    {"version", 3, "root", "/tmp/cfgfs/param/VersionParam.json",
     "/tmp/firmware/param_bak/VersionParam_bak.json", "version_param", "hardware_version", true,
     EM_VERSION_PARAM_INFO, sizeof(_vx_param_versioninfo),
     offsetof(_vx_param_versioninfo, hardware_version), "R270", "default version param !!!!"},
};

std::string markerText(const GroupCase& g, int n)
{
    return g.isText ? "R" + std::to_string(n) : std::to_string(n);
}

// A good file that holds only the marker member; the other members keep their defaults.
std::string fileWithMarker(const GroupCase& g, int n)
{
    std::string value = g.isText ? "\"" + markerText(g, n) + "\"" : markerText(g, n);
    return "{\n  \"" + std::string(g.object) + "\":{\n    \"" + g.key + "\":" + value + "\n  }\n}";
}

std::string storedMarker(const GroupCase& g)
{
    std::vector<char> record(static_cast<size_t>(g.size));
    EXPECT_EQ(vx_param_get(g.group, g.item, record.data(), g.size), 0);
    if (g.isText)
        return std::string(record.data() + g.offset);
    int32_t value;
    memcpy(&value, record.data() + g.offset, sizeof(value));
    return std::to_string(value);
}

std::string markerInFile(const GroupCase& g, const nlohmann::json& doc)
{
    const nlohmann::json& value = doc.at(g.object).at(g.key);
    return g.isText ? value.get<std::string>() : std::to_string(value.get<int>());
}

const char* stateName(State state)
{
    return state == State::Good ? "Good" : state == State::Missing ? "Missing" : "Corrupt";
}

class ParamLoad : public ParamStore,
                  public testing::WithParamInterface<std::tuple<GroupCase, State, State>> {
protected:
    void place(const std::string& path, State state, int marker) const
    {
        std::string good = fileWithMarker(std::get<0>(GetParam()), marker);
        if (state == State::Good)
            m_box.writeFile(path, good);
        else if (state == State::Corrupt)
            m_box.writeFile(path, good.substr(0, good.size() / 2));  // cut by a power failure
    }
};

TEST_P(ParamLoad, UsesFileElseBackupElseDefaultsAndRepairsBoth)
{
    const GroupCase& g = std::get<0>(GetParam());
    State file = std::get<1>(GetParam());
    State backup = std::get<2>(GetParam());
    place(g.file, file, 7);
    place(g.backup, backup, 8);

    vxtest::LogCapture log;
    ASSERT_EQ(vx_param_init(g.group), 0);

    std::string expected = file == State::Good     ? markerText(g, 7)
                           : backup == State::Good ? markerText(g, 8)
                                                   : g.defaultValue;
    EXPECT_EQ(storedMarker(g), expected);

    // Both files are written back with every member of the group and the loaded values.
    std::string fileText = m_box.readFile(g.file);
    EXPECT_EQ(m_box.readFile(g.backup), fileText);
    nlohmann::json doc = nlohmann::json::parse(fileText);
    EXPECT_EQ(markerInFile(g, doc), expected);
    EXPECT_GT(doc.size(), 1u) << "missing members are added: " << fileText;
    EXPECT_GT(doc.at(g.object).size(), 1u) << fileText;

    std::string fileName = g.file;
    std::string backupName = g.backup;
    EXPECT_EQ(!log.find(g.logger, "file:" + fileName + " exist!!!!").empty(), file == State::Good);
    EXPECT_EQ(
        log.contains(g.logger, ERROR_LOG_LEVEL, "file:" + fileName + " is broken, use copy!!!"),
        file == State::Corrupt);
    EXPECT_EQ(!log.find(g.logger, "dir exist, cp bak file, use file:" + fileName).empty(),
              file != State::Good && backup == State::Good);
    EXPECT_EQ(log.contains(g.logger, ERROR_LOG_LEVEL, "bak file:" + backupName + " is broken!!!!"),
              file != State::Good && backup == State::Corrupt);
    EXPECT_EQ(!log.find(g.logger, g.defaultsLog).empty(),
              file != State::Good && backup != State::Good);
    EXPECT_EQ(!log.find(g.logger, "bak file:" + backupName + " is not exist!!!!").empty(),
              backup == State::Missing);

    // Defaults that replace a broken file: the broken one is kept beside it, with a warning.
    const bool defaultsOverBroken = file != State::Good && backup != State::Good &&
                                    (file == State::Corrupt || backup == State::Corrupt);
    EXPECT_EQ(log.contains(g.logger, log4cplus::WARN_LOG_LEVEL, "using defaults: "),
              defaultsOverBroken);
    for (const auto& placed :
         {std::make_pair(fileName, file), std::make_pair(backupName, backup)}) {
        const bool kept = defaultsOverBroken && placed.second == State::Corrupt;
        EXPECT_EQ(exists(placed.first + ".broken"), kept) << placed.first;
        if (kept) {
            std::string corrupt = fileWithMarker(g, placed.first == fileName ? 7 : 8);
            EXPECT_EQ(m_box.readFile(placed.first + ".broken"),
                      corrupt.substr(0, corrupt.size() / 2));
            EXPECT_TRUE(log.contains(g.logger, log4cplus::WARN_LOG_LEVEL,
                                     placed.first + " broken (param null, json_string: "))
                << "the reason is in the warning";
            EXPECT_TRUE(log.contains(g.logger, log4cplus::WARN_LOG_LEVEL,
                                     "kept as " + placed.first + ".broken"));
        }
    }

    // A second load changes nothing.
    log.clear();
    ASSERT_EQ(vx_param_init(g.group), 0);
    EXPECT_FALSE(
        log.find(g.logger, g.group == 0 || g.group == 1 ? "already init!" : "already inited!")
            .empty());
}

// ---- first boot and the boot environment ----

INSTANTIATE_TEST_SUITE_P(
    Groups, ParamLoad,
    testing::Combine(testing::ValuesIn(kGroups),
                     testing::Values(State::Good, State::Missing, State::Corrupt),
                     testing::Values(State::Good, State::Missing, State::Corrupt)),
    [](const testing::TestParamInfo<ParamLoad::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_file" +
               stateName(std::get<1>(info.param)) + "_backup" + stateName(std::get<2>(info.param));
    });

const char* const kGroupFiles[] = {"DeviceParam", "FactoryParam", "CodecParam", "VersionParam"};

// The golden files name the built-in credentials by their build settings.
const std::pair<std::string, std::string> kBuildSettings[] = {
    {"@VX_DEFAULT_USER_PASSWORD@", VX_DEFAULT_USER_PASSWORD},
    {"@VX_DEFAULT_WIFI_PASSPHRASE@", VX_DEFAULT_WIFI_PASSPHRASE},
    {"@VX_DEFAULT_TX_5G_PASSPHRASE@", VX_DEFAULT_TX_5G_PASSPHRASE},
    {"@VX_DEFAULT_ENCRYPT_CODE@", VX_DEFAULT_ENCRYPT_CODE},
    {"@VX_DEFAULT_SSID@", VX_DEFAULT_SSID},
    {"@VX_DEFAULT_SSID_RU@", VX_DEFAULT_SSID_RU},
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string withBuildSettings(std::string golden)
{
    for (const auto& setting : kBuildSettings)
        golden = replaceAll(golden, setting.first, setting.second);
    return golden;
}

std::string withPlaceholders(std::string written)
{
    for (const auto& setting : kBuildSettings)
        written = replaceAll(written, "\"" + setting.second + "\"", "\"" + setting.first + "\"");
    return written;
}

class FirstBoot : public ParamStore, public testing::WithParamInterface<const char*> {};

TEST_P(FirstBoot, WritesTheGoldenFiles)
{
    setBootEnv(
        {{"CountryCode", GetParam()}, {"sncode", "ABCDEFGHIJK"}, {"pclogo", "0"}, {"fan", "1"}});
    loadAll();
    for (const char* name : kGroupFiles) {
        std::string file = std::string("/tmp/cfgfs/param/") + name + ".json";
        std::string golden = std::string(VX_GOLDEN_DIR) + "/" + GetParam() + "/" + name + ".json";
        std::string written = m_box.readFile(file);
        if (getenv("VX_UPDATE_GOLDEN") != nullptr)
            std::ofstream(golden, std::ios::binary) << withPlaceholders(written);
        EXPECT_EQ(written, withBuildSettings(vxtest::readHostFile(golden))) << file;
        EXPECT_EQ(m_box.readFile(std::string("/tmp/firmware/param_bak/") + name + "_bak.json"),
                  written);
    }
}

// ---- ranges: a value outside its item's range, at a set and in a file ----

// One value outside the range of an item's member. An integer's range is the one the item's
// users take, or that of its 32-bit field; a text's is its width (it ends within it).
struct RangeCase {
    const char* name;
    unsigned group;
    int item;
    size_t size;         // the item's record
    const char* logger;  // the group's
    const char* file;    // the group's working file and its backup
    const char* backup;
    const char* pointer;      // the member in the file (JSON pointer)
    std::string bad;          // the value outside, as JSON
    size_t offset;            // of the member's field in the item's record
    size_t width;             // 0 for an integer, else the text's width
    const char* loadWarning;  // what the load warns (on "sys.json_transfer")
    const char* setRefusal;   // what a set of the value logs; null: no record can hold it
};

const char* const kFactoryBackup = "/tmp/firmware/param_bak/FactoryParam_bak.json";
const char* const kCodecFile = "/tmp/cfgfs/param/CodecParam.json";
const char* const kCodecBackup = "/tmp/firmware/param_bak/CodecParam_bak.json";
const char* const kVersionFile = "/tmp/cfgfs/param/VersionParam.json";
const char* const kVersionBackup = "/tmp/firmware/param_bak/VersionParam_bak.json";

#define VX_DEVICE(item, record) 0, item, sizeof(record), "root", kDeviceFile, kDeviceBackup
#define VX_FACTORY(item, record) \
    1, item, sizeof(record), "sys.factory_param", kFactoryFile, kFactoryBackup
#define VX_CODEC \
    2, EM_AVCODEC_PARAM_INFO, sizeof(_vx_param_avcodecinfo), "root", kCodecFile, kCodecBackup
#define VX_VERSION \
    3, EM_VERSION_PARAM_INFO, sizeof(_vx_param_versioninfo), "root", kVersionFile, kVersionBackup

const size_t kChannelList1 = offsetof(_vx_param_networkinfo, chnlist) + sizeof(_vx_chnlist_info);
const size_t kCodecChn1 = offsetof(_vx_param_avcodecinfo, chn) + sizeof(_vx_param_venc_chn);
const size_t kCodecChn2 = kCodecChn1 + sizeof(_vx_param_venc_chn);
const std::string kLongText(40, 'x');

void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParamRange : public ParamStore, public testing::WithParamInterface<RangeCase> {
protected:
    std::vector<char> item() const
    {
        const RangeCase& c = GetParam();
        std::vector<char> record(c.size);
        EXPECT_EQ(vx_param_get(c.group, c.item, record.data(), int(c.size)), 0);
        return record;
    }
    std::vector<char> field(const std::vector<char>& record) const
    {
        const RangeCase& c = GetParam();
        const size_t width = c.width != 0 ? c.width : sizeof(int32_t);
        return std::vector<char>(record.begin() + long(c.offset),
                                 record.begin() + long(c.offset + width));
    }
};

TEST_P(ParamRange, IsRefusedAtASetAndReplacedByTheDefaultAtALoad)
{
    const RangeCase& c = GetParam();
    const nlohmann::json::json_pointer pointer(c.pointer);
    loadAll();
    const std::vector<char> defaults = item();
    const std::string file = m_box.readFile(c.file);
    const nlohmann::json byDefault = nlohmann::json::parse(file).at(pointer);
    vxtest::LogCapture log;

    if (c.setRefusal != nullptr) {
        std::vector<char> record = defaults;
        if (c.width != 0) {
            memset(record.data() + c.offset, 'A', c.width);
        } else {
            const int32_t value = int32_t(std::stoll(c.bad));
            memcpy(record.data() + c.offset, &value, sizeof(value));
        }
        EXPECT_EQ(vx_param_set(c.group, c.item, record.data(), int(c.size)), -1);
        EXPECT_TRUE(log.contains(c.logger, ERROR_LOG_LEVEL, c.setRefusal));
        EXPECT_EQ(item(), defaults) << "nothing of the refused record is held";
        EXPECT_EQ(m_box.readFile(c.file), file) << "nor written";
    }

    // The file with the value outside, its backup good: the load keeps the default, and
    // neither the file nor the backup ever gets the value.
    unloadAll();
    nlohmann::json bad = nlohmann::json::parse(file);
    bad[pointer] = nlohmann::json::parse(c.bad);
    m_box.writeFile(c.file, bad.dump(2));
    m_box.writeFile(c.backup, file);
    log.clear();
    ASSERT_EQ(vx_param_init(c.group), 0);
    EXPECT_TRUE(log.contains("sys.json_transfer", log4cplus::WARN_LOG_LEVEL, c.loadWarning));
    EXPECT_EQ(field(item()), field(defaults));
    EXPECT_EQ(readJson(c.file).at(pointer), byDefault);
    EXPECT_EQ(readJson(c.backup).at(pointer), byDefault);
}

}  // namespace

#endif
