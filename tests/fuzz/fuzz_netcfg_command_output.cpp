// The output of the board's commands as the Wi-Fi library's interface utilities read it: the
// first line of a command (into the readers' buffers), the channel line of "iw dev IF info",
// iw's station dump searched for a station's signal, and the "ssid" and "wpa_passphrase" lines
// of a hostapd file that someone edited by hand, scanned into the fields of an SSID record, and
// the two line checks of the radios' start-up ("ifconfig -a | grep IF", "iw IF info | grep
// type"). The input is the output of each; the seeds are what the box's stand-ins print.
#include "FuzzTarget.h"
#include "vx_exec.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_utils.h"

#include <string.h>

#include <string>

namespace {

const char* const kStations[] = {"02:00:00:00:02:00", "02:00:00:00:03:00", "02:00:00:00:04:00"};

std::string boxOutput(const std::vector<std::string>& argv)
{
    std::string output;
    vxfuzz::require(vx_exec_capture(argv, &output) >= 0, "the stand-in runs");
    return output;
}

// The radio of the box as the simulated driver keeps it (bin/.radio).
void radio(const std::string& iface, const std::string& figures)
{
    const vxtest::BoxRoot& box = vxfuzz::box();
    size_t start = 0;
    while (start < figures.size()) {
        const size_t end = figures.find(';', start);
        const std::string pair = figures.substr(start, end - start);
        const size_t blank = pair.find(' ');
        box.writeFile("/sim/radio/" + iface + "/" + pair.substr(0, blank),
                      pair.substr(blank + 1) + "\n");
        start = end == std::string::npos ? figures.size() : end + 1;
    }
}

// The first line of a text that holds the key, as "grep KEY" passes it on.
std::string grepFirst(const std::string& text, const char* key)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.find(key) != std::string::npos)
            return line;
        start = end;
    }
    return "";
}

// One field of the SSID record from the first line holding the key, as the readers take it.
void scanField(const std::string& text, const char* key, size_t max)
{
    char line[256];
    if (vx_netcfg_first_line(grepFirst(text, key), line, sizeof(line)) != 0)
        return;
    vxfuzz::require(memchr(line, '\0', sizeof(line)) != nullptr, "a line within its buffer");
    std::string value;
    if (vx_netcfg_conf_value(line, max, &value))
        vxfuzz::require(!value.empty() && value.size() <= max, "a value within its field");
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    radio("wlan0",
          "type AP;addr 02:00:00:00:00:00;ifindex 2;wdev 0x1;wiphy 0;ssid VXN_A;"
          "channel 6;width ht20");
    radio("wlan1",
          "type monitor;addr 02:00:00:00:01:00;ifindex 3;wdev 0x100000001;wiphy 1;"
          "channel 149;width ht40+");
    seeds.add("info-ap", boxOutput({"iw", "dev", "wlan0", "info"}));
    seeds.add("info-monitor", boxOutput({"iw", "dev", "wlan1", "info"}));
    vxfuzz::box().writeFile(
        "/sim/radio/wlan0/stations",
        std::string(kStations[0]) + " -30\n" + kStations[1] + " -47\n" + kStations[2] + " -61\n");
    seeds.add("station-dump", boxOutput({"iw", "dev", "wlan0", "station", "dump"}));
    seeds.add("ifconfig-all", boxOutput({"ifconfig", "-a"}));
    for (const char* conf : {"hostapd_wlan0.conf", "hostapd_wlan1.conf"})
        seeds.add(conf, vxtest::readHostFile(std::string(VX_NETCFG_DATA "/") + conf));
    for (const char* word : {"Station ", "\tsignal:  \t", " dBm\n", "channel ",
                             "ssid=", "wpa_passphrase=", "=", "\n", kStations[1]})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The first line, into a buffer as small as the process check's and as the channel's.
    for (int buflen : {1, 32, 256}) {
        char line[256];
        const int got = vx_netcfg_first_line(text, line, buflen);
        vxfuzz::require(got == 0 || got == -1, "0 with a line, -1 without");
        vxfuzz::require(memchr(line, '\0', size_t(buflen)) != nullptr, "a line within its buffer");
        uint32_t channel = 0;
        vx_netcfg_channel_of_line(line, &channel);
    }

    for (const char* mac : kStations) {
        const int signal = vx_netcfg_station_signal(text, mac, 17);
        vxfuzz::require(signal <= 0, "a signal in negative dBm, or 0");
    }
    vx_netcfg_station_signal(text, kStations[0], 64);

    // The line checks: the text on the first line only.
    for (const char* key : {"wlan1", "AP", "monitor"}) {
        const bool holds = vx_netcfg_first_line_holds(text, key);
        vxfuzz::require(!holds || text.substr(0, text.find('\n')).find(key) != std::string::npos,
                        "the key is on the first line");
    }

    scanField(text, "wpa_passphrase", sizeof(vx_netcfg_ssid_rec_t::passphrase));
    scanField(text, "ssid", sizeof(vx_netcfg_ssid_rec_t::ssid) - 1);
    return 0;
}
