#ifndef VXSYSMNGSDI_H
#define VXSYSMNGSDI_H

#include "Mutex.h"
#include "Singleton.h"
#include "Thread.h"
#include "VXUartComm.h"
#include "vx_input_info.h"

#include <stdint.h>

#include <atomic>

// The transmitter's SDI input as the board's FPGA reports it over its serial link
// ("CVXUart2Fpga", link type 3).
//
// The FPGA sends input-information messages (command 1), eight data bytes each:
//   0-1 width BE, 2-3 lines per frame BE, 4 picture-rate code, 5 scan code (0 interlaced: the
//   height is halved to lines per field), 6 input present (non-zero: status 2, else 0),
//   7 the camera's record trigger.
// The manager keeps one SDI description, the first six fields of a vx_inputinfo (width,
// height, rate code, scan code, status, trigger: 24 bytes); u32Restart is not part of it.
//
// Change filter: a message equal to the stored description (all 24 bytes) resets a change
// counter; one that differs counts. The third consecutive differing message is stored (the
// three need not be equal to each other) and the counter starts again, so every new
// description takes three messages and a single noisy message never moves the input.
//
// Silence watch: the manager's thread looks every 200 ms. It stays idle until the first message;
// then, while the stored status is not 0, more than 1000 ms without a message sets the status
// to 0 (the other fields kept) with "sdi uart timeout, no sdi input!!!", once per silence. Time
// is the process clock's (vx_clock.h).
//
// A port that does not open leaves the link's thread idle: the description stays all zero
// (status 0) and the input manager uses HDMI.
//
// Concurrency: the link's receive thread delivers the messages, the manager's thread runs the
// watch, any thread may call GetSDIInfo; one recursive mutex guards the description, the
// counter, the message-seen flag and the last-message time. CleanUp unregisters outside that
// mutex: the link's unregister waits for a delivery in progress, which takes it.
class CVXSysMngSdi : public CVXSingleton<CVXSysMngSdi>, public CThread {
public:
    // Creates the link on the described port, registers the message callback and starts the
    // watch: the thread's start result (1), or 0 when the link did not start or the callback was
    // refused (everything undone). Already inited: 1.
    int Init(const vx_uart_mnt_info_t* pstUartInfo);
    // Stops the watch (waiting for it), unregisters the callback and deletes the link; 1. No
    // message is delivered once it has returned.
    int CleanUp();
    // Copies the stored description into the first six fields of pstInfo (u32Restart is left
    // alone): 0, or -1 for a null pointer.
    int GetSDIInfo(vx_inputinfo* pstInfo);
    // Sends one frame to the FPGA ("send vimode to fpga"): the frame's length, or -1 without a
    // link or when the send failed.
    int SendUartFpgaMsg(VX_UART_CMD_T cmd, const unsigned char* data, unsigned short length);

protected:
    void ThreadProc() override;

private:
    friend class CVXSingleton<CVXSysMngSdi>;
    friend class CVXSysMngSdiPeer;  // the tests' and the fuzz harness's view
    CVXSysMngSdi();
    ~CVXSysMngSdi() override;

    static int _uartFpgaMsgCallback(VX_UART_CMD_T cmd, const unsigned char* data,
                                    unsigned short length, void* user);
    // Command 1 goes to the filter; any other is logged "illegal cmd: %02x". 0.
    int _onUartFpgaMsg(VX_UART_CMD_T cmd, const unsigned char* data, unsigned short length);
    // One input-information message (eight bytes) through the change filter.
    void _fpgaMsgSetInputInfo(const unsigned char* data);

    CVXUartComm* m_pUartComm = nullptr;
    uint8_t m_u8MsgSeen = 0;
    uint64_t m_u64LastMsgTime = 0;  // monotonic ms
    vx_inputinfo m_stSdiInfo = {};  // the first six fields are the description
    uint32_t m_u32ChangeCount = 0;
    CMutex m_mutex;
    std::atomic<uint64_t> m_u64WatchPasses{0};  // passes of the watch, for the tests
};

#endif
