// The kernel services of kernel_sim.h in user space: records of what a module holds, failure
// injection, simulated GPIO lines with one interrupt thread, simulated physical memory.
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "kernel_sim.h"

namespace ksim {
namespace {

// The GPIO number indexes State::gpios directly, so valid lines are 0 to 511.
constexpr unsigned kGpioCount = 512;
// Interrupt numbers are the GPIO number plus this base, so GPIO 17 has irq 1017. As the base is
// above zero, irq 0 can mean "none" in running_irq and due_irq_locked.
constexpr unsigned kIrqBase = 1000;
// Must stay a power of two, because addresses are split into page and offset by masking with
// kPageSize - 1.
constexpr unsigned long kPageSize = 4096;

// A module parameter, reached through a pointer to the module's own variable. The size chooses the
// type used to access it, and initial is what reset() writes back.
struct Param {
    void* value;
    size_t size;
    int perm;
    unsigned long initial;
    std::string description;
};

// One simulated pin. The driven value and the level applied from outside are kept apart, so
// changing direction loses neither.
struct GpioLine {
    bool requested = false;
    bool output = false;
    int output_value = 0;
    int input_level = 0;
};

// A requested interrupt. Level triggers are worked out from the line each time, while edges have
// to be remembered in edge_pending because the line no longer shows them later.
struct Irq {
    irq_handler_t handler;
    unsigned long flags;
    void* dev;
    int depth = 0;  // disable_irq_nosync minus enable_irq
    bool edge_pending = false;
    unsigned long runs = 0;
};

// Everything the simulated kernel knows, shared by the module, the test program and the interrupt
// thread under one lock. The lock is not recursive, so helpers ending in _locked expect it to be
// held already, and module code (init, exit, file operations, interrupt handlers) is called with
// it released, since that code calls back into services that take it.
struct State {
    std::mutex lock;
    // One condition serves both directions: it wakes the interrupt thread when work may be due,
    // and it wakes free_irq and wait_irq_idle when a handler has finished. Hence notify_all, as a
    // single wake-up could reach the wrong waiter.
    std::condition_variable changed;
    int (*init)(void) = nullptr;
    void (*exit)(void) = nullptr;
    std::map<std::string, Param> params;
    std::string license;
    std::string description;
    std::vector<std::pair<unsigned long, size_t>> user_faults;  // address, size
    // When set, readb and writeb pass their accesses on to these pins. The pointer is borrowed and
    // reset() only drops it.
    spi_nor_pins* flash = nullptr;
    long long slept_us = 0;
    std::set<const void*> blocks;  // kmalloc'ed, not freed
    struct Failure {
        int error;
        int calls_before;  // calls that still succeed first
    };
    std::map<std::string, Failure> failures;
    std::vector<LogRecord> log;
    // reset() writes through these pointers, so each limit must outlive the records here.
    std::set<ksim_ratelimit*> ratelimits;  // of the call sites that have logged
    std::vector<std::string> faults;
    // ioremap hands out pointers into these vectors, so they must not be reallocated while in use.
    // Pages outlive their mappings, and contents written before an iounmap are still there at the
    // next ioremap.
    std::map<unsigned long, std::vector<unsigned char>> pages;  // by page address
    std::multimap<void*, Mapping> mappings;                     // one address may be mapped twice
    std::map<std::string, miscdevice*> devices;
    GpioLine gpios[kGpioCount];
    std::map<unsigned, Irq> irqs;
    unsigned running_irq = 0;  // the irq whose handler runs now, 0 for none
    bool stopping = false;
    std::thread irq_thread;
};

State& state()
{
    static State* fresh = new State;  // never destroyed: constructors register into it
    return *fresh;
}

// The failure injected for this call of a function, 0 for none. Holds the lock.
int failure_locked(State& s, const char* function)
{
    auto found = s.failures.find(function);
    if (found == s.failures.end())
        return 0;
    // With calls_before 2, the first two calls count down and succeed, and the third and later
    // ones fail. The entry is not removed, so the failure lasts until reset() or another fail_call
    // for the same name.
    if (found->second.calls_before > 0) {
        --found->second.calls_before;
        return 0;
    }
    return found->second.error;
}

// Misuse by the module is recorded here instead of stopping the program, and a caller reads it
// later through faults().
void fault_locked(State& s, const std::string& what)
{
    s.faults.push_back(what);
}

// Looks at the level flags only. Edge triggers are latched in set_gpio_level when the line
// changes.
bool line_active(const GpioLine& line, unsigned long flags)
{
    return ((flags & IRQF_TRIGGER_HIGH) && line.input_level) ||
           ((flags & IRQF_TRIGGER_LOW) && !line.input_level);
}

// The enabled interrupt that is due now (an edge latched or a level held), 0 for none.
unsigned due_irq_locked(State& s)
{
    // The map is ordered by number, so when several interrupts are due the lowest one is served
    // first. A level that stays active keeps a low number due and holds back the higher ones.
    for (auto& [number, irq] : s.irqs) {
        const GpioLine& line = s.gpios[number - kIrqBase];
        if (irq.depth == 0 && (irq.edge_pending || line_active(line, irq.flags)))
            return number;
    }
    return 0;
}

// The interrupt thread: one handler at a time, as on a single CPU.
void irq_thread_main()
{
    State& s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    while (!s.stopping) {
        unsigned number = due_irq_locked(s);
        if (number == 0) {
            // The wait releases the lock while sleeping. Changes that can make an interrupt due
            // are made under that lock and then notified, so none slips in between the check above
            // and the wait.
            s.changed.wait(hold);
            continue;
        }
        Irq& irq = s.irqs[number];
        // Cleared before the handler runs, so an edge that arrives during the handler is latched
        // again and causes another run. Clearing it afterwards would lose that edge.
        irq.edge_pending = false;
        irq_handler_t handler = irq.handler;
        void* dev = irq.dev;
        // Set before the lock is released, so that free_irq and wait_irq_idle can see that a
        // handler is in progress.
        s.running_irq = number;
        // The handler itself calls services such as disable_irq_nosync, which take the lock and
        // would deadlock if it were still held here.
        hold.unlock();
        handler(static_cast<int>(number), dev);
        hold.lock();
        s.running_irq = 0;
        // Looked up afresh, as a reference should not be relied on across the unlocked call.
        auto still = s.irqs.find(number);
        if (still != s.irqs.end())
            ++still->second.runs;
        s.changed.notify_all();
    }
}

// Ends the interrupt thread after the handler it may be running. The flag is set under the lock,
// but the join happens without it, because the thread needs the lock to see the flag and leave its
// loop. Clearing the flag at the end lets request_irq start a new thread.
void stop_irq_thread()
{
    State& s = state();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopping = true;
        s.changed.notify_all();
    }
    if (s.irq_thread.joinable())
        s.irq_thread.join();
    s.stopping = false;
}

// A value too wide for an unsigned int parameter is cut to its low bits. A size other than that of
// unsigned int is treated as unsigned long.
void store_param(const Param& param, unsigned long value)
{
    if (param.size == sizeof(unsigned int))
        *static_cast<unsigned int*>(param.value) = static_cast<unsigned int>(value);
    else
        *static_cast<unsigned long*>(param.value) = value;
}

unsigned long load_param(const Param& param)
{
    if (param.size == sizeof(unsigned int))
        return *static_cast<unsigned int*>(param.value);
    return *static_cast<unsigned long*>(param.value);
}

// Guards the calls that need a requested line. A line that is out of range or not requested leaves
// a fault naming the calling function.
bool valid_gpio_locked(State& s, unsigned gpio, const char* function)
{
    if (gpio < kGpioCount && s.gpios[gpio].requested)
        return true;
    fault_locked(s, std::string(function) + " of gpio " + std::to_string(gpio) + ", not requested");
    return false;
}

// The bytes of a user copy of n bytes at addr that can be made before the first that faults.
unsigned long user_bytes_before_fault_locked(State& s, unsigned long addr, unsigned long n)
{
    // The first page, which includes null, is unreadable as a whole, and so is a range whose end
    // wraps around the address space.
    if (addr < kPageSize || addr + n < addr)
        return 0;
    // Each overlapping fault range shortens the good prefix, whatever their order. For 100 bytes
    // at 8192, a range starting at 8240 leaves 48, and a further one at 8200 leaves 8. A range
    // that begins at or below addr and covers it leaves 0.
    unsigned long good = n;
    for (auto& [start, size] : s.user_faults)
        if (start < addr + good && addr < start + size)
            good = start > addr ? start - addr : 0;
    return good;
}

// The physical address of a mapped byte, 0 when it lies in no mapping. Holds the lock.
unsigned long phys_of_locked(State& s, const volatile void* addr)
{
    auto* at = const_cast<unsigned char*>(static_cast<const volatile unsigned char*>(addr));
    // upper_bound finds the first mapping that starts after the address, so the one before it is
    // the only candidate looked at. For a mapping of 0x20 bytes at physical 0x2010, its byte 4
    // gives 0x2014, while byte 0x20 is past the end and gives 0.
    auto found = s.mappings.upper_bound(at);
    if (found == s.mappings.begin())
        return 0;
    --found;
    auto* start = static_cast<unsigned char*>(found->first);
    if (at >= start + found->second.size)
        return 0;
    return found->second.phys + (at - start);
}

}  // namespace

// Returns to the state before load(), keeping what the module registered: init, exit, parameters
// and texts. Must not be called from an interrupt handler, whose own thread is joined here.
// Pointers obtained from ioremap and kmalloc are invalid afterwards.
void reset()
{
    // Comes before taking the lock, which the thread needs in order to finish, and before the
    // interrupts and memory that a handler might use are cleared.
    stop_irq_thread();
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto& [name, param] : s.params)
        store_param(param, param.initial);
    s.failures.clear();
    s.log.clear();
    // The limits live in the module's call sites, so they are zeroed in place. Otherwise a window
    // used up before the reset would suppress later messages.
    for (ksim_ratelimit* limit : s.ratelimits)
        *limit = ksim_ratelimit{};
    s.faults.clear();
    s.pages.clear();
    s.mappings.clear();
    s.devices.clear();
    for (GpioLine& line : s.gpios)
        line = GpioLine();
    s.irqs.clear();
    s.user_faults.clear();
    s.flash = nullptr;
    s.slept_us = 0;
    // Frees what the module still holds. Call allocations() before this to detect a leak.
    for (const void* block : s.blocks)
        std::free(const_cast<void*>(block));
    s.blocks.clear();
}

// Returns the result of the module's init, which runs without the lock because it registers
// devices and requests resources through these services. A program without an init aborts.
int load()
{
    State& s = state();
    if (!s.init) {
        std::fprintf(stderr, "ksim: no module_init in this program\n");
        std::abort();
    }
    return s.init();
}

void unload()
{
    if (state().exit)
        state().exit();
}

// Writes straight into the module's variable. The result is false for an unknown name.
bool set_param(const std::string& name, unsigned long value)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.params.find(name);
    if (found == s.params.end())
        return false;
    store_param(found->second, value);
    return true;
}

// An unknown name gives 0, the same as a parameter that holds 0.
unsigned long param(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.params.find(name);
    return found == s.params.end() ? 0 : load_param(found->second);
}

std::vector<ParamInfo> params()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<ParamInfo> all;
    for (auto& [name, param] : s.params)
        all.push_back({name, param.description, param.perm});
    return all;
}

std::string license()
{
    return state().license;
}

std::string description()
{
    return state().description;
}

// Ranges add up until reset(). A copy that reaches one stops at its first byte.
void fault_user_range(const void* addr, size_t size)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.user_faults.push_back({reinterpret_cast<unsigned long>(addr), size});
}

void attach_flash(spi_nor_pins* pins)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.flash = pins;
}

long long slept_us()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.slept_us;
}

size_t allocations()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.blocks.size();
}

unsigned device_mode(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.devices.find(name);
    return found == s.devices.end() ? 0 : found->second->mode;
}

// The name must match the string that the service passes to failure_locked; ksim_copy_to_user, for
// one, uses "put_user". A second call for the same name replaces the error and restarts the count.
void fail_call(const std::string& function, int error, int calls_before)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.failures[function] = {error, calls_before};
}

std::vector<unsigned> requested_gpios()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<unsigned> held;
    for (unsigned gpio = 0; gpio < kGpioCount; ++gpio)
        if (s.gpios[gpio].requested)
            held.push_back(gpio);
    return held;
}

std::vector<unsigned> requested_irqs()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<unsigned> held;
    for (auto& entry : s.irqs)
        held.push_back(entry.first);
    return held;
}

std::vector<std::string> registered_devices()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<std::string> held;
    for (auto& entry : s.devices)
        held.push_back(entry.first);
    return held;
}

std::vector<Mapping> mappings()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<Mapping> held;
    for (auto& entry : s.mappings)
        held.push_back(entry.second);
    // The map is ordered by host address, which varies between runs, so the result is sorted by
    // physical address to be predictable.
    std::sort(held.begin(), held.end(),
              [](const Mapping& a, const Mapping& b) { return a.phys < b.phys; });
    return held;
}

std::vector<std::string> faults()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.faults;
}

std::vector<LogRecord> log()
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.log;
}

// Counts records that contain the text anywhere, so a record that holds it twice counts once.
size_t count_logged(const std::string& text)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return std::count_if(s.log.begin(), s.log.end(), [&](const LogRecord& record) {
        return record.text.find(text) != std::string::npos;
    });
}

bool logged(const std::string& text)
{
    return count_logged(text) > 0;
}

unsigned char phys_read8(unsigned long phys)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // Splits the address into page and offset: 0x2014 is byte 0x14 of page 0x2000. A page that was
    // never mapped reads as 0. This looks at the backing memory only and does not consult attached
    // flash pins.
    auto page = s.pages.find(phys & ~(kPageSize - 1));
    if (page == s.pages.end())
        return 0;
    // Atomic because readb and writeb access the same bytes without holding the lock.
    return __atomic_load_n(&page->second[phys & (kPageSize - 1)], __ATOMIC_RELAXED);
}

bool gpio_is_output(unsigned gpio)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return gpio < kGpioCount && s.gpios[gpio].output;
}

int gpio_output_value(unsigned gpio)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return gpio < kGpioCount ? s.gpios[gpio].output_value : 0;
}

void set_gpio_level(unsigned gpio, int level)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (gpio >= kGpioCount)
        return;
    GpioLine& line = s.gpios[gpio];
    int before = line.input_level;
    // Reduced to 0 or 1 so that going from 5 to 1 is not taken for a change.
    line.input_level = level != 0;
    auto irq = s.irqs.find(kIrqBase + gpio);
    // An edge needs a real change of level. It is latched even while the interrupt is disabled and
    // is delivered after enable_irq. Several edges before the handler runs merge into one run.
    if (irq != s.irqs.end() && before != line.input_level) {
        unsigned long flags = irq->second.flags;
        if ((line.input_level && (flags & IRQF_TRIGGER_RISING)) ||
            (!line.input_level && (flags & IRQF_TRIGGER_FALLING)))
            irq->second.edge_pending = true;
    }
    // Notified even without an edge, because a level trigger may have become active.
    s.changed.notify_all();
}

unsigned long irq_flags(unsigned irq)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.irqs.find(irq);
    return found == s.irqs.end() ? 0 : found->second.flags;
}

unsigned long irq_handler_runs(unsigned irq)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.irqs.find(irq);
    return found == s.irqs.end() ? 0 : found->second.runs;
}

bool irq_enabled(unsigned irq)
{
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.irqs.find(irq);
    return found != s.irqs.end() && found->second.depth == 0;
}

// True once no handler runs and no enabled interrupt is due. Both are checked, as a due interrupt
// may not have started yet. An enabled level interrupt whose line stays active keeps this from
// becoming true, so it ends at the timeout with false.
bool wait_irq_idle(std::chrono::milliseconds timeout)
{
    State& s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.changed.wait_for(hold, timeout,
                              [&] { return s.running_irq == 0 && due_irq_locked(s) == 0; });
}

// An open file as the module sees it, with the inode and file structures that its operations
// receive. open_device creates it and close() deletes it.
struct File {
    miscdevice* device;
    inode node;
    file open_file;
};

// Returns null with the error in result when the device is unknown or its open fails. Otherwise
// the caller owns the File and must pass it to close().
File* open_device(const std::string& name, int* result)
{
    miscdevice* device;
    {
        // The lock covers only the lookup and is released before the module's open runs.
        State& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        auto found = s.devices.find(name);
        if (found == s.devices.end()) {
            *result = -ENODEV;
            return nullptr;
        }
        device = found->second;
    }
    auto* opened = new File{device, {}, {}};
    *result = device->fops->open ? device->fops->open(&opened->node, &opened->open_file) : 0;
    if (*result != 0) {
        delete opened;
        return nullptr;
    }
    return opened;
}

// Calls the operation directly, so the device must provide unlocked_ioctl. The same holds for read
// and write with theirs.
long ioctl(File* file, unsigned int command, unsigned long argument)
{
    return file->device->fops->unlocked_ioctl(&file->open_file, command, argument);
}

long read(File* file, void* buffer, size_t length)
{
    // Each call starts at offset 0, and the position the module leaves is dropped.
    ksim_loff_t offset = 0;
    return file->device->fops->read(&file->open_file, static_cast<char*>(buffer), length, &offset);
}

long write(File* file, const void* buffer, size_t length)
{
    ksim_loff_t offset = 0;
    return file->device->fops->write(&file->open_file, static_cast<const char*>(buffer), length,
                                     &offset);
}

// Deletes the File whatever release returns, so it must not be used again even after an error.
int close(File* file)
{
    int result = file->device->fops->release
                     ? file->device->fops->release(&file->node, &file->open_file)
                     : 0;
    delete file;
    return result;
}

}  // namespace ksim

using ksim::state;

extern "C" {

void ksim_register_module_init(int (*init)(void))
{
    state().init = init;
}

void ksim_register_module_exit(void (*exit)(void))
{
    state().exit = exit;
}

void ksim_register_param(const char* name, void* value, size_t size, int perm)
{
    ksim::Param param{value, size, perm, 0, ""};
    // Taken at registration, while the variable still has its built-in value, so that reset() can
    // restore it.
    param.initial = ksim::load_param(param);
    auto& params = state().params;
    // Assigning the new Param would wipe a text registered earlier, so it is saved and put back.
    std::string description = params[name].description;  // its text may come first
    params[name] = param;
    params[name].description = description;
}

void ksim_register_param_desc(const char* name, const char* text)
{
    state().params[name].description = text;
}

void ksim_register_license(const char* text)
{
    state().license = text;
}

void ksim_register_description(const char* text)
{
    state().description = text;
}

// Stores the record for log() and prints nothing. A leading level mark is removed: KERN_SOH
// followed by '3' gives level 3, and a format without a mark gets level 4.
int printk(const char* format, ...)
{
    int level = 4;
    if (format[0] == KERN_SOH[0] && format[1] >= '0' && format[1] <= '7') {
        level = format[1] - '0';
        format += 2;
    }
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 1023 characters is cut from the record, but the returned length is that of the
    // full text, including a newline that is stripped below.
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The kernel ends a record at its newline.
    std::string record = text;
    if (!record.empty() && record.back() == '\n')
        record.pop_back();
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.log.push_back({level, record});
    return length;
}

// Lets ten messages through per window of 5000 ms. The first call opens the window; the eleventh
// inside it finds count at 10 and gets 0. This uses the real clock, so time added by msleep does
// not open a new window.
int ksim_ratelimit_pass(struct ksim_ratelimit* limit)
{
    constexpr int kBurst = 10;
    constexpr long long kIntervalMs = 5000;
    long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.ratelimits.insert(limit);
    if (!limit->taken || now - limit->window_start_ms >= kIntervalMs) {
        limit->taken = 1;
        limit->window_start_ms = now;
        limit->count = 0;
    }
    return limit->count++ < kBurst;
}

// The acquire here pairs with the release in ksim_spin_unlock, so the new holder sees what the
// last one wrote. Waiters yield to let the holder's thread run. Locking twice on one thread waits
// forever.
void ksim_spin_lock(spinlock_t* lock)
{
    while (__atomic_exchange_n(&lock->locked, 1, __ATOMIC_ACQUIRE))
        sched_yield();
}

void ksim_spin_unlock(spinlock_t* lock)
{
    __atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
}

void __iomem* ioremap(unsigned long phys_addr, unsigned long size)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    unsigned long page = phys_addr & ~(ksim::kPageSize - 1);
    // The injected failure is tested first, so a call with a bad size counts too. A mapping must
    // lie within one page, because separate pages are not adjacent in memory: 16 bytes at 0x1FF0
    // end at 0x1FFF and are accepted, while 17 reach 0x2000 and give null.
    if (ksim::failure_locked(s, "ioremap") || size == 0 ||
        (phys_addr + size - 1) / ksim::kPageSize != phys_addr / ksim::kPageSize)
        return nullptr;
    auto& memory = s.pages[page];
    // Zero-fills a new page. For a known page the size is unchanged, so its contents and earlier
    // pointers into it stay valid, and overlapping mappings share their bytes.
    memory.resize(ksim::kPageSize);
    void* addr = memory.data() + (phys_addr - page);
    s.mappings.insert({addr, {phys_addr, size}});
    return addr;
}

void iounmap(volatile void __iomem* addr)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // Takes the exact address that ioremap returned; one inside a mapping counts as a fault. With
    // several mappings at the address, one call removes one of them.
    auto found = s.mappings.find(const_cast<void*>(addr));
    if (found == s.mappings.end())
        ksim::fault_locked(s, "iounmap of an address not mapped");
    else
        s.mappings.erase(found);
}

u8 readb(const volatile void __iomem* addr)
{
    auto& s = state();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        unsigned char value;
        // The pins get the first chance to answer, and if they decline, the byte comes from
        // memory. They are called under the lock, so they must not call back into services that
        // take it.
        if (s.flash && spi_nor_pins_read(s.flash, ksim::phys_of_locked(s, addr), &value))
            return value;
    }
    return __atomic_load_n(static_cast<const volatile u8*>(addr), __ATOMIC_RELAXED);
}

void writeb(u8 value, volatile void __iomem* addr)
{
    // Memory is written even when flash is attached, so phys_read8 shows the last byte written
    // here.
    __atomic_store_n(static_cast<volatile u8*>(addr), value, __ATOMIC_RELAXED);
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.flash)
        spi_nor_pins_write(s.flash, ksim::phys_of_locked(s, addr), value);
}

// Plain memory access in host byte order. Unlike readb, it does not involve the flash pins, and
// the same goes for writel. Copying bytes allows an unaligned address.
u32 readl(const volatile void __iomem* addr)
{
    u32 value;
    std::memcpy(&value, const_cast<const void*>(addr), sizeof value);
    return value;
}

void writel(u32 value, volatile void __iomem* addr)
{
    std::memcpy(const_cast<void*>(addr), &value, sizeof value);
}

void* kmalloc(size_t size, unsigned int)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (ksim::failure_locked(s, "kmalloc"))
        return nullptr;
    // A request for 0 bytes allocates one, so it still gets a block of its own that kfree can
    // recognise.
    void* block = std::malloc(size ? size : 1);
    s.blocks.insert(block);
    return block;
}

void kfree(const void* block)
{
    if (!block)
        return;
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // A block freed twice or not obtained from kmalloc is recorded as a fault and its memory is
    // left alone.
    if (s.blocks.erase(block) == 0) {
        ksim::fault_locked(s, "kfree of a block not held");
        return;
    }
    std::free(const_cast<void*>(block));
}

namespace {
// Delays pass in no real time: they are only added up, and ktime_get includes the sum.
void advance_clock(long long us)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.slept_us += us;
}
}  // namespace

// msleep(20) returns almost at once but moves ktime_get ahead by 20,000,000 ns. The yield gives
// other threads, such as the one for interrupts, a chance to run as a real sleep would.
void msleep(unsigned int ms)
{
    advance_clock(ms * 1000LL);
    sched_yield();
}

void usleep_range(unsigned long, unsigned long max_us)
{
    // Counts the longest delay allowed, so the module sees the worst case.
    advance_clock(static_cast<long long>(max_us));
    sched_yield();
}

void udelay(unsigned long us)
{
    advance_clock(static_cast<long long>(us));
}

ktime_t ktime_get(void)
{
    long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Real time plus simulated delays, in nanoseconds. Timeouts in the module therefore expire
    // both by sleeping and by really waiting.
    return now + ksim::slept_us() * 1000;
}

s64 ktime_us_delta(ktime_t later, ktime_t earlier)
{
    // Fractions are dropped: 1999 ns give 1 us.
    return (later - earlier) / 1000;
}

// Returns the number of bytes not copied, 0 for success. The bytes before a fault are still
// copied: 100 bytes with a fault after 48 deliver 48 and return 52.
unsigned long copy_from_user(void* to, const void __user* from, unsigned long n)
{
    unsigned long good;
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        good = ksim::user_bytes_before_fault_locked(s, reinterpret_cast<unsigned long>(from), n);
    }
    std::copy_n(static_cast<const unsigned char*>(from), good, static_cast<unsigned char*>(to));
    return n - good;
}

// Checks only the first page and wrap-around. Ranges set by fault_user_range still pass here and
// fail in the copy itself.
int access_ok(const void __user* addr, unsigned long size)
{
    unsigned long start = reinterpret_cast<unsigned long>(addr);
    return start >= ksim::kPageSize && start + size >= start;
}

unsigned long ksim_copy_to_user(void __user* to, const void* from, unsigned long n)
{
    unsigned long good;
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        // An injected failure copies nothing, whatever error was given, and reports all n bytes as
        // left over.
        if (ksim::failure_locked(s, "put_user"))
            return n;
        good = ksim::user_bytes_before_fault_locked(s, reinterpret_cast<unsigned long>(to), n);
    }
    std::copy_n(static_cast<const unsigned char*>(from), good, static_cast<unsigned char*>(to));
    return n - good;
}

int misc_register(struct miscdevice* device)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (int error = ksim::failure_locked(s, "misc_register"))
        return error;
    // Names are unique. The device pointer is kept, not a copy, so the structure must stay alive
    // until misc_deregister.
    if (s.devices.count(device->name))
        return -EBUSY;
    s.devices[device->name] = device;
    return 0;
}

void misc_deregister(struct miscdevice* device)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.devices.find(device->name);
    // The pointer is compared as well, so a different device with the same name cannot remove the
    // registered one.
    if (found == s.devices.end() || found->second != device)
        ksim::fault_locked(s,
                           std::string("misc_deregister of ") + device->name + ", not registered");
    else
        s.devices.erase(found);
}

int gpio_request(unsigned int gpio, const char*)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (int error = ksim::failure_locked(s, "gpio_request"))
        return error;
    if (gpio >= ksim::kGpioCount)
        return -EINVAL;
    if (s.gpios[gpio].requested)
        return -EBUSY;
    s.gpios[gpio].requested = true;
    return 0;
}

void gpio_free(unsigned int gpio)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // The line returns to an unrequested input, but its input level is kept because that comes
    // from outside and not from the module.
    if (ksim::valid_gpio_locked(s, gpio, "gpio_free"))
        s.gpios[gpio] = ksim::GpioLine{false, false, 0, s.gpios[gpio].input_level};
}

int gpio_direction_input(unsigned int gpio)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (int error = ksim::failure_locked(s, "gpio_direction_input"))
        return error;
    if (!ksim::valid_gpio_locked(s, gpio, "gpio_direction_input"))
        return -EINVAL;
    s.gpios[gpio].output = false;
    return 0;
}

int gpio_direction_output(unsigned int gpio, int value)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (int error = ksim::failure_locked(s, "gpio_direction_output"))
        return error;
    if (!ksim::valid_gpio_locked(s, gpio, "gpio_direction_output"))
        return -EINVAL;
    s.gpios[gpio].output = true;
    s.gpios[gpio].output_value = value != 0;
    return 0;
}

// Reads back the driven value on an output and the outside level on an input. The line need not be
// requested.
int gpio_get_value(unsigned int gpio)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (gpio >= ksim::kGpioCount)
        return 0;
    const ksim::GpioLine& line = s.gpios[gpio];
    return line.output ? line.output_value : line.input_level;
}

int gpio_to_irq(unsigned int gpio)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (int error = ksim::failure_locked(s, "gpio_to_irq"))
        return error;
    return gpio < ksim::kGpioCount ? static_cast<int>(ksim::kIrqBase + gpio) : -EINVAL;
}

// Accepts irq 1000 to 1511, the numbers that gpio_to_irq gives, with one handler each.
int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char*,
                void* dev)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (int error = ksim::failure_locked(s, "request_irq"))
        return error;
    if (irq < ksim::kIrqBase || irq >= ksim::kIrqBase + ksim::kGpioCount || !handler)
        return -EINVAL;
    if (s.irqs.count(irq))
        return -EBUSY;
    s.irqs[irq] = ksim::Irq{handler, flags, dev};
    // The thread starts with the first request and serves all later ones. After reset() has joined
    // it, it is no longer joinable and the next request starts a new one.
    if (!s.irq_thread.joinable())
        s.irq_thread = std::thread(ksim::irq_thread_main);
    // A level trigger may be active already, in which case the handler runs without any change on
    // the line.
    s.changed.notify_all();
    return 0;
}

// dev must be the pointer given to request_irq. Must not be called from the handler of the same
// irq, which would wait for itself. Once it returns, the module may release what the handler used.
const void* free_irq(unsigned int irq, void* dev)
{
    auto& s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    auto found = s.irqs.find(irq);
    if (found == s.irqs.end() || found->second.dev != dev) {
        ksim::fault_locked(s, "free_irq of irq " + std::to_string(irq) + ", not requested");
        return nullptr;
    }
    // As the kernel does, waits for a handler that runs now.
    s.changed.wait(hold, [&] { return s.running_irq != irq; });
    // Erased by number, since the wait released the lock and the map may have changed meanwhile.
    s.irqs.erase(irq);
    s.changed.notify_all();
    return nullptr;
}

// Disables nest: after two of them, two enable_irq calls are needed. It does not wait for a
// running handler, so a handler can use it on its own irq to stop a held level from calling it
// again.
void disable_irq_nosync(unsigned int irq)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.irqs.find(irq);
    if (found == s.irqs.end())
        ksim::fault_locked(s, "disable_irq_nosync of irq " + std::to_string(irq));
    else
        ++found->second.depth;
}

void enable_irq(unsigned int irq)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.irqs.find(irq);
    if (found == s.irqs.end() || found->second.depth == 0) {
        ksim::fault_locked(s, "unbalanced enable_irq of irq " + std::to_string(irq));
        return;
    }
    --found->second.depth;
    // Wakes the thread for an edge latched while disabled or a level still held.
    s.changed.notify_all();
}

}  // extern "C"
