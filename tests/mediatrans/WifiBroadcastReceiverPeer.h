#ifndef WIFIBROADCASTRECEIVERPEER_H
#define WIFIBROADCASTRECEIVERPEER_H

// The tests' view of the broadcast receiver: its capture path and block bookkeeping, its
// retransmission socket and list, and the frames of its UDP input.
#include "WifiBroadcastReceiver.h"

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class WifiBroadcastReceiverPeer {
public:
    explicit WifiBroadcastReceiverPeer(WifiBroadcastReceiver& receiver) : m_receiver(receiver) {}

    // The capture path: a captured frame, or the fragment of a well-formed one.
    void frame(const uint8_t* bytes, size_t length) { m_receiver.ParseFrame(bytes, length); }
    void process(const uint8_t* bytes, size_t length) { m_receiver.ProcessPacket(bytes, length); }
    void process(const std::vector<uint8_t>& fragment)
    {
        process(fragment.data(), fragment.size());
    }
    int recv() { return m_receiver.Recv(); }

    int openRequestSocket() { return m_receiver.CreateNackSockfd(); }
    int takeRetransmitted(int fd) { return m_receiver.OnRecvUdpUnicast(fd); }
    int requestSocket() const { return m_receiver.m_nack_sockfd; }

    std::vector<uint64_t> blocks()
    {
        return keys(m_receiver.m_block_list, m_receiver.m_block_mutex);
    }
    // The block held under id; empty when none is.
    std::shared_ptr<WifiBlockPacket> block(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m_receiver.m_block_mutex);
        auto found = m_receiver.m_block_list.find(id);
        return found == m_receiver.m_block_list.end() ? nullptr : found->second;
    }
    // A block as the capture path starts it.
    void gatherBlock(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m_receiver.m_block_mutex);
        auto block = std::make_shared<WifiBlockPacket>();
        block->block_id = id;
        m_receiver.m_block_list[id] = block;
    }
    // The fragments of a held block: index to frag_size and first byte.
    std::map<int, std::pair<uint32_t, int>> fragments(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m_receiver.m_block_mutex);
        std::map<int, std::pair<uint32_t, int>> held;
        for (const auto& entry : m_receiver.m_block_list.at(id)->fragments)
            held[entry.first] = {entry.second->frag_size, entry.second->data.get()[0]};
        return held;
    }

    std::shared_ptr<WifiBlockPacket> retransmitted(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m_receiver.m_retran_mutex);
        auto found = m_receiver.m_retran_block_list.find(id);
        return found == m_receiver.m_retran_block_list.end() ? nullptr : found->second;
    }
    size_t retransmittedCount()
    {
        std::lock_guard<std::mutex> lock(m_receiver.m_retran_mutex);
        return m_receiver.m_retran_block_list.size();
    }
    int timeoutUs() const { return m_receiver.m_retran_timeout_us; }

    // The keys of the frames the UDP input holds.
    std::vector<uint64_t> frameKeys()
    {
        return keys(m_receiver.m_frame_list, m_receiver.m_frame_mutex);
    }

private:
    template <typename List>
    static std::vector<uint64_t> keys(const List& list, std::mutex& mutex)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint64_t> held;
        for (const auto& entry : list)
            held.push_back(entry.first);
        return held;
    }

    WifiBroadcastReceiver& m_receiver;
};

#endif
