// One of the four parameter files (the group VX_FUZZ_PARAM_GROUP) of the schema the harness is
// linked with, the transmitter's or the receiver's, as the box finds it: loaded at start from a
// hostile working file and read item by item; the same text copied to the backup by
// vx_param_backup; the next start loading it from the backup; and the text copied back by the
// group's restore.
#include "BootEnv.h"
#include "FuzzTarget.h"
#include "vx_codec_param.h"
#include "vx_device_param.h"
#include "vx_factory_param.h"
#include "vx_param.h"
#include "vx_param_def.h"
#include "vx_path.h"
#include "vx_version_param.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Item {
    int id;
    int size;
};

struct Group {
    const char* file;
    const char* backup;
    int (*uninit)(void);
    int (*restore)(void);
    std::vector<Item> items;
};

const Group kGroups[VX_PARAM_GROUP_COUNT] = {
    {"/tmp/cfgfs/param/DeviceParam.json",
     "/tmp/firmware/param_bak/DeviceParam_bak.json",
     vx_device_param_uninit,
     vx_device_param_restore,
     {{EM_USER_PARAM_INFO, sizeof(_vx_param_userinfo)},
      {EM_CONNECT_RELATION_PARAM_INFO, sizeof(_vx_param_connect_relation)},
      {EM_FACTORY_DEV_PARAM_INFO, sizeof(_vx_param_devinfo)},
      {EM_DEBUG_PARAM_INFO, sizeof(_vx_param_debuginfo)},
      {EM_DEV_PARAM_BIND_INFO, sizeof(_vx_param_bindinfo)}}},
    {"/tmp/cfgfs/param/FactoryParam.json",
     "/tmp/firmware/param_bak/FactoryParam_bak.json",
     vx_factory_param_uninit,
     vx_factory_param_restore,
     {{EM_FACTORY_FILE_PARAM, sizeof(_vx_param_networkinfo)},
      {EM_NETADDR_PARAM_INFO, sizeof(_vx_param_netaddrinfo)},
      {EM_RXINFO_PARAM_INFO, sizeof(_vx_param_rxinfo)}}},
    {"/tmp/cfgfs/param/CodecParam.json",
     "/tmp/firmware/param_bak/CodecParam_bak.json",
     vx_codec_param_uninit,
     vx_codec_param_restore,
     {{EM_AVCODEC_PARAM_INFO, sizeof(_vx_param_avcodecinfo)}}},
    {"/tmp/cfgfs/param/VersionParam.json",
     "/tmp/firmware/param_bak/VersionParam_bak.json",
     vx_version_param_uninit,
     vx_version_param_restore,
     {{EM_VERSION_PARAM_INFO, sizeof(_vx_param_versioninfo)}}},
};

const unsigned kGroup = VX_FUZZ_PARAM_GROUP;
const Group& g = kGroups[kGroup];

// Empties the working and the backup folder: whatever the store left there (temporary files,
// copies of broken files) never reaches the next input.
void removeFiles()
{
    for (const char* folder : {"/tmp/cfgfs/param", "/tmp/firmware/param_bak"}) {
        std::filesystem::remove_all(vx_path(folder));
        std::filesystem::create_directories(vx_path(folder));
    }
}

void getEveryItem()
{
    for (const Item& item : g.items) {
        std::vector<unsigned char> record(static_cast<size_t>(item.size));
        vx_param_get(kGroup, item.id, record.data(), item.size);
    }
}

// The files a box writes at its first start with this boot environment.
std::string firstBootFile(const std::map<std::string, std::string>& environment)
{
    if (!vxtest::setBootEnv(environment))
        throw std::runtime_error("cannot set the boot environment");
    g.uninit();
    removeFiles();
    if (vx_param_init(kGroup) != 0)
        throw std::runtime_error(std::string("cannot load ") + g.file);
    g.uninit();
    return vxfuzz::box().readFile(g.file);
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    vx_param_register_groups();
    for (const char* country : {"CN", "RU", "JP", "XX", ""}) {
        std::map<std::string, std::string> environment = {
            {"sncode", "SN2406A7B9C"}, {"pclogo", "2"}, {"fan", "1"}};
        if (*country != '\0')
            environment["CountryCode"] = country;
        std::string file = firstBootFile(environment);
        seeds.add(std::string("first-boot-") + (*country != '\0' ? country : "none"), file);
        seeds.jsonWords(file);
    }
}

void vx_fuzz_prepare()
{
    vx_param_register_groups();
    // Without fw_printenv every boot-environment variable reads as unset, and no input starts
    // a program.
    unlink(vx_path("/bin/fw_printenv").c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vxtest::BoxRoot& box = vxfuzz::box();
    g.uninit();
    removeFiles();

    box.writeFile(g.file, text);
    vx_param_init(kGroup);
    getEveryItem();

    // Another writer (the factory tools) puts the text back; the factory group reads its file
    // again at each get.
    box.writeFile(g.file, text);
    getEveryItem();
    vx_param_backup(kGroup);

    // The next start finds no working file and loads the backup.
    g.uninit();
    unlink(vx_path(g.file).c_str());
    box.writeFile(g.backup, text);
    vx_param_init(kGroup);
    getEveryItem();

    box.writeFile(g.backup, text);
    g.restore();
    g.uninit();
    return 0;
}
