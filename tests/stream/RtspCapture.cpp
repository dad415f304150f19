/*
 * Wraps test payloads in hand-built TCP or UDP and IPv4 headers, saves them as a capture, and
 * turns tshark's printout of a capture into rows of strings. writeCapture joins the transport
 * header and payload first, because ipv4Packet needs their size for its total length. tsharkRows
 * reads whatever file is at the path it gets, so the capture has to be written and closed before.
 */
#include "RtspCapture.h"

#include "HostTool.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <sstream>

namespace streamtest {

namespace {

void put16(Bytes& bytes, uint16_t value)
{
    // Network byte order, high byte first: 554 is 0x022A and goes out as 02 2A.
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

void put32(Bytes& bytes, uint32_t value)
{
    put16(bytes, uint16_t(value >> 16));
    put16(bytes, uint16_t(value));
}

// An IPv4 packet from 127.0.0.1 to 127.0.0.2 holding the transport header and payload; the
// checksums stay 0, which tshark does not check by default.
Bytes ipv4Packet(uint8_t protocol, const Bytes& transport)
{
    Bytes packet = {0x45, 0x00};
    // The total length counts this 20-byte header too and has 16 bits, so the transport part can
    // take at most 65515 bytes.
    put16(packet, uint16_t(20 + transport.size()));
    put32(packet, 0x00004000);  // id 0, don't fragment
    packet.push_back(64);
    packet.push_back(protocol);
    put16(packet, 0);
    put32(packet, 0x7f000001);
    put32(packet, 0x7f000002);
    packet.insert(packet.end(), transport.begin(), transport.end());
    return packet;
}

}  // namespace

std::string tsharkPath()
{
    for (const char* candidate : {"/usr/bin/tshark", "/usr/sbin/tshark"}) {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return std::string();
}

bool writeCapture(const std::string& path, const std::vector<CapturedPacket>& packets)
{
    pcap_t* dead = pcap_open_dead(DLT_RAW, 65535);
    if (dead == nullptr)
        return false;
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (dumper == nullptr) {
        pcap_close(dead);
        return false;
    }
    // Each TCP segment follows the one before it on one connection.
    uint32_t sequence = 1;
    uint32_t second = 1;
    for (const CapturedPacket& captured : packets) {
        Bytes transport;
        put16(transport, captured.sourcePort);
        put16(transport, captured.destinationPort);
        if (captured.tcp) {
            put32(transport, sequence);
            put32(transport, 1);
            put16(transport, 0x5018);  // header of 20 bytes; ACK, PSH
            put16(transport, 65535);
            put32(transport, 0);
            // Only payload bytes advance the sequence: after 100 bytes sent at 1, the next segment
            // starts at 101. UDP packets leave it alone.
            sequence += uint32_t(captured.payload.size());
        } else {
            put16(transport, uint16_t(8 + captured.payload.size()));
            put16(transport, 0);
        }
        transport.insert(transport.end(), captured.payload.begin(), captured.payload.end());
        const Bytes packet = ipv4Packet(captured.tcp ? 6 : 17, transport);
        pcap_pkthdr record = {};
        record.ts.tv_sec = second++;
        record.caplen = record.len = bpf_u_int32(packet.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &record, packet.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

std::vector<std::vector<std::string>> tsharkRows(const std::string& capture,
                                                 const std::vector<std::string>& fields,
                                                 const std::string& options)
{
    // The options stay unquoted so that the shell splits them into separate arguments; the path is
    // in single quotes and must not contain one itself.
    std::string command = tsharkPath() + " -n -r '" + capture + "' " + options +
                          " -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const std::string& field : fields)
        command += " -e " + field;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(vxtest::hostOutput(command + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            row.push_back(cell);
        // getline yields no cell after a final tab, so "7", tab, tab gives two cells for three
        // fields. Padding lets callers index every field they asked for, even on an empty line.
        row.resize(fields.size());
        rows.push_back(row);
    }
    return rows;
}

}  // namespace streamtest
