#ifndef VX_MSGQUE_H
#define VX_MSGQUE_H

#include "Mutex.h"
#include "Semaphore.h"

#include <stdint.h>

#include <list>

// Message id of the quit request that CThread::SignalQuit sends.
#define XMSG_QUIT 1

struct tagXMSG {
    uint32_t msg;  // message id
    uint32_t param1;
    unsigned long param2;
    uint64_t time;  // monotonic milliseconds when the message was queued
};

// A bounded mailbox of small messages, sent by any thread and received by one worker.
//
// Receive order: messages are taken from the back of the list. Priority 0 appends at the back,
// so priority-0 messages come out newest first; priority 1 inserts at the front, so those come
// out only when no priority-0 message is left, oldest first.
//
// The semaphore counts the messages no receiver has claimed yet: a waiting receiver claims one
// before it takes the mutex, so no receiver ever blocks while it holds the mutex.
class CMsgQue {
public:
    CMsgQue(const char* name, int size);
    virtual ~CMsgQue();
    CMsgQue(const CMsgQue&) = delete;
    CMsgQue& operator=(const CMsgQue&) = delete;

    // 1 queued; 0 refused: queue full, priority above 1, or no longer accepting (QuitMsg).
    int SendMsg(unsigned msg, unsigned param1, unsigned long param2, unsigned priority);
    // 1 a message was taken into *out, 0 none. wait != 0 blocks until a message arrives.
    int RecvMsg(tagXMSG* out, unsigned char wait);
    // Drops the queued messages (those not already claimed by a waiting receiver).
    int ClearMsg();
    // Stops accepting messages for good; queued ones stay receivable.
    int QuitMsg();
    int GetMsgCount();
    int GetMsgSize();
    void SetMsgSize(int size);

private:
    int takeBack(tagXMSG* out);

    int m_nMaxMsg;
    int m_nMsg = 0;
    unsigned char m_bAccepting = 1;
    char m_szName[64];
    std::list<tagXMSG> m_msgList;
    CMutex m_mutex{"MsgQue"};
    CSemaphore m_semaphore{0};
};

#endif
