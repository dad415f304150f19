#ifndef VXNETCOMMMNG_H
#define VXNETCOMMMNG_H

#include "Mutex.h"
#include "ReceiverTable.h"
#include "Singleton.h"

#include <stdint.h>

#include <string>
#include <vector>

// The transmitter's manager of the 2.4 GHz control sessions and their receivers.
class CVXNetCommMng : public CVXSingleton<CVXNetCommMng> {
public:
    // Until the session protocol is built, opening the manager does what a receiver's login
    // does for each receiver of the box-root setting "/sim/receivers_24g" (StreamRequests.h): a
    // sink for it on port 40006, which takes its feedback (I-frame requests, loss reports; the
    // receiver's 2.4 GHz path in broadcast mode) and carries the stream only when that receiver
    // asked for it over 2.4 GHz (_enableSendStreamBy2_4g). Closing removes those sinks. Both
    // return 1 (also when already in that state).
    int Init();
    int CleanUp();

    // The input state last stored by the video input manager: video source status (0 no
    // source) and video mode (VX_VI_MODE_E). GetInputInfo gives 0, or -1 for a null pointer.
    int GetInputInfo(uint32_t* pu32VidSrcStatus, uint32_t* pu32ViMode);
    void SetInputInfo(uint32_t u32VidSrcStatus, uint32_t u32ViMode);

    // Whether the 2.4 GHz receiver with the device number is the one that gets the stream over
    // 2.4 GHz: non-zero to send. 0 for a device number no receiver has.
    int _enableSendStreamBy2_4g(uint32_t u32DevNo);
    // Stores the report's rate (a vx_lossrate_report_t) into the receiver of its address; no
    // match changes nothing. Always 0.
    int SetLossRate(void* pReport);
    // Stores 1 to 4 as the broadcast MCS and passes it to the Wi-Fi configuration manager; 0
    // and values above 4 are ignored (-1). The Wi-Fi manager's result otherwise.
    int SetMcs(uint32_t u32Mcs);

    // The logged-in 2.4 GHz receivers, as their session handlers record them: address, device
    // number, whether it asked for the stream over 2.4 GHz, and its last loss figure.
    struct Receiver {
        std::string strAddr;
        uint32_t u32DevNo = 0;
        uint8_t u8SendBy2_4g = 0;
        uint32_t u32LossRate = 0;
    };
    // Adds the receiver of the address or replaces its record.
    void UpdateReceiver(const Receiver& receiver);
    void RemoveAllReceivers();
    // The receiver of the address (false for none).
    bool GetReceiver(const char* address, Receiver* receiver);
    // Whether the address is a receiver of a 2.4 GHz session: one recorded, or one whose sink
    // Init opened.
    bool KnowsReceiver(const char* address);

private:
    friend class CVXSingleton<CVXNetCommMng>;
    CVXNetCommMng() = default;
    ~CVXNetCommMng() = default;

    unsigned char m_u8Inited = 0;
    CMutex m_mutex;
    uint32_t m_u32VidSrcStatus = 0;
    uint32_t m_u32ViMode = 0;
    CVXReceiverTable<Receiver> m_receivers;
    uint32_t m_u32Mcs = 0;
    std::vector<std::string> m_sinkAddrs;  // sinks opened by Init, under m_mutex
};

#endif
