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
    // Whether the receiver of the address is sent the stream: 0 when its last reported 5 GHz
    // signal is below -75 and its product type is neither '2' nor '3'; 1 otherwise and when no
    // receiver has the address.
    int isSendStream(const char* address);
    // Stores the report's rate (a vx_lossrate_report_t) into the receiver of its address; no
    // match changes nothing. Always 0.
    int SetLossRate(void* pReport);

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
};

#endif
