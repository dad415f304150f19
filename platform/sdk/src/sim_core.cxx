// Call log, failure injection, picture layout and delivery along the bindings.
#include "sim_core.h"
#include "ss_sim.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace sssim {
namespace {

// A planned failure: calls of that name first use up skip successes, then return code until times
// is used up.
struct Injection {
    std::string name;
    int32_t code;
    unsigned skip;
    unsigned times;
};

// The log keeps the latest calls only, so that a long simulation run does not grow without end.
constexpr size_t kMaxLoggedCalls = 100000;

struct CallLog {
    std::mutex lock;
    std::deque<std::string> lines;
    std::list<Injection> injections;
};

CallLog& call_log()
{
    static CallLog& log = *new CallLog;  // never destroyed: unit threads may outlive main()
    return log;
}

}  // namespace

namespace {

// Logs the call and looks up its failure under one lock, so calls from several threads each use up
// an injection exactly once.
int32_t record(const char* name, const char* arguments)
{
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.lines.push_back(std::string(name) + "(" + arguments + ")");
    if (log.lines.size() > kMaxLoggedCalls)
        log.lines.pop_front();
    for (auto it = log.injections.begin(); it != log.injections.end(); ++it) {
        if (it->name != name)
            continue;
        // Only the first injection of a name counts at each call; a later one for the same name
        // waits until this one is used up. With skip 2 and times 1, calls one and two succeed, the
        // third fails and the fourth succeeds.
        if (it->skip > 0) {
            --it->skip;
            return 0;
        }
        // Copied first because erasing the entry destroys it.
        int32_t code = it->code;
        if (--it->times == 0)
            log.injections.erase(it);
        return code;
    }
    return 0;
}

}  // namespace

int32_t enter(const char* name, const char* format, ...)
{
    // Longer argument texts are cut to 255 characters; the call is logged all the same.
    char arguments[256];
    va_list args;
    va_start(args, format);
    vsnprintf(arguments, sizeof(arguments), format, args);
    va_end(args);
    return record(name, arguments);
}

int32_t enter(const char* name)
{
    return record(name, "");
}

void clear_injections_and_log()
{
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.lines.clear();
    log.injections.clear();
}

// Returns a copy, so the caller can read it while other threads go on logging.
std::vector<std::string> calls()
{
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    return std::vector<std::string>(log.lines.begin(), log.lines.end());
}

// Leaves the pending injections in place, unlike clear_injections_and_log().
void clear_calls()
{
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.lines.clear();
}

void fail(const std::string& name, int32_t code, unsigned skip, unsigned times)
{
    // An entry with times 0 would wrap around when record() counts it down, and go on failing
    // almost without end.
    if (times == 0)
        return;
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.injections.push_back(Injection{name, code, skip, times});
}

// The units go down before the bindings and pools they work with. The log is cleared last, so
// nothing logged during the shutdowns remains.
void reset()
{
    vi_shutdown();
    vdec_shutdown();
    vpss_shutdown();
    venc_shutdown();
    ai_shutdown();
    aenc_shutdown();
    adec_shutdown();
    ao_shutdown();
    vo_shutdown();
    rgn_shutdown();
    hdmi_shutdown();
    sys_shutdown();
    vb_shutdown();
    clear_injections_and_log();
}

// On Linux this is the clock behind steady_clock, so its values can serve as due times for
// PacedThread::sleep_until().
uint64_t monotonic_us()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

std::string sim_file(const std::string& name)
{
    const char* root = std::getenv("VX_ROOT");
    return root == nullptr ? std::string() : std::string(root) + "/sim/" + name;
}

void publish_sim_file(const std::string& name, const std::string& text)
{
    std::string path = sim_file(name);
    if (path.empty())
        return;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step. If it cannot be opened, the old figures stay.
    std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    std::rename(temporary.c_str(), path.c_str());
}

// Takes the values by copy because nth_element reorders them. For four values and 50 percent the
// index is 3 * 50 / 100 = 1, the second smallest.
uint64_t percentile(std::vector<uint64_t> values, size_t percent)
{
    if (values.empty())
        return 0;
    size_t index = (values.size() - 1) * percent / 100;
    std::nth_element(values.begin(), values.begin() + long(index), values.end());
    return values[index];
}

void join_all(std::vector<std::thread>& threads)
{
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
}

bool is_422(int32_t format)
{
    return format == SS_PIXEL_FORMAT_YUV_SP_422 || format == SS_PIXEL_FORMAT_YVU_SP_422;
}

bool known_format(int32_t format)
{
    return is_422(format) || format == SS_PIXEL_FORMAT_YUV_SP_420 ||
           format == SS_PIXEL_FORMAT_YVU_SP_420;
}

static uint32_t luma_stride(uint32_t width)
{
    // Rounds up to a multiple of 16: 1920 stays 1920, 1930 becomes 1936.
    return (width + 15u) & ~15u;
}

static uint32_t chroma_rows(uint32_t height, int32_t format)
{
    // 4:2:0 has one chroma row for two luma rows, rounded up for odd heights: 5 rows need 3.
    return is_422(format) ? height : (height + 1) / 2;
}

uint64_t picture_bytes(uint32_t width, uint32_t height, int32_t format)
{
    if (!known_format(format))
        return 0;
    uint64_t stride = luma_stride(width);
    // The interleaved chroma rows are as long as the luma rows: 1920x1080 in 4:2:0 takes 2073600 +
    // 1036800 = 3110400 bytes.
    return stride * height + stride * chroma_rows(height, format);
}

void LentPictures::lend(const PictureRef& picture)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lent[picture->info.frame.virt_addr[0]] = picture;
}

bool LentPictures::give_back(const ss_video_frame_info& frame)
{
    PictureRef picture;  // released after the lock
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the luma address identifies the picture; the other fields of the frame are not
    // compared. Giving the same picture back twice returns false the second time.
    auto it = m_lent.find(frame.frame.virt_addr[0]);
    if (it == m_lent.end())
        return false;
    picture = std::move(it->second);
    m_lent.erase(it);
    return true;
}

// Swapping the map out keeps the lock short; the references go when the local map is destroyed,
// after the guard.
void LentPictures::clear()
{
    std::map<const uint8_t*, PictureRef> lent;  // released after the lock
    std::lock_guard<std::mutex> guard(m_lock);
    lent.swap(m_lent);
}

}  // namespace sssim
