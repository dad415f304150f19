#ifndef VXNETCOMM5GMNG_H
#define VXNETCOMM5GMNG_H

// The transmitter's manager of the receivers on the 5 GHz network: the receivers that have been
// granted the stream, with their signal and loss figures, as their session handlers record
// them. The media transport asks it whether to send to a receiver and hands it loss reports.

#include "ReceiverTable.h"
#include "Singleton.h"

#include <stdint.h>

#include <string>
#include <vector>

class CVXNetComm5GMng : public CVXSingleton<CVXNetComm5GMng> {
public:
    // Until the session protocol is built, opening the manager does what a receiver's login and
    // stream request do for each receiver of the box-root setting "/sim/unicast_receivers"
    // (one "<IPv4 address> <stream type>" per line, 1 the H.265 main stream, 0 the
    // sub-stream): a sink for it on port 40005. Lines that are not that are logged and skipped.
    // Closing removes those sinks. Both return 1 (also when already in that state).
    int Init();
    int CleanUp();

    // Whether the receiver of the address is sent the stream: 0 when its last reported 5 GHz
    // signal is below -75 and its product type is neither '2' nor '3'; 1 otherwise and when no
    // receiver has the address.
    int isSendStream(const char* address);
    // Stores the report's rate (a vx_lossrate_report_t) into the receiver of its address; no
    // match changes nothing. Always 0.
    int SetLossRate(void* pReport);

    // The 5 GHz connection state (a process-wide value; 0 until the sessions are built) into
    // status: 0, or -1 for a null pointer ("Bad param."). The broadcast sender's connect-status
    // function.
    static int GetConnetStatus(int* status);

    struct Receiver {
        std::string strAddr;
        int s32WifiSignal5 = 0;  // dBm, last keepalive
        char cProductType = 0;
        uint32_t u32LossRate = 0;  // loss fraction times 10000
    };
    // Adds the receiver of the address or replaces its record.
    void UpdateReceiver(const Receiver& receiver);
    void RemoveAllReceivers();
    // The receiver of the address (false for none).
    bool GetReceiver(const char* address, Receiver* receiver);

private:
    friend class CVXSingleton<CVXNetComm5GMng>;
    CVXNetComm5GMng() = default;
    ~CVXNetComm5GMng() = default;

    CVXReceiverTable<Receiver> m_receivers;
    unsigned char m_u8Inited = 0;
    std::vector<std::string> m_sinkAddrs;  // sinks opened by Init
};

#endif
