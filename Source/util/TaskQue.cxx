/*
 * Passes fixed-size task records between threads through a bounded queue. PutTask copies the
 * record into a node from the free list, or from a new chunk when that list is empty, and links it
 * into the used list; GetTask unlinks the head, copies the record out and returns the node to the
 * free list. The manager's mutex guards both lists and the chunk list, while its semaphore counts
 * the used nodes that no getter has claimed yet. Nodes are reused, and their memory is released
 * only when the manager is destroyed.
 */
#include "TaskQue.h"

#include "vx_objname.h"

#include <stdio.h>

#include <securec.h>

#include <new>

void CTaskNode::Init()
{
    memset_s(&m_task, sizeof(m_task), 0, sizeof(m_task));
    m_pNext = nullptr;
}

void CTaskNode::SetTask(const tagTASK* task)
{
    memcpy_s(&m_task, sizeof(m_task), task, sizeof(*task));
}

CTaskNodeManager::~CTaskNodeManager()
{
    CTaskNode* chunk = m_pChunks;
    while (chunk != nullptr) {
        // Read before the delete, because the link lies inside the chunk, in its first node.
        CTaskNode* next = chunk->m_pNext;
        delete[] chunk;
        chunk = next;
    }
}

CTaskNode* CTaskNodeManager::AllocTask()
{
    // Allocated before the mutex is taken, so other threads are not held up by the allocator.
    CTaskNode* chunk = new (std::nothrow) CTaskNode[kChunkNodes];
    if (chunk == nullptr)
        return nullptr;
    CMutexLocker lock(m_mutex);
    // Node 0 never carries a task: it links the chunks for the destructor. Node 1 goes to the
    // caller and the rest join the free list, so a chunk of n nodes adds n - 2 there.
    chunk[0].m_pNext = m_pChunks;
    m_pChunks = chunk;
    for (int i = 2; i < kChunkNodes; ++i) {
        chunk[i].m_pNext = m_pFree;
        m_pFree = &chunk[i];
    }
    return &chunk[1];
}

CTaskNode* CTaskNodeManager::GetFreeTask()
{
    {
        CMutexLocker lock(m_mutex);
        CTaskNode* node = m_pFree;
        if (node != nullptr) {
            m_pFree = node->m_pNext;
            node->Init();
            return node;
        }
    }
    return AllocTask();
}

void CTaskNodeManager::PutFreeTask(CTaskNode* node)
{
    CMutexLocker lock(m_mutex);
    node->m_pNext = m_pFree;
    m_pFree = node;
}

void CTaskNodeManager::PutUsedTask(CTaskNode* node, int append)
{
    {
        CMutexLocker lock(m_mutex);
        node->m_pNext = nullptr;
        if (m_pUsedHead == nullptr) {
            m_pUsedHead = m_pUsedTail = node;
        } else if (append) {
            m_pUsedTail->m_pNext = node;
            m_pUsedTail = node;
        } else {
            // Without append the node becomes the head and is the next one taken.
            node->m_pNext = m_pUsedHead;
            m_pUsedHead = node;
        }
        ++m_nUsed;
    }
    // Posted after the node is linked, so a getter that this token wakes finds a node in the list.
    m_semUsed.Post();
}

CTaskNode* CTaskNodeManager::GetUsedTask(unsigned char wait)
{
    // As in CMsgQue: a waiting getter claims a token before it takes the mutex; one that does
    // not wait takes only unclaimed nodes and never blocks under the mutex.
    if (wait)
        m_semUsed.Wait();
    CMutexLocker lock(m_mutex);
    if (m_pUsedHead == nullptr || (!wait && !m_semUsed.TryWait()))
        return nullptr;
    CTaskNode* node = m_pUsedHead;
    m_pUsedHead = node->m_pNext;
    // Otherwise the tail would still point at a node that is about to be reused.
    if (m_pUsedHead == nullptr)
        m_pUsedTail = nullptr;
    node->m_pNext = nullptr;
    --m_nUsed;
    return node;
}

int CTaskNodeManager::GetUsedTaskNodeCount()
{
    CMutexLocker lock(m_mutex);
    return static_cast<int>(m_nUsed);
}

CTaskQue::CTaskQue(const char* name, int maxTasks)
    : m_nMaxTasks(maxTasks), m_pManager(new (std::nothrow) CTaskNodeManager())
{
    vx_copy_name(m_szName, name);
}

CTaskQue::~CTaskQue()
{
    delete m_pManager;
}

CTaskNode* CTaskQue::PutTask(const tagTASK* task, int append)
{
    // The manager is null when its allocation failed; the queue then refuses puts, and GetTask
    // returns 0.
    if (m_pManager == nullptr || task == nullptr)
        return nullptr;
    // Gets only lower the count meanwhile, so a put that passed the check still fits.
    CMutexLocker putting(m_putMutex);
    if (m_pManager->GetUsedTaskNodeCount() >= m_nMaxTasks) {
        fprintf(stderr, "%s PutTask() Max Tasks(%d) Reached.\n", m_szName, m_nMaxTasks);
        return nullptr;
    }
    CTaskNode* node = m_pManager->GetFreeTask();
    if (node == nullptr) {
        fprintf(stderr, "PutTask() Get Free Node Failed.\n");
        return nullptr;
    }
    node->SetTask(task);
    m_pManager->PutUsedTask(node, append);
    return node;
}

int CTaskQue::GetTask(tagTASK* out, unsigned char wait)
{
    CTaskNode* node = m_pManager ? m_pManager->GetUsedTask(wait) : nullptr;
    if (node == nullptr) {
        // An empty queue is an ordinary result for a getter that does not wait, so only a waiting
        // one reports it.
        if (wait)
            fprintf(stderr, "CTaskQue::GetTask() Error.\n");
        return 0;
    }
    // A null out takes the task off the queue and drops it.
    if (out != nullptr)
        memcpy_s(out, sizeof(*out), node->GetTask(), sizeof(tagTASK));
    // Comes after the copy, since a put may overwrite the node as soon as it is on the free list.
    m_pManager->PutFreeTask(node);
    return 1;
}
