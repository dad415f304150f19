#include "vx_param.h"

#include "vx_log.h"

#include <mutex>

// The groups are not stored yet: loading only keeps track of which groups were asked for, and
// no item can be read.
namespace {
const char* const kLogger = "sys.param";
const unsigned kGroupCount = 4;
std::mutex g_mutex;
bool g_loaded[kGroupCount];
}  // namespace

int vx_param_init(unsigned group)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "enter param init");
    if (group >= kGroupCount) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "param data type error\n");
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_loaded[group])
        VX_LOG(kLogger, VX_LOG_WARN, "already init!");
    g_loaded[group] = true;
    return 0;
}

int vx_param_get(unsigned group, int item, void* buffer, int length)
{
    (void)item;
    (void)length;
    if (buffer == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    if (group >= kGroupCount) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "no find get param file type error\n");
        return -1;
    }
    return -1;
}
