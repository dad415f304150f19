#ifndef VXMEDIATRANSMNG_H
#define VXMEDIATRANSMNG_H

// The receiver's media transport manager: the bridge between the transport library's receivers
// and AV buffer channel 0 "TX_HD", which the codec manager reads.
//
// What the receivers deliver becomes records of the channel:
// - stream type 1 (H.265, either transport mode): every slice goes into the jitter buffer and
//   every frame that comes out complete is one record, a 469-byte frame header in which only
//   frame type, length and codec are set, then the frame;
// - any other stream type in unicast mode: every datagram unchanged, in the order of its
//   absolute sequence (VXUnicastReorder.h);
// - any other stream type in broadcast mode: every piece unchanged, in arrival order.
//
// The receivers come and go with the control sessions (unicast) and the Wi-Fi manager
// (broadcast); the library keeps them, this manager only asks for them. Results are 1 for
// success and 0 for failure unless said otherwise.

#include "Singleton.h"
#include "VXPieceCatch.h"
#include "VXUnicastReorder.h"
#include "vx_media_datagram.h"

#include <stdint.h>

#include <atomic>
#include <memory>

class CVXMediaTransMng : public CVXSingleton<CVXMediaTransMng> {
public:
    typedef int (*ConnectStatusFn)(int* status);

    // Creates the transport instance, the frame buffer, the channel writer and the broadcast
    // receiver object; 1 also when already inited. 0 when the instance cannot be created, or
    // when the broadcast receiver cannot: unicast reception works then all the same, and a
    // later Init tries again only what is missing.
    int Init();
    // Releases whatever Init made (broadcast receiver, instance with every unicast receiver,
    // channel writer, frame buffer); 1, or 0 when the library refused a step.
    int CleanUp();

    // The 5 GHz and 2.4 GHz unicast receivers: channel, the transmitter's address, its media
    // port and the second local port. Datagrams are taken only from that transmitter.
    int CreateReceiver(uint32_t chn, const char* txAddr, uint16_t txPort, uint16_t secondPort,
                       ConnectStatusFn status);
    int CreateReceiver_24G(uint32_t chn, const char* txAddr, uint16_t txPort, uint16_t secondPort,
                           ConnectStatusFn status);
    // Destroying a receiver starts the order of the unicast datagrams afresh.
    int DestroyReceiver(uint32_t chn, const char* txAddr, uint16_t txPort);
    int DestroyReceiver_24G(uint32_t chn, const char* txAddr, uint16_t txPort);

    // Broadcast reception, keyed by the transmitter's MAC address text (12 hexadecimal digits).
    int StartBroadcastReciever(const char* txMac);
    int StopBroadcastReciever(const char* txMac);
    int BroacastRecieverClear();
    int GetRadiotapSignal(int8_t* signal);
    int GetBroadcastRecvLostRate(double* rate);

    void SetStreamType(uint8_t type);
    // 0 unicast, 1 broadcast: the result of the library's unicast switch (0 or -1).
    int SetReceiverMode(int mode);
    void ClearUnicastMediaPacketMap();

    // The channel callbacks of the library.
    static void* _openForRead(unsigned int chn);
    static void* _openForWrite(unsigned int chn);
    static int _close(void* handle);
    // One record of one part: the write's result, or -1 ("bad param") for a null handle or data.
    static int _putData(void* handle, const void* data, unsigned int length);

    // Every datagram or piece a receiver delivers: 0, or -1 when it was not taken into the
    // channel (refused, or the channel write failed).
    static int _putDataCb(void* handle, const void* data, unsigned int length, void* user);
    // One record of at most 3 MiB with a 10 ms wait: its length, 0 when none came, -1 on
    // failure ("read av fifo fail", or "bad param" for a null user).
    static int _getDataCb(void* handle, void* buffer, unsigned int maximum, void* user,
                          media_head_s* head);

    // The catch history of the unicast pieces (VXPieceCatch.h): the piece of that absolute
    // sequence, or an empty pointer.
    std::shared_ptr<FramePieceData> GetFramePieceFromCatch(uint64_t sequence);
    // The library's catch-frame slot: 0 when the piece was kept, -1 when it was not ("bad param"
    // for a null user; a null, short or H.265 piece).
    static int _catchFrameCb(const void* data, unsigned int length, void* user);

    static constexpr uint32_t kFrameBufSize = 3145728;

private:
    friend class CVXSingleton<CVXMediaTransMng>;
    CVXMediaTransMng() = default;
    ~CVXMediaTransMng() = default;

    struct LocalAddr {
        char szAddr[16];
        uint16_t u16Port;
    };

    int _putDataCbv2(void* handle, const void* data, unsigned int length);
    int _putH265Data(void* handle, const uint8_t* data, uint32_t length);
    int createUnicast(uint32_t chn, const char* txAddr, uint16_t txPort, uint16_t secondPort,
                      ConnectStatusFn status, bool link24G);
    int destroyUnicast(uint32_t chn, const char* txAddr, uint16_t txPort, bool link24G);
    int ctrl(unsigned int operation, void* argument, int length);
    int _catchFrame(const uint8_t* data, uint32_t length);

    // Made by Init on the main thread, used by the Wi-Fi manager's and the sessions' threads;
    // the buffer and the channel writer are in place before it is published.
    std::atomic<void*> m_pstMediaTrans{nullptr};
    LocalAddr m_st5GLocalAddr = {};
    LocalAddr m_st24GLocalAddr = {};
    unsigned char m_bInited = 0;
    std::atomic<unsigned char> m_bUnicast{1};
    CVXUnicastReorder m_reorder{_putData};
    CVXPieceCatch m_catch;
    std::unique_ptr<uint8_t[]> m_pu8FrameBuf;
    void* m_hAvBufWrite = nullptr;
    uint32_t m_u32FrameBufSize = 0;
    uint64_t m_u64LastLossCheckMs = 0;  // under the jitter buffer's mutex
    static std::atomic<int> m_streamType;
};

#endif
