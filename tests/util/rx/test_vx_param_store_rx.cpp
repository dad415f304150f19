// The receiver's parameter schema over the shared store: the file/backup table of every group,
// the first-boot files per region, its own items' refusals and what reaches the log.
#include "ParamStoreCases.h"
#include "vx_param_def.h"

namespace {

// The receiver's start-up order.
void loadAll()
{
    // Device, codec, version, then factory. ASSERT_EQ leaves only this function when a load fails:
    // the groups after it stay unloaded, while the calling test runs on with the failure recorded.
    for (unsigned group : {0u, 2u, 3u, 1u})
        ASSERT_EQ(vx_param_init(group), 0) << group;
}

// Each value serves twice, as the boot environment's CountryCode and as the folder under
// VX_GOLDEN_DIR. A new country therefore needs its folder first; a run with VX_UPDATE_GOLDEN set
// then fills the four files in it.
INSTANTIATE_TEST_SUITE_P(Countries, FirstBoot, testing::Values("CN", "RU", "XX"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The ranges of every item of the receiver.
const RangeCase kRangeCases[] = {
    {"UserFanModeBeyond32Bits", VX_DEVICE(EM_USER_PARAM_INFO, _vx_param_userinfo),
     "/user_param/fanmode", "2147483648", offsetof(_vx_param_userinfo, fanmode), 0,
     "member fanmode skipped: 2147483648 is outside -2147483648 to 2147483647", nullptr},
    {"UserPasswordNotEnded", VX_DEVICE(EM_USER_PARAM_INFO, _vx_param_userinfo),
     "/user_param/password", "\"" + kLongText + "\"", offsetof(_vx_param_userinfo, password), 16,
     "member password skipped: text of 40 characters, at most 15 fit",
     "user_param.password refused: the text does not end within 16 bytes"},
    {"TransmitterPortAbove65535",
     VX_DEVICE(EM_CONNECT_RELATION_PARAM_INFO, _vx_param_connect_relation),
     "/connect_relation_param/port_0", "65536",
     offsetof(_vx_param_connect_relation, dev) + offsetof(_vx_param_connect_dev, port), 0,
     "member port_0 skipped: 65536 is outside 0 to 65535",
     "connect_relation_param.port_0 65536 refused: outside 0 to 65535"},
    {"TransmitterAddressNotEnded", VX_DEVICE(EM_FACTORY_DEV_PARAM_INFO, _vx_param_devinfo),
     "/dev_info_param/tx_ip", "\"" + kLongText + "\"", offsetof(_vx_param_devinfo, tx_ip), 16,
     "member tx_ip skipped: text of 40 characters, at most 15 fit",
     "dev_info_param.tx_ip refused: the text does not end within 16 bytes"},
    {"LostFrameTimeNotWhole", VX_DEVICE(EM_DEBUG_PARAM_INFO, _vx_param_debuginfo),
     "/debug_param/LostFrame_tm", "250.5", offsetof(_vx_param_debuginfo, LostFrame_tm), 0,
     "member LostFrame_tm skipped: 250.5 is outside", nullptr},
    {"DebugDeviceModelNotEnded", VX_DEVICE(EM_DEBUG_PARAM_INFO, _vx_param_debuginfo),
     "/debug_param/dev_mode", "\"" + kLongText + "\"", offsetof(_vx_param_debuginfo, dev_mode), 32,
     "member dev_mode skipped: text of 40 characters, at most 31 fit",
     "debug_param.dev_mode refused: the text does not end within 32 bytes"},
    {"BindSwitchNegative", VX_DEVICE(EM_DEV_PARAM_BIND_INFO, _vx_param_bindinfo),
     "/dev_bind_param/bind_switch", "-1", offsetof(_vx_param_bindinfo, bind_switch), 0,
     "member bind_switch skipped: -1 is outside 0 to 1",
     "dev_bind_param.bind_switch -1 refused: outside 0 to 1"},
    {"TransModeFarAbove", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/transmode", "99999999999", offsetof(_vx_param_networkinfo, transmode), 0,
     "member transmode skipped: 99999999999 is outside 0 to 1", nullptr},
    {"TransMode2", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/transmode", "2", offsetof(_vx_param_networkinfo, transmode), 0,
     "member transmode skipped: 2 is outside 0 to 1",
     "networkinfo.transmode 2 refused: outside 0 to 1"},
    {"ChannelCountAboveTheSlots", VX_FACTORY(EM_FACTORY_FILE_PARAM, _vx_param_networkinfo),
     "/networkinfo/chnlist/1/chnum", "1000", kChannelList1 + offsetof(_vx_chnlist_info, chnum), 0,
     "member chnum skipped: 1000 is outside 0 to 28",
     "networkinfo.chnlist[1].chnum 1000 refused: outside 0 to 28"},
    {"ServerPortAbove65535", VX_FACTORY(EM_NETADDR_PARAM_INFO, _vx_param_netaddrinfo),
     "/netaddrinfo/serverport/0", "65536", offsetof(_vx_param_netaddrinfo, serverport), 0,
     "member serverport skipped: 65536 is outside 0 to 65535",
     "netaddrinfo.serverport[0] 65536 refused: outside 0 to 65535"},
    {"StreamModeBeyond32Bits", VX_FACTORY(EM_RXINFO_PARAM_INFO, _vx_param_rxinfo),
     "/rxinfo/streammode", "-99999999999", offsetof(_vx_param_rxinfo, streammode), 0,
     "member streammode skipped: -99999999999 is outside -2147483648 to 2147483647", nullptr},
    {"FrameRateAboveTheSource", VX_CODEC, "/avcodec_param/chn0_frame_rate", "61",
     offsetof(_vx_param_venc_chn, frame_rate), 0,
     "member chn0_frame_rate skipped: 61 is outside 1 to 60",
     "avcodec_param.chn0_frame_rate 61 refused: outside 1 to 60"},
    {"LogoVersionNotEnded", VX_VERSION, "/version_param/logo_version", "\"" + kLongText + "\"",
     offsetof(_vx_param_versioninfo, logo_version), 12,
     "member logo_version skipped: text of 40 characters, at most 11 fit",
     "version_param.logo_version refused: the text does not end within 12 bytes"},
};

// A row with a setRefusal runs both halves of the test, the set and the load. A row with null
// there runs the load alone, because its value cannot be put into a 32-bit integer field:
// 2147483648 is one above the largest, and 250.5 is not whole. For a text row the set fills the
// whole field with 'A', so 16 bytes hold no terminator, while the file gets the 40 characters of
// kLongText.
INSTANTIATE_TEST_SUITE_P(Items, ParamRange, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                             return std::string(info.param.name);
                         });

// One pair of calls, a set and a get with the same arguments, that the store must turn down
// because of the record length or the item number.
struct Refusal {
    const char* name;
    unsigned group;
    int item;
    // Passed to both calls. It must stay within the test's 1024-byte buffer; the longest here is
    // 164.
    int length;
    const char* logger;
    // Looked for after the set and before the get, so it is the set's message.
    const char* text;
};

class RxParamRefusal : public ParamStore, public testing::WithParamInterface<Refusal> {};

TEST_P(RxParamRefusal, SetAndGetReportIt)
{
    loadAll();
    const Refusal& r = GetParam();
    // The refused items belong to groups 0 and 1, so these two files are the ones a wrongly
    // accepted set would change. A row for the codec or version group would need its file added
    // here and in the last check.
    std::string before = m_box.readFile(kDeviceFile) + m_box.readFile(kFactoryFile);
    // The fill is the set's input and also the mark for the get: a copied record would overwrite
    // it from the first byte on.
    std::vector<unsigned char> buffer(1024, 0x5A);
    // Begun after loadAll(), so that no line of the start-up can pass for the refusal.
    vxtest::LogCapture log;
    EXPECT_EQ(vx_param_set(r.group, r.item, buffer.data(), r.length), -1);
    EXPECT_FALSE(log.find(r.logger, r.text).empty()) << r.text;
    EXPECT_EQ(vx_param_get(r.group, r.item, buffer.data(), r.length), -1);
    EXPECT_EQ(buffer[0], 0x5A) << "nothing copied";
    EXPECT_EQ(m_box.readFile(kDeviceFile) + m_box.readFile(kFactoryFile), before)
        << "nothing written";
}

// Apart from the last row, the item exists and the length is what is wrong. In the last row the
// item number 14 is refused. Several rows share the text "bad parameter, dev param info!", so the
// logger is what tells the device group's refusal from the factory group's.
INSTANTIATE_TEST_SUITE_P(
    Cases, RxParamRefusal,
    testing::Values(
        // The connect relation's stored fields are 96 bytes; the record is 128.
        Refusal{"ConnectRelationOfItsStoredFields", 0, EM_CONNECT_RELATION_PARAM_INFO, 96, "root",
                "bad parameter, connect relation parameter info!"},
        Refusal{"BindItemOfTheTransmittersSize", 0, EM_DEV_PARAM_BIND_INFO, 164, "root",
                "bad parameter, dev rx_bind_param info!"},
        Refusal{"DebugItemOfTheTransmittersSize", 0, EM_DEBUG_PARAM_INFO, 44, "root",
                "bad parameter, debug param info!"},
        Refusal{"DeviceInfoOfTheTransmittersSize", 0, EM_FACTORY_DEV_PARAM_INFO, 97, "root",
                "bad parameter, dev param info!"},
        Refusal{"NetworkAddressesWithRtspPort", 1, EM_NETADDR_PARAM_INFO, 84, "sys.factory_param",
                "bad parameter, dev param info!"},
        Refusal{"ReceiveInfoOfTheTransmittersSize", 1, EM_RXINFO_PARAM_INFO, 56,
                "sys.factory_param", "bad parameter, dev param info!"},
        Refusal{"UnknownDeviceItem", 0, 14, 24, "root", "device_param type no exist"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A set compares before it writes: the same record leaves the file alone, a changed one reaches
// the file and its backup.
TEST_F(ParamStore, BindItemWithTheStoredBytesWritesNothing)
{
    loadAll();
    // The inode is compared instead of the text, because a file written anew with the same values
    // would have the same text.
    ino_t file = inodeOf(kDeviceFile);
    _vx_param_bindinfo bind = get<_vx_param_bindinfo>(0, EM_DEV_PARAM_BIND_INFO);
    EXPECT_EQ(vx_param_set(0, EM_DEV_PARAM_BIND_INFO, &bind, sizeof(bind)), 0);
    EXPECT_EQ(inodeOf(kDeviceFile), file);

    // 1 is the upper end of the range 0 to 1 that the store accepts for this switch; a 2 would be
    // refused and nothing written.
    bind.bind_switch = 1;
    strcpy(bind.tx_mac_24g, "A1B2C3D4E5F6");
    ASSERT_EQ(vx_param_set(0, EM_DEV_PARAM_BIND_INFO, &bind, sizeof(bind)), 0);
    nlohmann::json doc = readJson(kDeviceFile);
    EXPECT_EQ(doc["dev_bind_param"]["bind_switch"], 1);
    EXPECT_EQ(doc["dev_bind_param"]["tx_mac_24g"], "A1B2C3D4E5F6");
    // The set itself brings the backup up to date, byte for byte, without waiting for the next
    // load.
    EXPECT_EQ(m_box.readFile(kDeviceBackup), m_box.readFile(kDeviceFile));
}

// The factory tools may change the factory file at any time; the device file is the program's.
TEST_F(ParamStore, OnlyTheFactoryFileIsReadAgainAtEachGet)
{
    loadAll();
    nlohmann::json factory = readJson(kFactoryFile);
    // The new value has to lie within the item's range of 0 to 1, since a load replaces a value
    // outside it by the default. The other members go back as they were read.
    factory["networkinfo"]["transmode"] = 1;
    // Written straight into the box, past the store, while the group stays loaded.
    m_box.writeFile(kFactoryFile, factory.dump(2));
    EXPECT_EQ(get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM).transmode, 1);

    nlohmann::json device = readJson(kDeviceFile);
    device["debug_param"]["LostFrame_tm"] = 999;
    m_box.writeFile(kDeviceFile, device.dump(2));
    // 250 is the value held since the load; 999 here would mean that the get had read the file
    // again.
    EXPECT_EQ(get<_vx_param_debuginfo>(0, EM_DEBUG_PARAM_INFO).LostFrame_tm, 250);
}

TEST_F(ParamStore, ReceiverDefaults)
{
    loadAll();
    _vx_param_networkinfo network = get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM);
    EXPECT_EQ(network.wifimode, 0);
    EXPECT_STREQ(network.local_ip, "192.168.219.20");
    EXPECT_STREQ(get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO).tx_ip, "192.168.219.10");
    _vx_param_connect_relation relation =
        get<_vx_param_connect_relation>(0, EM_CONNECT_RELATION_PARAM_INFO);
    EXPECT_EQ(relation.maxconnectcount, 1);
    EXPECT_STREQ(relation.dev.ip, "192.168.9.2");
    EXPECT_EQ(get<_vx_param_rxinfo>(1, EM_RXINFO_PARAM_INFO).streammode, 0);
    EXPECT_STREQ(get<_vx_param_versioninfo>(3, EM_VERSION_PARAM_INFO).logo_version, "v1.0.0.0");
    // The members of a transmitter are numbered from 0, as in port_0, so a devmode_1 would belong
    // to a second one. This matches the maxconnectcount of 1 above.
    EXPECT_FALSE(readJson(kDeviceFile)["connect_relation_param"].contains("devmode_1"))
        << "one connected transmitter";
}

TEST_F(ParamStore, RussianRegionListsKeepTheirFixedSlots)
{
    // Has to come before loadAll(), because the region's lists are chosen while the groups load.
    setBootEnv({{"CountryCode", "RU"}});
    loadAll();
    nlohmann::json list = readJson(kFactoryFile)["networkinfo"]["chnlist"][1]["chnlist1"];
    // The comparison includes the length: four channels and eight zeros make the twelve slots. A
    // list cut down to its four used channels would fail.
    EXPECT_EQ(list, nlohmann::json({36, 44, 149, 157, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_STREQ(get<_vx_param_networkinfo>(1, EM_FACTORY_FILE_PARAM).ssid_pre, "QRT_GROUP");
}

// The serial number takes the serial code's 11 characters alone: the line end that
// fw_printenv prints after them is not part of it.
TEST_F(ParamStore, SerialNumberFromTheBootEnvironmentOnAFirstStart)
{
    setBootEnv({{"sncode", "RX2406A7B9C"}, {"pclogo", "3"}, {"fan", "0"}});
    loadAll();
    EXPECT_STREQ(get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO).sn, "RX2406A7B9C");
    _vx_param_userinfo user = get<_vx_param_userinfo>(0, EM_USER_PARAM_INFO);
    EXPECT_EQ(user.logotype, 3);
    EXPECT_EQ(user.fanmode, 0);

    // Without this the second loadAll() would find the groups loaded and keep the serial number in
    // memory.
    unloadAll();
    // Both have to go. If the backup stayed, the load would restore the device file from it, and
    // the old serial number with it.
    for (const char* file : {kDeviceFile, kDeviceBackup})
        unlink(m_box.path(file).c_str());
    setBootEnv({});
    loadAll();
    EXPECT_STREQ(get<_vx_param_devinfo>(0, EM_FACTORY_DEV_PARAM_INFO).sn,
                 VX_DEVICE_PARAM_DEFAULT_SN)
        << "without a serial code the placeholder stays";
}

TEST_F(ParamStore, StartUpLogShowsNoSecret)
{
    setBootEnv({{"CountryCode", "CN"}, {"sncode", "ABCDEFGHIJK"}});
    // Begun before loadAll(), so that the lines of the load are searched as well as those of the
    // print calls.
    vxtest::LogCapture log;
    loadAll();
    vx_device_param_print();
    vx_factory_param_print();
    vx_version_param_print();

    // These two lines show that the capture holds the printed parameters; with an empty log the
    // search for secrets would pass without proving anything. The second also shows that the
    // code's member is printed, with stars in place of its text.
    ASSERT_FALSE(log.find("root", "tx_ip: 192.168.219.10").empty());
    ASSERT_FALSE(log.find("root", "encrypt_code: ******").empty());
    // Has to run while the groups are loaded, as it fetches the secrets to look for from the
    // store.
    expectNoSecretIn(log);
}

}  // namespace
