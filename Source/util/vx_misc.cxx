/*
 * Wraps shell commands, text conversions, whole-buffer I/O and physical register access in small
 * functions that report trouble through return values and the log. System figures come from a
 * command's first output line, converted to a number; process, ARP and environment lookups search
 * the text in C++ instead. Register and GPIO calls pass through one mapper that shares counted
 * mappings of "/dev/mem" pages. One mutex guards the mapping table and the descriptor: public
 * entry points take it, and helpers ending in "Locked" expect it to be held already.
 */
#include "vx_misc.h"

#include "vx_exec.h"
#include "vx_log.h"
#include "vx_path.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

namespace {

const char* const kLogger = "util.misc";

// ---- command lines and queries ----

// A host path as one word of a shell command line.
std::string shellQuoted(const std::string& text)
{
    // Everything between single quotes is literal to the shell except a single quote itself, so
    // each one closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The decimal number at the start of a text: leading blanks and a sign allowed, conversion
// stops at the first non-digit, 0 when there is no number.
long long decimalValue(const char* text)
{
    // A number too large for long long comes back as the nearest limit, so callers that narrow the
    // result must clamp it themselves.
    return std::strtoll(text, nullptr, 10);
}

// Runs a query command line. 1 with the first line of its output (without the line end) in
// *line, 0 when it printed nothing, -1 when it could not be run.
int queryFirstLine(const std::string& command, std::string* line)
{
    std::string output;
    // Only a failure to run the shell is negative here. A command that runs but exits with an
    // error is judged by its output alone, so a pipeline that finds nothing ends up as 0.
    if (vx_shell_run(command.c_str(), &output) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "popen error!!!");
        return -1;
    }
    // A lone line end is not empty output: it returns 1 with an empty line, which decimalValue()
    // then reads as 0. Output without a line end is taken whole.
    if (output.empty())
        return 0;
    *line = output.substr(0, output.find('\n'));
    return 1;
}

// Runs a query that prints a figure in KiB on its first line: the figure, or -1 when it could
// not be run or printed nothing (noLineText is logged then).
long long queryKib(const std::string& command, const char* noLineText)
{
    std::string line;
    int got = queryFirstLine(command, &line);
    // The -1 case was already logged by queryFirstLine(), so only the silent case is logged here.
    if (got == 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "%s", noLineText);
    return got > 0 ? decimalValue(line.c_str()) : -1;
}

// ---- physical memory ----

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kGpioBase = 0x11090000;
// Distance between the register pages of two neighbouring groups: group 2 starts at 0x11090000 + 2
// * 0x1000 = 0x11092000.
constexpr uint32_t kGpioGroupSize = 0x1000;
// Offset of the direction register in a group's page. It lies just above the data addresses, which
// are the pin mask times 4 and so end at 0xff * 4 = 0x3fc.
constexpr uint32_t kGpioDirection = 0x400;
constexpr int kGpioGroups = 15;

// One mapping of whole pages of "/dev/mem", shared by every memmap() inside it.
struct MappedPages {
    uint32_t start;  // physical address of the first page
    unsigned char* map;
    size_t length;  // whole pages
    // Counts the memmap() calls not yet released. An entry stays in the table only while this is
    // above zero.
    uint32_t references;
};

// The mapped pages and the one "/dev/mem" descriptor, opened on first use and kept open.
std::mutex g_mapLock;
// Entries may move when the vector grows or shrinks, but the pointers handed out stay valid
// because they point into the mappings, not into the vector.
std::vector<MappedPages> g_mappings;
int g_memFd = -1;

// Whether the pages exist behind the descriptor. The board's /dev/mem is a device; a plain
// file standing in for it holds only its own length, and pages past its end would fault on
// access instead of failing here.
bool pagesExist(uint32_t start, size_t length)
{
    struct stat info;
    if (fstat(g_memFd, &info) != 0)
        return false;
    // The sum is formed in 64 bits so that pages at the top of the 32-bit range cannot wrap to a
    // small end. With a plain file of 8192 bytes, one page at 4096 passes and one at 8192 does
    // not.
    return !S_ISREG(info.st_mode) || static_cast<unsigned long long>(start) + length <=
                                         static_cast<unsigned long long>(info.st_size);
}

// Needs g_mapLock held. It first looks for a mapping that covers the whole request and creates a
// new one only when none does, so each successful call must be matched by one release.
void* memmapLocked(uint32_t address, uint32_t size)
{
    // A zero size must stop here: with a zero offset, the length calculation below would subtract
    // 1 from 0.
    if (size == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "memmap():size can't be zero!\n");
        return nullptr;
    }
    // Exclusive end in 64 bits: address 0xfffff000 with size 0x1000 ends at 0x100000000, where 32
    // bits would give 0 and seem to fit any mapping that starts low enough.
    const unsigned long long end = static_cast<unsigned long long>(address) + size;
    for (MappedPages& pages : g_mappings) {
        if (address >= pages.start &&
            end <= pages.start + static_cast<unsigned long long>(pages.length)) {
            ++pages.references;
            return pages.map + (address - pages.start);
        }
    }

    if (g_memFd < 0) {
        // A failed open leaves the descriptor negative, so the next call tries again. O_CLOEXEC
        // keeps physical memory access out of the programs this process starts.
        g_memFd = open(vx_path("/dev/mem").c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
        if (g_memFd < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "memmap():open %s error!\n", "/dev/mem");
            return nullptr;
        }
    }
    // mmap() accepts page-aligned file offsets only, so the request is widened down to its page
    // start and the remainder is added back to the returned pointer.
    const uint32_t offset = address % kPageSize;
    const uint32_t start = address - offset;
    // Rounds offset plus size up to whole pages. Offset 0x400 and size 128 give (1151 & ~4095) +
    // 4096 = 4096; offset 4000 and size 200 cross a page end and give 4096 + 4096 = 8192.
    const size_t length =
        ((static_cast<size_t>(size) + offset - 1) & ~static_cast<size_t>(kPageSize - 1)) +
        kPageSize;
    void* map = MAP_FAILED;
    if (pagesExist(start, length))
        map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, g_memFd,
                   static_cast<off_t>(start));
    if (map == MAP_FAILED) {
        VX_LOG(kLogger, VX_LOG_ERROR, "memmap():mmap @ 0x%x error!\n", start);
        return nullptr;
    }
    // Without a table entry the mapping could never be found for release, so it is undone when the
    // entry cannot be stored.
    try {
        g_mappings.push_back({start, static_cast<unsigned char*>(map), length, 1});
    } catch (const std::bad_alloc&) {
        munmap(map, length);
        VX_LOG(kLogger, VX_LOG_ERROR, "memmap():malloc new node failed!\n");
        return nullptr;
    }
    return static_cast<unsigned char*>(map) + offset;
}

// Needs g_mapLock held. The pointer is matched by range, so an address anywhere inside a mapping
// releases one reference to it, not just the exact one memmap() returned.
int memunmapLocked(void* pointer)
{
    if (g_mappings.empty()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "memunmap(): address have not been mmaped!\n");
        return -1;
    }
    const unsigned char* target = static_cast<const unsigned char*>(pointer);
    for (auto pages = g_mappings.begin(); pages != g_mappings.end(); ++pages) {
        if (target < pages->map || target >= pages->map + pages->length)
            continue;
        // Other holders of the same pages keep them mapped; the last release unmaps them. Erasing
        // invalidates the iterator, which is why the function returns straight after.
        if (--pages->references == 0) {
            if (munmap(pages->map, pages->length) != 0)
                VX_LOG(kLogger, VX_LOG_ERROR, "memunmap(): munmap failed!\n");
            g_mappings.erase(pages);
        }
        return 0;
    }
    return -1;
}

// One register access: maps its page, reads or writes, unmaps, and logs one warning line.
bool readRegisterLocked(uint32_t address, uint32_t* value)
{
    // When the page is already mapped by someone else, this only raises and lowers its count;
    // otherwise the page is mapped for this one access. The volatile access keeps the compiler
    // from dropping or merging it.
    void* reg = memmapLocked(address, 128);
    if (reg == nullptr)
        return false;
    *value = *static_cast<volatile uint32_t*>(reg);
    memunmapLocked(reg);
    VX_LOG(kLogger, VX_LOG_WARN, "regaddr:%#x, val:%#x", address, *value);
    return true;
}

bool writeRegisterLocked(uint32_t address, uint32_t value)
{
    // Logged before the mapping is tried, so the line appears even for a write that then fails; a
    // read is logged only once it has its value.
    VX_LOG(kLogger, VX_LOG_WARN, "regaddr:%#x, val:%#x", address, value);
    void* reg = memmapLocked(address, 128);
    if (reg == nullptr)
        return false;
    *static_cast<volatile uint32_t*>(reg) = value;
    memunmapLocked(reg);
    return true;
}

// One access to the registers of a GPIO group: access(page, pins) runs under the mapper's lock,
// so that a read-modify-write of the direction register is not interleaved with another
// thread's. -1 (logged) for a bad group or mask.
template <typename Access>
int gpioAccess(int group, int mask, Access access)
{
    // The checks come before the casts to unsigned, which would turn a negative group or mask into
    // a huge offset.
    if (group < 0 || group >= kGpioGroups || mask < 0 || mask > 0xff) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
        return -1;
    }
    const uint32_t page = kGpioBase + static_cast<uint32_t>(group) * kGpioGroupSize;
    // std::mutex is not recursive, so the access function must use the Locked helpers; calling
    // vx_get_reg() or memmap() from it would deadlock.
    std::lock_guard<std::mutex> lock(g_mapLock);
    return access(page, static_cast<uint32_t>(mask));
}

// ---- Base64 ----

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c)
{
    // strchr() also finds the terminating NUL, which would give the value 64, so NUL is excluded
    // first. The position in the alphabet is the value: 'A' is 0, 'a' is 26, '0' is 52 and '/' is
    // 63.
    const char* at = c == '\0' ? nullptr : std::strchr(kBase64Alphabet, c);
    return at ? static_cast<int>(at - kBase64Alphabet) : -1;
}

}  // namespace

int vx_system_cmd(const char* command, unsigned char wait)
{
    if (command == nullptr)
        return -1;
    pid_t pid = vx_spawn({"/bin/sh", "-c", command});
    if (pid < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cannot start the shell for: %s", command);
        return -1;
    }
    if (!wait) {
        // The child still has to be waited for once it ends, or it would remain as a zombie; its
        // exit status never reaches the caller.
        vx_reap_later(pid);
        return 0;
    }
    int status = 0;
    if (vx_wait_status(pid, &status) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "wait pid:%d fail", pid);
        return -1;
    }
    // The exit code is meaningful only after WIFEXITED, so a child ended by a signal counts as
    // failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int vx_shell_run(const char* command, std::string* output)
{
    if (command == nullptr)
        return -1;
    return vx_run({"/bin/sh", "-c", command}, output);
}

void vx_sync(void)
{
    // Waits for the command to finish, but its result is dropped: callers are not told when it
    // fails.
    vx_system_cmd("sync", 1);
}

int vx_env_param_get(const char* prefix, char* value, size_t size)
{
    if (prefix == nullptr || *prefix == '\0' || value == nullptr || size == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error");
        return -1;
    }
    std::string env;
    int status = vx_run({"fw_printenv"}, &env);
    if (status < 0) {
        // errno must still be the one vx_run() left, so no other call may be placed between the
        // two.
        if (errno == ENOENT)
            VX_LOG(kLogger, VX_LOG_ERROR, "fw_printenv not found");
        else
            VX_LOG(kLogger, VX_LOG_ERROR, "vfork failure!!!!");
        return -1;
    }
    // A non-negative status only means the program ran. A failed run is told apart from a missing
    // variable, -1 against -2, so callers can treat an unset variable separately.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "fw_printenv failed, status %#x", status);
        return -1;
    }
    return vx_env_param_find(env, prefix, value, size);
}

int vx_env_param_find(const std::string& printed, const char* prefix, char* value, size_t size)
{
    const size_t prefixLength = std::strlen(prefix);
    // Walks the text line by line and stops at the first match. With prefix "mac=", the text
    // "ethmac=1\nmac=2 x" skips the first line, because the match must start it, and yields "2"
    // from the second.
    for (size_t line = 0; line < printed.size();) {
        size_t lineEnd = printed.find('\n', line);
        // The last line may lack its line end; it then runs to the end of the text.
        if (lineEnd == std::string::npos)
            lineEnd = printed.size();
        if (lineEnd - line >= prefixLength && printed.compare(line, prefixLength, prefix) == 0) {
            size_t from = line + prefixLength;
            size_t to = from;
            while (to < lineEnd && printed[to] != '\0' && printed[to] != '\r' && printed[to] != ' ')
                ++to;
            size_t copied = to - from;
            // One byte is kept for the NUL: size 4 and value "abcdef" store "abc". A cut value
            // still returns 0 and shows only in the log.
            if (copied > size - 1) {
                VX_LOG(kLogger, VX_LOG_WARN, "%s value cut to %zu bytes", prefix, size - 1);
                copied = size - 1;
            }
            std::memcpy(value, printed.data() + from, copied);
            value[copied] = '\0';
            return 0;
        }
        line = lineEnd + 1;
    }
    return -2;
}

int _vx_ini_readparam(const char* path, int* value, int defaultValue)
{
    if (value == nullptr)
        return 0;
    *value = defaultValue;
    if (path == nullptr)
        return 0;
    int fd = open(vx_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // One byte more than is read, so the text is terminated even when all 32 bytes are filled.
    // Anything later in the file is ignored.
    char text[33] = {0};
    ssize_t got = read(fd, text, 32);
    close(fd);
    if (got > 0) {
        text[got] = '\0';
        long long number = decimalValue(text);
        // Clamped because a direct conversion would change the value: 4294967297 would typically
        // become 1, but is stored as INT_MAX.
        if (number > INT_MAX)
            number = INT_MAX;
        if (number < INT_MIN)
            number = INT_MIN;
        *value = static_cast<int>(number);
    }
    return 0;
}

int64_t vx_get_free_mem_bytes(void)
{
    long long kib =
        queryKib("cat " + shellQuoted(vx_path("/proc/meminfo")) + " | awk '/MemFree/{print $2}'",
                 "get free mem fail\n");
    if (kib < 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "MemFree is %lldKB(%lldMB)", kib, kib / 1024);
    // Multiplied in 64 bits, since 2 GiB or more would overflow an int: 2048 KiB gives 2097152
    // bytes.
    return static_cast<int64_t>(kib) * 1024;
}

int64_t vx_get_free_flash_bytes(int ubi)
{
    char command[128];
    // The fourth df column is the available space, taken as KiB. The only variable part is an
    // integer, so the command needs no quoting and fits the buffer.
    snprintf(command, sizeof(command), "df | grep '/dev/ubi%d_0' | awk '{print $4}'", ubi);
    long long kib = queryKib(command, "get flash available space fail\n");
    if (kib < 0)
        return -1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "current partition available space is %lldKB(%lldMB)\n", kib,
           kib / 1024);
    return static_cast<int64_t>(kib) * 1024;
}

int vx_check_process_exist(const char* name)
{
    // An empty name would be found in any line, so it is rejected instead of reporting a match.
    if (name == nullptr || *name == '\0') {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error");
        return -1;
    }
    // The process table is searched here rather than by a grep pipeline, so the name never
    // becomes shell text.
    std::string table;
    if (vx_run({"ps"}, &table) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "popen error!!!");
        return -1;
    }
    std::istringstream lines(table);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // Only the first line can be the column titles, and only if it holds "PID"; a ps that
        // prints no titles does not lose its first process.
        bool header = first && line.find("PID") != std::string::npos;
        first = false;
        // A match anywhere in the line counts, arguments included: "vid" is found in a line for
        // "video".
        if (!header && line.find(name) != std::string::npos)
            return 1;
    }
    return 0;
}

int vx_get_board_type(int gpio)
{
    char boxPath[64];
    snprintf(boxPath, sizeof(boxPath), "/sys/class/gpio/gpio%d/value", gpio);
    std::string line;
    int got = queryFirstLine("cat " + shellQuoted(vx_path(boxPath)), &line);
    if (got < 0)
        return -1;
    if (got == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get gpio(%d) value fail\n", gpio);
        return -1;
    }
    int value = static_cast<int>(decimalValue(line.substr(0, 3).c_str()));
    VX_LOG(kLogger, VX_LOG_DEBUG, "gpio(%d) value is %d, board type is %s\n", gpio, value,
           value ? "TX" : "RX");
    // The result is the reverse of the pin level: "1" returns 0 and "0" returns 1, so it must not
    // be used as the pin value.
    return value ? 0 : 1;
}

int vx_ip2mac(char* result, const char* ip)
{
    if (result == nullptr || ip == nullptr || std::strlen(ip) <= 7) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error");
        return -1;
    }
    // The ARP table is read here rather than by a grep pipeline: the address never becomes
    // shell text, and it must match an entry whole (10.0.0.1 is not 10.0.0.10).
    std::ifstream arp(vx_path("/proc/net/arp"));
    if (!arp) {
        VX_LOG(kLogger, VX_LOG_ERROR, "cannot read %s", "/proc/net/arp");
        return -1;
    }
    std::string line;
    std::getline(arp, line);  // the column titles
    std::string mac;
    while (mac.empty() && std::getline(arp, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, hardware;
        // The first four columns are address, hardware type, flags and MAC. A line with fewer
        // fails the extraction and is skipped, and the first match ends the loop.
        if ((fields >> address >> type >> flags >> hardware) && address == ip)
            mac = hardware;
    }
    if (mac.empty())
        return -1;

    constexpr size_t kTextSize = 32;
    // Clearing both halves also terminates them, as the loop stores at most 31 characters in each.
    // "0a:1b:2c:3d:4e:5f" gives "0A:1B:2C:3D:4E:5F" at byte 0 and "0A1B2C3D4E5F" at byte 32.
    std::memset(result, 0, 2 * kTextSize);
    char* withColons = result;
    char* plain = result + kTextSize;
    size_t plainLength = 0;
    for (size_t i = 0; i < mac.size() && i < kTextSize - 1; ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(mac[i])));
        withColons[i] = c;
        if (c != ':')
            plain[plainLength++] = c;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "MAC:%s", withColons);
    VX_LOG(kLogger, VX_LOG_DEBUG, "MAC:%s", plain);
    return 0;
}

int vx_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int vx_str2hex(unsigned char* out, const char* text)
{
    if (out == nullptr || text == nullptr || std::strlen(text) >= 3) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error");
        return -1;
    }
    int high = vx_hex_digit(text[0]);
    // The second character is read only after a valid first one, so an empty text is not read past
    // its NUL. A single digit fails here because the NUL is no digit; "1f" gives 1 * 16 + 15 = 31.
    int low = high < 0 ? -1 : vx_hex_digit(text[1]);
    if (low < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "wrong data (%s)\n", text);
        return -1;
    }
    *out = static_cast<unsigned char>(high * 16 + low);
    return 0;
}

int full_write(int fd, const unsigned char* buffer, int length)
{
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, buffer + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 ends the loop too, since repeating it might never finish. After
        // partial progress an error is hidden behind the count, so callers must compare the result
        // with length.
        if (n <= 0)
            return done > 0 ? done : -1;
        done += static_cast<int>(n);
    }
    return done;
}

int full_read(int fd, unsigned char* buffer, int size)
{
    int done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        // End of file is not an error: a result of 0 means nothing was left, and a short count
        // means the data ended early or a later read failed.
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

char* vx_s2base64(const unsigned char* source, char* destination, int length)
{
    // A null source or negative length encodes as empty text, not as a failure.
    if (source == nullptr || length < 0)
        length = 0;
    if (destination == nullptr) {
        // Each started group of 3 bytes takes 4 characters, plus the NUL: 2 bytes need 4 / 3 * 4 +
        // 1 = 5. The caller must free() this buffer.
        destination =
            static_cast<char*>(std::malloc((static_cast<size_t>(length) + 2) / 3 * 4 + 1));
        if (destination == nullptr)
            return nullptr;
    }
    char* out = destination;
    for (int i = 0; i < length; i += 3) {
        int left = length - i;
        // Three bytes form a 24-bit group that is cut into four 6-bit values; absent bytes count
        // as zero and their characters become "=". "Man" gives "TWFu", "Ma" gives "TWE=" and "M"
        // gives "TQ==".
        unsigned group = static_cast<unsigned>(source[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned>(source[i + 1]) << 8;
        if (left > 2)
            group |= source[i + 2];
        *out++ = kBase64Alphabet[(group >> 18) & 0x3f];
        *out++ = kBase64Alphabet[(group >> 12) & 0x3f];
        *out++ = left > 1 ? kBase64Alphabet[(group >> 6) & 0x3f] : '=';
        *out++ = left > 2 ? kBase64Alphabet[group & 0x3f] : '=';
    }
    *out = '\0';
    return destination;
}

unsigned char* vx_base642s(const char* text, unsigned char* destination, int size, int* count)
{
    if (count != nullptr)
        *count = 0;
    if (text == nullptr || *text == '\0' || (destination != nullptr && size < 1))
        return nullptr;
    bool allocated = destination == nullptr;
    size_t room = static_cast<size_t>(size);
    if (allocated) {
        // Enough for any text of this length: 8 characters give 11 / 4 * 3 + 1 = 7 bytes. The size
        // argument is not used in this case.
        room = (std::strlen(text) + 3) / 4 * 3 + 1;
        destination = static_cast<unsigned char*>(std::malloc(room));
        if (destination == nullptr)
            return nullptr;
    }

    size_t written = 0;
    unsigned group = 0;
    int chars = 0;
    // Stores the bytes of a group of 2 to 4 characters, when they fit with the final NUL.
    auto emit = [&]() {
        // A group of n characters carries n - 1 whole bytes. It is stored entirely or not at all,
        // so output that runs out of room ends at a group boundary with space left for the NUL.
        size_t bytes = static_cast<size_t>(chars) - 1;
        if (written + bytes + 1 > room)
            return false;
        // Aligns a short group to 24 bits: "TWE" collects 19, 22 and 4 as 79236, and the shift by
        // 6 gives 0x4d6100, whose top two bytes are "Ma".
        group <<= 6 * (4 - chars);
        for (size_t i = 0; i < bytes; ++i)
            destination[written++] = static_cast<unsigned char>(group >> (16 - 8 * i));
        group = 0;
        chars = 0;
        return true;
    };
    bool full = false;
    for (const char* p = text; *p != '\0' && *p != '='; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < '!')
            continue;
        int value = base64Value(c);
        // A caller's buffer may already hold decoded bytes at this point and is not terminated;
        // *count stays 0. Only a buffer allocated here is freed.
        if (value < 0) {
            if (allocated)
                std::free(destination);
            return nullptr;
        }
        group = (group << 6) | static_cast<unsigned>(value);
        // Running out of room is no failure: decoding stops and the shortened result is returned,
        // with *count as the only sign of its length.
        if (++chars == 4 && !emit()) {
            full = true;
            break;
        }
    }
    // A single leftover character holds just 6 bits, less than one byte, and is dropped.
    if (!full && chars >= 2)
        emit();
    destination[written] = '\0';
    if (count != nullptr)
        *count = static_cast<int>(written);
    return destination;
}

void* memmap(uint32_t address, uint32_t size)
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    return memmapLocked(address, size);
}

int memunmap(void* pointer)
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    return memunmapLocked(pointer);
}

int vx_set_reg(uint32_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    return writeRegisterLocked(address, value) ? 0 : -1;
}

uint32_t vx_get_reg(uint32_t address)
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    uint32_t value = 0;
    return readRegisterLocked(address, &value) ? value : 0;
}

int vx_gpio_set(int group, int mask, int value)
{
    return gpioAccess(group, mask, [value](uint32_t page, uint32_t pins) {
        uint32_t direction = 0;
        // The old direction bits are kept and the masked ones added, so other pins stay as they
        // were. The steps stop at the first failure, so the data is written only after the pins
        // have become outputs.
        if (!readRegisterLocked(page + kGpioDirection, &direction) ||
            !writeRegisterLocked(page + kGpioDirection, direction | pins) ||
            !writeRegisterLocked(page + pins * 4, static_cast<uint32_t>(value)))
            return -1;
        return 0;
    });
}

int vx_gpio_get(int group, int mask)
{
    return gpioAccess(group, mask, [](uint32_t page, uint32_t pins) {
        uint32_t data = 0;
        // The result lies between 0 and 255, so it cannot be mistaken for -1. Data 0x05 with mask
        // 0x04 returns 4, not 1.
        return readRegisterLocked(page + pins * 4, &data) ? static_cast<int>(data & pins) : -1;
    });
}
