#ifndef KERNEL_SIM_H
#define KERNEL_SIM_H

/*
 * The Linux kernel services that our kernel modules call, in user space, so that the module
 * sources compile unchanged into a test program (through the <linux/...> headers of
 * platform/kernel/module-include, each of which includes this one) and their logic runs there.
 *
 * The model: one module per process, loaded and unloaded by the test (ksim::load, ksim::unload).
 * The stand-in records what the module holds: GPIO lines requested, interrupts requested,
 * misc devices registered, register windows mapped; and every misuse that would oops or warn
 * in the kernel (freeing what is not held, an unbalanced enable_irq) as a fault. Any call can be
 * made to fail (ksim::fail_call). GPIO lines are simulated: a test drives an input's level, and
 * the line's interrupt, once requested, runs its handler on one interrupt thread (an edge of the
 * requested kind, or a requested level while it holds), never while the interrupt is disabled.
 * ioremap maps simulated physical memory: zeroed 4 KiB pages that the test reads back.
 *
 * Plain C (gnu89) for the module side; the test side (namespace ksim) is C++.
 */

#include <stddef.h>
#include <string.h>

#include "spi_nor_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error numbers: those of Linux. */
#ifndef EPERM
#define EPERM 1
#endif
#ifndef EIO
#define EIO 5
#endif
#ifndef ENOMEM
#define ENOMEM 12
#endif
#ifndef EFAULT
#define EFAULT 14
#endif
#ifndef EBUSY
#define EBUSY 16
#endif
#ifndef ENODEV
#define ENODEV 19
#endif
#ifndef EINVAL
#define EINVAL 22
#endif
#ifndef ENOTTY
#define ENOTTY 25
#endif

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef int s32;
typedef long long s64;
typedef unsigned short umode_t;
typedef long ksim_ssize_t;
typedef long long ksim_loff_t;
#define __user
#define __iomem
#ifndef __cplusplus
typedef ksim_ssize_t ssize_t;
typedef ksim_loff_t loff_t;
#define __init
#define __exit
#endif

#define ARRAY_SIZE(array) (sizeof(array) / sizeof((array)[0]))

/* The kernel's version as the module sees it: that of the newest headers here. */
#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#define LINUX_VERSION_CODE KERNEL_VERSION(6, 1, 0)

/* Modules: their information, parameters, entry and exit. */
struct module;
#define THIS_MODULE ((struct module*)0)
void ksim_register_module_init(int (*init)(void));
void ksim_register_module_exit(void (*exit)(void));
void ksim_register_param(const char* name, void* value, size_t size, int perm);
void ksim_register_param_desc(const char* name, const char* text);
void ksim_register_license(const char* text);
void ksim_register_description(const char* text);
#define KSIM_CONCAT_(a, b) a##b
#define KSIM_CONCAT(a, b) KSIM_CONCAT_(a, b)
#define module_init(fn)                                                  \
    static void __attribute__((constructor)) ksim_module_init_ctor(void) \
    {                                                                    \
        ksim_register_module_init(fn);                                   \
    }
#define module_exit(fn)                                                  \
    static void __attribute__((constructor)) ksim_module_exit_ctor(void) \
    {                                                                    \
        ksim_register_module_exit(fn);                                   \
    }
#define module_param(name, type, perm)                                            \
    static void __attribute__((constructor)) KSIM_CONCAT(ksim_param_, name)(void) \
    {                                                                             \
        ksim_register_param(#name, &name, sizeof(name), perm);                    \
    }
#define MODULE_PARM_DESC(name, text)                                                   \
    static void __attribute__((constructor)) KSIM_CONCAT(ksim_param_desc_, name)(void) \
    {                                                                                  \
        ksim_register_param_desc(#name, text);                                         \
    }
#define MODULE_DESCRIPTION(text)                                         \
    static void __attribute__((constructor)) ksim_description_ctor(void) \
    {                                                                    \
        ksim_register_description(text);                                 \
    }
#define MODULE_LICENSE(text)                                         \
    static void __attribute__((constructor)) ksim_license_ctor(void) \
    {                                                                \
        ksim_register_license(text);                                 \
    }

/* The kernel log: each printk is one record with its level (4, the default, without one). */
#define KERN_SOH "\001"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"
int printk(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* At most 10 records of one call site in 5 s, as the kernel's default rate limit. */
struct ksim_ratelimit {
    int taken;
    int count;
    long long window_start_ms;
};
int ksim_ratelimit_pass(struct ksim_ratelimit* state);
#define printk_ratelimited(...)                     \
    do {                                            \
        static struct ksim_ratelimit ksim_rl_state; \
        if (ksim_ratelimit_pass(&ksim_rl_state))    \
            printk(__VA_ARGS__);                    \
    } while (0)

/* Spinlocks: a real spinlock over an atomic word; irqsave keeps no flags. */
typedef struct {
    int locked;
} spinlock_t;
#define DEFINE_SPINLOCK(name) spinlock_t name = {0}
void ksim_spin_lock(spinlock_t* lock);
void ksim_spin_unlock(spinlock_t* lock);
#define spin_lock_irqsave(lock, flags) \
    do {                               \
        (flags) = 0;                   \
        ksim_spin_lock(lock);          \
    } while (0)
#define spin_unlock_irqrestore(lock, flags) \
    do {                                    \
        (void)(flags);                      \
        ksim_spin_unlock(lock);             \
    } while (0)

/* Register windows of physical memory. Accesses are single loads and stores. */
void __iomem* ioremap(unsigned long phys_addr, unsigned long size);
void iounmap(volatile void __iomem* addr);
u8 readb(const volatile void __iomem* addr);
void writeb(u8 value, volatile void __iomem* addr);
u32 readl(const volatile void __iomem* addr);
void writel(u32 value, volatile void __iomem* addr);

/* Memory: each kmalloc a heap block of its own (so that AddressSanitizer sees a use after
 * kfree); a kfree of a block not held is a fault. */
#define GFP_KERNEL 0xCC0u
void* kmalloc(size_t size, unsigned int flags);
void kfree(const void* block);

/* Delays: they sleep nothing, but move the stand-in's clock (ktime_get) on by the time asked
 * for (the most, for a range), so that a module's waits and time-outs run at once. */
void msleep(unsigned int ms);
void usleep_range(unsigned long min_us, unsigned long max_us);
void udelay(unsigned long us);
typedef s64 ktime_t;
ktime_t ktime_get(void);
s64 ktime_us_delta(ktime_t later, ktime_t earlier);

/* User copies: an address in the null page, a range the test has made fault (ksim::
 * fault_user_range) or any copy once put_user is made to fail, faults; a copy that meets a
 * fault part-way copies the bytes before it and returns the number not copied. */
unsigned long ksim_copy_to_user(void __user* to, const void* from, unsigned long n);
unsigned long copy_from_user(void* to, const void __user* from, unsigned long n);
#define copy_to_user(to, from, n) ksim_copy_to_user((to), (from), (n))
/* 0 for a range that reaches the null page or wraps the address space. */
int access_ok(const void __user* addr, unsigned long size);
#define put_user(x, ptr)                                                                           \
    ({                                                                                             \
        __typeof__(*(ptr)) ksim_put_user_value = (x);                                              \
        ksim_copy_to_user((ptr), &ksim_put_user_value, sizeof(ksim_put_user_value)) ? -EFAULT : 0; \
    })

/* Files and misc devices. */
struct inode {
    int ksim_unused;
};
struct file {
    void* private_data;
};
struct file_operations {
    struct module* owner;
    ksim_ssize_t (*read)(struct file*, char __user*, size_t, ksim_loff_t*);
    ksim_ssize_t (*write)(struct file*, const char __user*, size_t, ksim_loff_t*);
    long (*unlocked_ioctl)(struct file*, unsigned int, unsigned long);
    int (*open)(struct inode*, struct file*);
    int (*release)(struct inode*, struct file*);
};
#define MISC_DYNAMIC_MINOR 255
struct miscdevice {
    int minor;
    const char* name;
    const struct file_operations* fops;
    umode_t mode;
};
int misc_register(struct miscdevice* device);
void misc_deregister(struct miscdevice* device);

/* GPIO lines by number (0 to 511), with their interrupts (gpio_to_irq: 1000 + number). */
int gpio_request(unsigned int gpio, const char* label);
void gpio_free(unsigned int gpio);
int gpio_direction_input(unsigned int gpio);
int gpio_direction_output(unsigned int gpio, int value);
int gpio_get_value(unsigned int gpio);
int gpio_to_irq(unsigned int gpio);

/* Interrupts. */
typedef int irqreturn_t;
#define IRQ_NONE 0
#define IRQ_HANDLED 1
typedef irqreturn_t (*irq_handler_t)(int, void*);
#define IRQF_TRIGGER_RISING 0x00000001
#define IRQF_TRIGGER_FALLING 0x00000002
#define IRQF_TRIGGER_HIGH 0x00000004
#define IRQF_TRIGGER_LOW 0x00000008
#define IRQF_SHARED 0x00000080
int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char* name,
                void* dev);
const void* free_irq(unsigned int irq, void* dev);
void disable_irq_nosync(unsigned int irq);
void enable_irq(unsigned int irq);

#ifdef __cplusplus
}

#include <chrono>
#include <string>
#include <vector>

namespace ksim {

struct LogRecord {
    int level;         // 0 to 7; 4 for a printk without a level
    std::string text;  // as formatted, without the level prefix and the record's newline
};

// Forgets everything: unloads nothing, but drops what is held, the log and its rate limits, the
// faults, the failures and the simulated memory; sets every parameter back to its default; stops
// the interrupt thread.
void reset();

// Runs the module's init (its result) or exit. The parameters are set before a load.
int load();
void unload();
// Sets a parameter by name (false: no such parameter).
bool set_param(const std::string& name, unsigned long value);
unsigned long param(const std::string& name);
struct ParamInfo {
    std::string name;
    std::string description;
    int perm;
};
std::vector<ParamInfo> params();
std::string license();
std::string description();

// Makes the later calls of the named function fail with the error (a negative errno; for
// ioremap the map is refused; for put_user the copy faults) until reset, after the given number
// of calls that still succeed.
void fail_call(const std::string& function, int error = -EIO, int calls_before = 0);

// User memory whose copies fault, from addr for size bytes (until reset).
void fault_user_range(const void* addr, size_t size);

// Puts a flash behind the GPIO registers: reads and writes of mapped physical memory go to the
// register bank as well (nullptr takes it away; reset does too).
void attach_flash(spi_nor_pins* pins);

// The stand-in clock's advance by the delays so far, in microseconds.
long long slept_us();

// What the module holds now.
std::vector<unsigned> requested_gpios();
std::vector<unsigned> requested_irqs();
std::vector<std::string> registered_devices();
struct Mapping {
    unsigned long phys;
    unsigned long size;
};
std::vector<Mapping> mappings();
size_t allocations();
// The mode of a registered misc device's node (0 when not registered).
unsigned device_mode(const std::string& name);
// Misuses the kernel would oops or warn on ("misc_deregister of ms7200_ctrl, not registered").
std::vector<std::string> faults();

// The kernel log so far, and whether a record holds the text.
std::vector<LogRecord> log();
bool logged(const std::string& text);
size_t count_logged(const std::string& text);

// Simulated physical memory: one byte.
unsigned char phys_read8(unsigned long phys);

// A GPIO line as the module left it: an output (and its value) or an input.
bool gpio_is_output(unsigned gpio);
int gpio_output_value(unsigned gpio);
// Drives an input line from outside: its level, with the edge that a change makes.
void set_gpio_level(unsigned gpio, int level);
// The interrupt requested for a line: its flags, and how often its handler has run.
unsigned long irq_flags(unsigned irq);
unsigned long irq_handler_runs(unsigned irq);
bool irq_enabled(unsigned irq);
// Waits until no handler runs and none is due (a pending edge or a held level of an enabled
// interrupt); false when the time-out passed first.
bool wait_irq_idle(std::chrono::milliseconds timeout);

// The misc device of a name, opened as user space opens its node; the open's result in *result.
struct File;
File* open_device(const std::string& name, int* result);
long ioctl(File* file, unsigned int command, unsigned long argument);
long read(File* file, void* buffer, size_t length);
long write(File* file, const void* buffer, size_t length);
int close(File* file);

}  // namespace ksim
#endif

#endif
