#include "vx_netcfg_shell.h"

#include "TimeMs.h"
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_path.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char* const kLogger = "system.netcfg";
const size_t kLineReadLimit = 4096;
const int32_t kFigureLimit = 1000000;

}  // namespace

std::string vx_netcfg_driver_file(const char* iface, const char* name)
{
    const char* driver =
        strcmp(iface, "wlan2") == 0 ? "/proc/net/rtl88x2cu_detect_5G/" : "/proc/net/rtl88x2cu_5G/";
    return vx_path(std::string(driver) + iface + "/" + name);
}

bool vx_netcfg_read_output(const std::string& command, size_t limit, std::string* text)
{
    text->clear();
    if (vx_shell_run(command.c_str(), text) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "popen error!!!");
        text->clear();
        return false;
    }
    if (text->size() > limit)
        text->resize(limit);
    return true;
}

bool vx_netcfg_read_line(const std::string& command, std::string* line)
{
    std::string text;
    if (!vx_netcfg_read_output(command, kLineReadLimit, &text) || text.empty())
        return false;
    *line = text.substr(0, text.find('\n'));
    return true;
}

int32_t vx_netcfg_decimal(const char* text)
{
    const long long value = strtoll(text, nullptr, 10);
    return int32_t(std::max<long long>(-kFigureLimit, std::min<long long>(value, kFigureLimit)));
}

bool vx_netcfg_wait_ms(int64_t ms, const std::function<bool()>& keep_waiting)
{
    const int64_t until = GetMonoTimeMs() + ms;
    while (GetMonoTimeMs() < until) {
        if (!keep_waiting())
            return false;
        usleep(10 * 1000);
    }
    return true;
}

void vx_netcfg_sleep_ms(int64_t ms)
{
    vx_netcfg_wait_ms(ms, [] { return true; });
}
