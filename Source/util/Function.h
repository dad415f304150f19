#ifndef VX_FUNCTION_H
#define VX_FUNCTION_H

#include "TimeInterval.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Process, time and text functions of both programs.

// ---- processes ----

// Runs a command line with the box's shell, draining its output so it never blocks on a full
// pipe. 0 once it has finished, whatever its exit status (an abnormal end is logged); -1 when it
// could not be started or waited for.
int ExecCommand(const char* command);

// Runs the program with the argument texts that follow, up to a null pointer, as its argument
// vector (no shell reads them) and waits. Returns its exit status (0-255; 127 when the program
// cannot be executed), or -1 when it could not be started or did not end normally.
int ExecCommand2(const char* command, ...);

// Starts the program with the argument texts that follow, up to a null pointer, its standard
// descriptors on /dev/null, and returns its process id at once (the caller waits for it, for
// example with XWaitProgressQuit), or -1 when it could not be started.
pid_t ExecCommandBackground(const char* program, ...);

// The process id of the first process of ps whose command name is name and whose arguments
// contain pattern (any arguments when pattern is null); -1 when none, 0 when ps cannot be run.
int XGetProgressIDByProgramName(const char* name, const char* pattern);

// Waits for the child pid to end, then pauses 1 s. 1 with its wait status in status, 0 when
// waiting fails.
int XWaitProgressQuit(int pid, int& status);

// ---- time ----

// Monotonic milliseconds.
uint64_t SystemGetMSCount(void);
// The same; text (size bytes, when not null) receives the count as "hh:mm:ss".
uint64_t SystemGetMSCountExt(char* text, size_t size);
// Monotonic microseconds.
uint64_t SystemGetUSCount(void);
// Wall-clock microseconds since the epoch (the argument is not used).
uint64_t SystemGetUSCount(int);
// Wall-clock seconds since the epoch.
uint64_t SystemGetSecondCount(void);
// Monotonic milliseconds cut to 31 bits (wraps after about 24.8 days).
uint32_t GetCurTimeMilliSec(void);

// Sleeps ms milliseconds; 0, or -1 when interrupted.
int XSleep(unsigned int ms);
// Sleep the whole interval, resumed after interruptions; 0, or -1 on failure.
int SleepS(unsigned int seconds);
int SleepMs(unsigned long ms);

// Counts a call on the record and returns the milliseconds since the previous call (the first
// call returns the clock itself: the record starts at 0).
uint32_t PrintTimeInterval(char* label, TimeInterval& record);

// Sets the wall clock from a local date and time (month 1-12). Always 0; a date that cannot be
// converted is logged and leaves the clock.
int XSetSystemTime(int year, int month, int day, int hour, int minute, int second);

// ---- packed date and time ----

// A date and time from 2000 to 2063 in 32 bits, UTC.
struct tagRECTIME {
    uint32_t second : 6;
    uint32_t minute : 6;
    uint32_t hour : 5;
    uint32_t day : 5;    // 1-31
    uint32_t month : 4;  // 1-12
    uint32_t year : 6;   // years since 2000
};
static_assert(sizeof(tagRECTIME) == 4, "tagRECTIME is one 32-bit word");

// Seconds since the epoch to the record and back; both read the record as UTC.
void Second2RECTIME(long seconds, tagRECTIME& out);
long RECTIME2Second(const tagRECTIME& in, long& seconds);
// The current wall-clock time as a record; 0.
int GetSysDateTime2(tagRECTIME& out);
// Sets the wall clock to the record plus hours; 0, or -1 when the clock cannot be set.
int SetSysDateTime2(const tagRECTIME& in, int hours);

// ---- text ----

// 1 for backspace, tab, line feed, carriage return and blank, else 0.
int BlankChar(int c);
// Cuts text in place at any of the delimiters into at most maximum tokens (empty tokens are
// skipped); the number of tokens stored.
int split(char** tokens, char* text, const char* delimiters, int maximum);
// Converts hexadecimal text of length characters into (length + 1) / 2 bytes (a digit that is
// not hexadecimal counts as 0); returns out.
char* CharToHex(char* out, const char* text, int length);
// The kernel's random UUID without white space; 1 when it fits into size bytes with its NUL,
// else 0.
int GetUUID(char* text, int size);

// ---- debugging ----

// Logs the ADTS headers found in the buffer.
void dumpADTS(const unsigned char* data, int length);
// Sets the core-file limit to mib MiB (unlimited when negative); the result of setrlimit().
int debug_set_coredump_size(int mib);
// 512 MiB core files named "/tmp/mmc0/core-%e-%s".
void debug_set_coredump_default(void);

#endif
