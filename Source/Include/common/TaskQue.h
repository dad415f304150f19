#ifndef VX_TASKQUE_H
#define VX_TASKQUE_H

#include "Mutex.h"
#include "Semaphore.h"

#include <stdint.h>

// Task id of the quit request that CThread::SignalQuit puts.
#define XTASK_QUIT 1

struct tagTASK {
    uint32_t id;  // task id
    unsigned char data[532];
};
static_assert(sizeof(tagTASK) == 536, "tagTASK is 536 bytes");

class CTaskNode {
public:
    CTaskNode() { Init(); }
    virtual ~CTaskNode() = default;

    // Zeroes the task and unlinks the node.
    void Init();
    tagTASK* GetTask() { return &m_task; }
    void SetTask(const tagTASK* task);

private:
    friend class CTaskNodeManager;
    tagTASK m_task;
    CTaskNode* m_pNext = nullptr;
};

// The nodes of one task queue: a FIFO of used nodes and a free list, fed by chunks of
// kChunkNodes nodes allocated together. The first node of each chunk never holds a task: it
// links the chunks, so each chunk adds kChunkNodes - 1 usable nodes. Nodes go back to the
// system only when the manager is destroyed.
//
// The semaphore counts the used nodes no waiting getter has claimed yet (as in CMsgQue).
class CTaskNodeManager {
public:
    static const int kChunkNodes = 64;

    CTaskNodeManager() = default;
    ~CTaskNodeManager();
    CTaskNodeManager(const CTaskNodeManager&) = delete;
    CTaskNodeManager& operator=(const CTaskNodeManager&) = delete;

    // A free node (initialised), allocating a chunk when none is left; null when out of memory.
    CTaskNode* GetFreeTask();
    void PutFreeTask(CTaskNode* node);
    // append != 0 links the node at the tail (FIFO), append == 0 at the head (taken next).
    void PutUsedTask(CTaskNode* node, int append);
    // The oldest used node, or null when none. wait != 0 blocks until one is there.
    CTaskNode* GetUsedTask(unsigned char wait);
    int GetUsedTaskNodeCount();
    // Allocates a chunk: returns one of its nodes and puts the others on the free list.
    CTaskNode* AllocTask();

private:
    CSemaphore m_semUsed{0};
    uint32_t m_nUsed = 0;
    CTaskNode* m_pChunks = nullptr;
    CTaskNode* m_pUsedHead = nullptr;
    CTaskNode* m_pUsedTail = nullptr;
    CTaskNode* m_pFree = nullptr;
    CMutex m_mutex{"TaskQue"};
};

// A bounded queue of task records, put by any thread and taken by one worker.
class CTaskQue {
public:
    CTaskQue(const char* name, int maxTasks);
    virtual ~CTaskQue();
    CTaskQue(const CTaskQue&) = delete;
    CTaskQue& operator=(const CTaskQue&) = delete;

    // Queues a copy of the task (append: see CTaskNodeManager::PutUsedTask); the node used, or
    // null when refused (queue full, no memory), with a line on standard error. Concurrent puts
    // never queue more than the maximum.
    CTaskNode* PutTask(const tagTASK* task, int append);
    // 1 a task was copied into *out, 0 none. wait != 0 blocks until a task arrives.
    int GetTask(tagTASK* out, unsigned char wait);

private:
    char m_szName[64];
    int m_nMaxTasks;
    CTaskNodeManager* m_pManager;
    // Puts take turns, so that the check of the maximum and the insert are one step.
    CMutex m_putMutex{"TaskQuePut"};
};

#endif
