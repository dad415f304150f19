#ifndef VXUARTCOMM_H
#define VXUARTCOMM_H

#include "CallbackInfo.h"
#include "Serial.h"
#include "Thread.h"
#include "VXUartFrame.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

// What a link's owner is handed for each good frame (VXUartFrame.h): the command, the payload
// (valid during the call) and its length, and the user pointer it registered. A non-zero
// result is logged.
typedef int (*UartEventCallback)(VX_UART_CMD_T cmd, const unsigned char* payload,
                                 unsigned short length, void* user);

// One serial link: its port, opened through CSerial, and a receive thread that cuts what comes
// in into frames of the link's type (VXUartFrame.h) and hands each good one to the one callback
// registered. Sending packs a command and its data into the link's frame and writes it.
//
// The receive thread sleeps while the link-open flag is clear (the port failed to open or was
// stopped), else reads with a 3000 ms time-out; a frame cut by a silence that long is lost. It
// waits for data in slices of 100 ms, and ends within one slice of CleanUp.
//
// Concurrency:
// - The port is never closed or opened under a read or a write in progress: Start, Stop,
//   RestartSerial, Init and CleanUp wait for them to end (a read waits at most one 100 ms
//   slice), and the receive thread lets such a change go first.
// - SendFrame and SendRawFrame may be called from any thread; each frame is packed in the
//   caller's own buffer and written whole under the port's write lock, so frames of two
//   senders never interleave. An owner that sends under its own lock takes it before calling.
// - Delivery holds the registration lock: UnregisterUartEventCallback returns only once a
//   delivery in progress has ended. The callback may unregister itself (the lock is
//   recursive), but a thread that unregisters must not hold a lock the callback takes.
class CVXUartComm : public CThread {
public:
    // Copies the link description; nothing is opened. name is the receive thread's name.
    CVXUartComm(const char* name, const vx_uart_mnt_info_t* info);
    ~CVXUartComm() override;

    // Opens the port ("OPEN SERIAL ERROR!" and the link-open flag cleared when it fails) and
    // starts the receive thread; the result of starting it.
    int Init();
    // Stops the receive thread, waiting for it, and closes the port; 1.
    int CleanUp();
    // Closes the port and opens it again with the stored description: 1 with the link-open flag
    // set, or 0 with it clear ("Restart Serial error!").
    int Start();
    // Clears the link-open flag and closes the port; 1.
    int Stop();
    // Closes the port and opens it with the given description, which is not stored; 1, or 0
    // ("Restart Serial error!", the link-open flag cleared).
    int RestartSerial(const vx_uart_mnt_info_t* info);

    // Packs and writes one frame of the link's type: its length, or -1 ("Send Frame error!")
    // when the packer refused it or fewer bytes were written.
    int SendFrame(VX_UART_CMD_T cmd, const unsigned char* data, unsigned short length);
    // Writes the bytes as they are: the length, or -1 ("Send Raw Frame error!").
    int SendRawFrame(const unsigned char* data, unsigned short length);

    // 1 when stored (none registered before and a function given), else 0.
    int RegisterUartEventCallback(UartEventCallback callback, void* user);
    // 1 when the pair given is the one registered, which is cleared, else 0.
    int UnregisterUartEventCallback(UartEventCallback callback, void* user);

    // "%s, len=%d, %s": the direction ("MCU->SOC", "SOC->MCU"), the length and the bytes in
    // hex, except for frames of the commands 0x31 and 0xA3 (byte 11), which carry secrets.
    void DumpMcuFrameInfo(const char* direction, const unsigned char* bytes, int length);
    void DumpPcFrameInfo(const char* direction, const unsigned char* bytes, int length);
    void DumpFpgaFrameInfo(const char* direction, const unsigned char* bytes, int length);

protected:
    void ThreadProc() override;

private:
    // The receive thread's reads of the port.
    class PortReader : public UartByteSource {
    public:
        explicit PortReader(CVXUartComm& link) : m_link(link) {}
        int ReadBytes(uint8_t* buffer, int size) override;

    private:
        CVXUartComm& m_link;
    };

    // Runs a close or open of the port with no read or write on it meanwhile.
    template <typename Change>
    int changePort(Change change);
    int reopenPort(const vx_uart_mnt_info_t& info);
    int writePort(const unsigned char* data, int length);
    void deliver(const UartFrame& frame);
    void dumpFrame(const char* direction, const unsigned char* bytes, int length);

    char m_szName[64];
    vx_uart_mnt_info_t m_stUartInfo;  // the stored description
    vx_uart_mnt_info_t m_stPortInfo;  // the description the port was last opened with
    CSerial m_serial;
    UartFrameReader m_reader;  // receive and frame buffers; the receive thread's alone
    PortReader m_portReader;
    std::atomic<unsigned char> m_u8LinkOpen{1};

    // Opens and closes hold it exclusively, reads and writes shared.
    std::shared_mutex m_portLock;
    std::mutex m_changeMutex;
    std::condition_variable m_changeDone;
    int m_s32PortChanges = 0;  // changes waiting for m_portLock (under m_changeMutex)
    std::atomic<unsigned> m_u32PortOpens{0};  // how often the port was opened
    unsigned m_u32OpensSeen = 0;              // the receive thread's last look at it

    std::recursive_mutex m_callbackLock;
    CCallbackInfo<UartEventCallback> m_stCallback;
};

#endif
