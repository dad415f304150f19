#ifndef VX_MISC_H
#define VX_MISC_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The firmware's way to the operating system outside its own sockets and files: shell command
// lines, the boot-loader environment, small value files, system figures, hex and Base64 text,
// whole-buffer I/O and physical registers.
//
// Shell command lines run with the box's shell ("/bin/sh -c", through vx_path()) and the box's
// PATH only (see vx_exec.h). Text from outside never goes into a command line: use vx_exec.h.

// Runs one command line. wait = 1: waits and returns 0 for exit status 0, -1 for any other
// status, a child ended by a signal, a shell that could not be started or a failed wait.
// wait = 0: returns 0 once the child is started (-1 when it could not be) and reaps it when it
// ends.
int vx_system_cmd(const char* command, unsigned char wait);

// Runs one command line and waits, its standard output appended to *output (null: read and
// dropped). Returns the wait status (as waitpid() gives it), or -1 when the shell could not be
// started or waited for. The module's queries and ExecCommand read commands through it.
int vx_shell_run(const char* command, std::string* output);

// Flushes the file systems ("sync").
void vx_sync(void);

// Reads one variable of the boot-loader environment (fw_printenv). prefix is the name with its
// "=" ("CountryCode="), matched at the start of a line only. The value (up to the first blank
// or line end) is copied into value, cut to size - 1 bytes and NUL-terminated. Returns 0 when
// found, -2 when not there (value untouched), -1 when fw_printenv could not be run or failed.
int vx_env_param_get(const char* prefix, char* value, size_t size);

// The same lookup in a text that fw_printenv printed (one "name=value" a line): 0 found, -2
// not there. prefix must not be empty, value not null, size not 0.
int vx_env_param_find(const std::string& printed, const char* prefix, char* value, size_t size);

// Reads the decimal number at the start of a small value file (box path) into *value; the
// default stays when the path is null or the file is missing or empty; text that is not a
// number reads as 0. Always returns 0.
int _vx_ini_readparam(const char* path, int* value, int defaultValue);

// Free memory in bytes (MemFree), -1 on failure.
int64_t vx_get_free_mem_bytes(void);

// Available bytes of the first volume of UBI device ubi (as df shows "/dev/ubi<N>_0"), -1 on
// failure.
int64_t vx_get_free_flash_bytes(int ubi);

// 1 when a process line of ps holds the name, 0 when none, -1 when ps cannot be run.
int vx_check_process_exist(const char* name);

// Board type from the sysfs GPIO pin: 0 transmitter (value non-zero), 1 receiver (value 0), -1
// on failure.
int vx_get_board_type(int gpio);

// Looks an IPv4 address up in the ARP table. result (64 bytes) receives the MAC in upper case
// with colons in its first 32 bytes and without colons in its second 32 bytes. 0 found, -1
// otherwise.
int vx_ip2mac(char* result, const char* ip);

// The value of one hexadecimal digit (either case), -1 for any other character.
int vx_hex_digit(char c);

// Converts exactly two hexadecimal digits into one byte: 0, or -1.
int vx_str2hex(unsigned char* out, const char* text);

// Write or read until length bytes are transferred (interrupted calls are repeated; full_read
// also stops at the end of the file). The count transferred, or -1 when the first call fails.
int full_write(int fd, const unsigned char* buffer, int length);
int full_read(int fd, unsigned char* buffer, int size);

// Base64 (standard alphabet, "=" padding). vx_s2base64 encodes length bytes into destination,
// which must hold (length + 2) / 3 * 4 + 1 bytes, or into a new malloc'd buffer when it is
// null. vx_base642s decodes until "=" or the end (blanks and line ends are skipped; any other
// character outside the alphabet fails) into destination (at most size bytes with the NUL) or a
// new malloc'd buffer; *count (when not null) receives the bytes decoded. Both return the
// NUL-terminated destination, or null.
char* vx_s2base64(const unsigned char* source, char* destination, int length);
unsigned char* vx_base642s(const char* text, unsigned char* destination, int size, int* count);

// Maps size bytes of physical memory at address ("/dev/mem") and returns a pointer to the
// address in the mapping, or null. Mappings of one page are shared and counted.
void* memmap(uint32_t address, uint32_t size);
// Releases a pointer of memmap(): 0, or -1 when it lies in no mapping.
int memunmap(void* pointer);

// One 32-bit register. vx_set_reg returns 0, or -1 when the register cannot be mapped;
// vx_get_reg returns the value, 0 when the register cannot be mapped.
int vx_set_reg(uint32_t address, uint32_t value);
uint32_t vx_get_reg(uint32_t address);

// The SoC's GPIO controller, group 0..14, pins as a bit mask 0..255 (bit n = pin n).
// vx_gpio_set makes the masked pins outputs and writes value (already shifted to the pins'
// bits) to them. vx_gpio_get returns the masked pins' data bits and leaves the pins'
// directions as they are. Both return -1 for a bad group or mask or a register that cannot be
// mapped.
int vx_gpio_set(int group, int mask, int value);
int vx_gpio_get(int group, int mask);

#endif
