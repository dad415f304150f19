/*
 * Wraps the system's socket calls for IPv4 TCP and UDP, Unix-domain sockets and raw Ethernet
 * frames, together with socket options and interface settings, and logs failures under one logger.
 * The public functions are mostly thin; loops over partial transfers, address building and
 * interface requests sit in helpers of the anonymous namespace. No state is kept between calls: a
 * descriptor goes from its creation through options, bind or connect and transfers to vx_close,
 * and its caller owns it throughout. Many functions refuse descriptors below 1, so descriptor 0
 * counts as no socket.
 */
#include "vx_socket.h"

#include "Function.h"
#include "TimeMs.h"
#include "vx_log.h"
#include "vx_path.h"
#include "vx_wait.h"

#include <securec.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kLogger = "util.socket";
const int kLogConnect = 4;  // the non-blocking connect logs its outcome as a warning

// Ten waits of up to 10 ms each let a non-blocking TCP receive see about 100 ms of silence before
// it gives up.
const int kNoblockRecvRetries = 10;
const int kNoblockRecvWaitMs = 10;
const int kBlockRecvPauseMs = 200;
const int kSendWaitMs = 20;
const int kUdpRecvRetries = 10;
const int kUdpRecvWaitMs = 1;
const int kUdpSendPauseMs = 1;
const int kRawRecvPauseMs = 10;

// The local (Unix) server sockets accept data from their owner and group only.
const mode_t kLocalSocketMode = 0660;

// With these values a silent peer is given up after about 75 seconds: 60 idle, then three
// unanswered probes 5 seconds apart.
const int kKeepIdleSeconds = 60;
const int kKeepIntervalSeconds = 5;
const int kKeepProbes = 3;

// Linux gives both names one value, but the standard lets them differ, so both are tested.
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Milliseconds of an unsigned time-out for the waits, where 0 means no limit.
int waitLimit(unsigned int timeout)
{
    // The waits take a signed limit, where -1 stands for none. A value such as 3000000000 is held
    // at INT_MAX, since a plain cast would make it negative and so turn a long limit into
    // something else.
    if (timeout == 0)
        return -1;
    return timeout > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(timeout);
}

// Copies a text into a caller's buffer of size bytes: at most size - 1 characters, terminated.
void copyText(char* out, int size, const char* text)
{
    // A null or empty buffer is skipped in silence, which lets callers pass on an optional output
    // without a test of their own.
    if (out == nullptr || size <= 0)
        return;
    // The count of size - 1 makes strncpy_s cut a long text and terminate it; without that limit
    // it would refuse the copy and leave an empty text.
    strncpy_s(out, size, text, size - 1);
}

// Takes only the dotted form with four decimal parts. Host names and shortened forms fail, and no
// name lookup is ever made.
bool parseIpv4(const char* text, struct in_addr* address)
{
    return text != nullptr && inet_pton(AF_INET, text, address) == 1;
}

// The address is expected in network order already, as inet_pton delivers it, while the port comes
// in host order and is converted here. The whole structure is cleared first so that its padding
// bytes are zero.
struct sockaddr_in ipv4Address(const struct in_addr& address, unsigned short port)
{
    struct sockaddr_in result;
    memset_s(&result, sizeof(result), 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_addr = address;
    result.sin_port = htons(port);
    return result;
}

// A Unix socket address for a box path. The path field holds 108 bytes: a host path of up to
// wholeLimit characters is used whole, a longer one is cut to its first 107 characters.
struct sockaddr_un localAddress(const char* boxPath, size_t wholeLimit)
{
    struct sockaddr_un result;
    memset_s(&result, sizeof(result), 0, sizeof(result));
    result.sun_family = AF_UNIX;
    std::string path = vx_path(boxPath);
    // With a limit of 108, a path of 108 characters fills the field and has no terminator, which
    // Linux accepts because the address length is passed along. With a limit of 107 the same path
    // is cut to 107 characters and the cleared structure supplies the terminator.
    size_t length = path.size() <= wholeLimit ? path.size() : sizeof(result.sun_path) - 1;
    memcpy_s(result.sun_path, sizeof(result.sun_path), path.data(), length);
    return result;
}

// The local servers and the local datagram send use the first limit; vx_bind and the local stream
// connect use the second.
const size_t kLocalPathWhole = sizeof(sockaddr_un::sun_path);
const size_t kLocalPathCut = kLocalPathWhole - 1;

// The box path of a Unix socket address the system handed back.
std::string localAddressPath(const struct sockaddr_un& address, socklen_t length)
{
    size_t offset = offsetof(struct sockaddr_un, sun_path);
    // A sender that never bound its socket has an address of the family field only, so there is no
    // path to read and the text is empty.
    if (length <= offset)
        return std::string();
    size_t room = length - offset;
    // The kernel may report a length beyond the structure when it had to cut the address, so the
    // room is capped to the field. strnlen then stops at the terminator or at the end of the
    // field, whichever comes first.
    if (room > sizeof(address.sun_path))
        room = sizeof(address.sun_path);
    return vx_box_path(std::string(address.sun_path, strnlen(address.sun_path, room)));
}

int setIntOption(int fd, int level, int option, int value)
{
    return setsockopt(fd, level, option, &value, sizeof(value));
}

// The request socket of the interface functions: a throw-away IPv4 datagram socket.
class RequestSocket {
public:
    // Interface requests need some open socket to be issued on, whichever it is; the interface is
    // named in the request itself.
    RequestSocket() : m_fd(vx_socket(VX_SOCK_UDP)) {}
    // Closes the socket on each way out of the using function, including the early error returns.
    // The test matches ok(), because vx_close refuses descriptors below 1 and would log an error.
    ~RequestSocket()
    {
        if (m_fd > 0)
            vx_close(m_fd);
    }
    RequestSocket(const RequestSocket&) = delete;
    RequestSocket& operator=(const RequestSocket&) = delete;

    bool ok() const { return m_fd > 0; }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// An interface request for a name of at most 15 characters.
struct ifreq interfaceRequest(const char* interface)
{
    struct ifreq request;
    memset_s(&request, sizeof(request), 0, sizeof(request));
    // The name field has 16 bytes, one of them for the terminator, so a longer interface name is
    // cut to 15 characters and may then match no interface.
    strncpy_s(request.ifr_name, sizeof(request.ifr_name), interface, IFNAMSIZ - 1);
    return request;
}

// The texts an interface request logs when it fails: the request socket could not be made;
// the request failed (with the errno, after the interface name when namesInterface is set).
struct RequestTexts {
    // requestFailure is a printf format whose placeholders must fit the flag: a %s for the
    // interface and then a %d for the errno when namesInterface is set, otherwise a single %d.
    const char* socketFailure;
    const char* requestFailure;
    bool namesInterface;
};

// Issues one interface request (ifr names the interface) on a throw-away request socket.
bool issueRequest(unsigned long request, struct ifreq* ifr, const RequestTexts& texts)
{
    // The request structure serves both ways: callers fill in the name and the value to set, or
    // find the answer in it after a true return. After false they must not read an answer from it.
    RequestSocket sock;
    if (!sock.ok()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s", texts.socketFailure);
        return false;
    }
    if (ioctl(sock.fd(), request, ifr) < 0) {
        if (texts.namesInterface)
            VX_LOG(kLogger, VX_LOG_ERROR, texts.requestFailure, ifr->ifr_name, errno);
        else
            VX_LOG(kLogger, VX_LOG_ERROR, texts.requestFailure, errno);
        return false;
    }
    return true;
}

// Sets an IPv4 address of the interface (its own address or its netmask).
int setInterfaceAddress(const char* interface, const char* text, unsigned long request,
                        const RequestTexts& texts, const char* success)
{
    // The text is parsed before any socket is made, so a bad address changes nothing on the
    // interface.
    struct in_addr address;
    if (interface == nullptr || !parseIpv4(text, &address)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct ifreq ifr = interfaceRequest(interface);
    struct sockaddr_in value = ipv4Address(address, 0);
    // The address and the netmask share one union in ifreq, so filling ifr_addr serves both
    // requests. The bytes are copied because the field has the general sockaddr type.
    memcpy_s(&ifr.ifr_addr, sizeof(ifr.ifr_addr), &value, sizeof(value));
    if (!issueRequest(request, &ifr, texts))
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "%s", success);
    return 0;
}

// Reads an IPv4 address of the interface (its own address or its netmask) as text; success
// (when not null) is logged.
int getInterfaceAddress(const char* interface, char* out, int size, unsigned long request,
                        const RequestTexts& texts, const char* success)
{
    if (interface == nullptr || out == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct ifreq ifr = interfaceRequest(interface);
    if (!issueRequest(request, &ifr, texts))
        return -1;
    // The answer to a netmask request lies in the same union, so reading ifr_addr is right for it
    // too.
    struct sockaddr_in value;
    memcpy_s(&value, sizeof(value), &ifr.ifr_addr, sizeof(value));
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &value.sin_addr, text, sizeof(text));
    // A buffer shorter than the text gets a cut address and the call still succeeds; 16 bytes hold
    // every IPv4 address with its terminator.
    copyText(out, size, text);
    if (success != nullptr)
        VX_LOG(kLogger, VX_LOG_TRACE, "%s", success);
    return 0;
}

// The socket's own IPv4 address, as text and port.
int socketName(int fd, char* address, int size, unsigned short* port)
{
    struct sockaddr_in local;
    socklen_t length = sizeof(local);
    memset_s(&local, sizeof(local), 0, sizeof(local));
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &length) < 0)
        return -1;
    // getsockname itself succeeded here, so errno is set by hand to give the callers' log lines a
    // meaningful reason.
    if (local.sin_family != AF_INET) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    copyText(address, size, text);
    if (port != nullptr)
        *port = ntohs(local.sin_port);
    return 0;
}

// Creates a Unix socket of the kind bound to the path, replacing a file left at the path.
int createLocalServer(int kind, const char* path)
{
    if (path == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    int fd = vx_socket(kind);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create socket failure!!\n");
        return -1;
    }
    // The path goes through vx_path, so on a PC the socket file is made inside the simulated box
    // root.
    struct sockaddr_un address = localAddress(path, kLocalPathWhole);
    // bind refuses a path that exists, even when the process that made it has long ended, so a
    // leftover from an earlier run has to go first.
    unlink(address.sun_path);
    // The socket file takes the socket's mode (less the umask) when it is bound, so no other
    // user can ever send to it.
    if (fchmod(fd, kLocalSocketMode) < 0 ||
        bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bind failure!!\n");
        // From here on the descriptor belongs to nobody else, so it is closed before the failure
        // is returned.
        close(fd);
        return -1;
    }
    return fd;
}

// Joins or leaves an IPv4 multicast group.
int setMembership(int fd, const char* group, const char* interface, int option, const char* failure,
                  const char* success)
{
    // The interface argument is the IPv4 address of a local interface as text, not a name such as
    // "eth0".
    if (fd <= 0 || group == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct ip_mreq request;
    memset_s(&request, sizeof(request), 0, sizeof(request));
    // This stays in place when interface is null and leaves the choice of the interface to the
    // kernel.
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (!parseIpv4(group, &request.imr_multiaddr) ||
        (interface != nullptr && !parseIpv4(interface, &request.imr_interface))) {
        // A text that does not parse sets no errno of use, so EINVAL is logged in its place.
        VX_LOG(kLogger, VX_LOG_ERROR, failure, EINVAL);
        return -1;
    }
    if (setsockopt(fd, IPPROTO_IP, option, &request, sizeof(request)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, failure, errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "%s", success);
    return 0;
}

// An on/off socket option with its texts; silent (no success line) when success is null.
int setSwitch(int fd, int level, int option, int value, const char* badParameters,
              const char* failure, const char* success)
{
    // The failure text must hold one %d for the errno, while badParameters and success are printed
    // as plain texts.
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s", badParameters);
        return -1;
    }
    if (setIntOption(fd, level, option, value) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, failure, errno);
        return -1;
    }
    if (success != nullptr)
        VX_LOG(kLogger, VX_LOG_TRACE, "%s", success);
    return 0;
}

// Sets a buffer size and reads it back (the kernel doubles it; the value is not used).
int setBufferSize(int fd, int option, int bytes, const char* failure)
{
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // Linux caps a request at a system-wide maximum without an error, so success here does not
    // mean that the full size was granted.
    if (setIntOption(fd, SOL_SOCKET, option, bytes) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, failure, errno);
        return -1;
    }
    int actual = 0;
    socklen_t length = sizeof(actual);
    getsockopt(fd, SOL_SOCKET, option, &actual, &length);
    return 0;
}

// Whether the descriptor, buffer and size of a transfer can be used; logs when not.
bool transferArguments(int fd, const void* buffer, long long size)
{
    // The size is a long long so that both int and unsigned callers fit: an unsigned 3000000000
    // stays positive, and a negative int stays negative and is refused.
    if (fd <= 0 || buffer == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return false;
    }
    return true;
}

// The bytes a receive goes for: wanted, or the whole buffer when wanted is 0 or too large.
unsigned int transferAmount(unsigned int size, unsigned int wanted)
{
    // For a buffer of 100 bytes, wanted 40 gives 40, while wanted 0 and wanted 500 both give 100,
    // so a receive cannot run past the buffer.
    return (wanted == 0 || wanted > size) ? size : wanted;
}

// Receive loop of the two TCP receives. retries < 0: no budget (blocking socket), the pause
// after an interrupted receive is pauseMs; otherwise each retry waits up to pauseMs for data.
int tcpReceive(int fd, void* buffer, unsigned int size, unsigned int wanted, int retries,
               int pauseMs, bool logEnds)
{
    // Returns the number of bytes received, -1 for bad arguments or a failed receive, and -2 when
    // the retries ran out before a single byte came. A result of 0 means that the peer closed the
    // connection first.
    if (!transferArguments(fd, buffer, size))
        return -1;
    unsigned int target = transferAmount(size, wanted);
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    unsigned int received = 0;
    // The budget covers the whole call and is not refilled when data arrives, so a slow sender
    // cannot stretch the waiting beyond retries times pauseMs.
    int budget = retries;
    // With wanted 100 and pieces of 60 and 40 bytes the loop runs twice, the second receive asking
    // for the missing 40 only.
    while (received < target && (retries < 0 || budget > 0)) {
        ssize_t result = recv(fd, bytes + received, target - received, 0);
        if (result > 0) {
            received += static_cast<unsigned int>(result);
            // With no amount asked for, the first piece is enough, however small; waiting to fill
            // the buffer could hold back a short message.
            if (wanted == 0)
                break;
            continue;
        }
        if (result < 0 && (wouldBlock(errno) || errno == EINTR)) {
            if (retries < 0) {
                // A blocking socket gets here after a signal or when a receive time-out set on it
                // has passed; it pauses and tries again without limit.
                XSleep(pauseMs);
            } else {
                // The wait ends early when data arrives, yet it still costs one retry.
                vx_wait_fd(fd, VX_WAIT_READ, pauseMs);
                --budget;
            }
            continue;
        }
        // Bytes taken before the end are handed over; the next call sees the end itself.
        if (result == 0) {
            if (logEnds)
                VX_LOG(kLogger, VX_LOG_ERROR, "the peer shutdwon, errno = %d!\n", errno);
            return static_cast<int>(received);
        }
        if (logEnds)
            VX_LOG(kLogger, VX_LOG_ERROR, "recv failure, errno = %d!\n", errno);
        // The count of bytes taken earlier in this call is not reported in this case.
        return -1;
    }
    // Only a call that received nothing reports -2. When some bytes came before the retries ran
    // out, their count is returned, so callers that need a full amount must compare it.
    if (received == 0 && retries >= 0 && budget == 0)
        return -2;
    return static_cast<int>(received);
}

// Sends all bytes. waitForRoom: a full socket buffer (or an interruption) waits up to
// kSendWaitMs for room and tries again, as long as it takes; otherwise the first send that
// does not move a byte fails.
int tcpSend(int fd, const void* data, unsigned int length, bool waitForRoom)
{
    // The result is either the full length or -1, never a part. After -1 the caller cannot tell
    // how much has gone out, so the stream cannot be picked up at a known place.
    if (!transferArguments(fd, data, length))
        return -1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; without it the
        // SIGPIPE signal would end the process by default.
        ssize_t result = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<unsigned int>(result);
            continue;
        }
        // There is no count or deadline here: a peer that stays connected but stops reading keeps
        // the caller in this loop.
        if (waitForRoom && result < 0 && (wouldBlock(errno) || errno == EINTR)) {
            vx_wait_fd(fd, VX_WAIT_WRITE, kSendWaitMs);
            continue;
        }
        VX_LOG(kLogger, VX_LOG_ERROR, "send failure, errno = %d!\n", errno);
        return -1;
    }
    return static_cast<int>(length);
}

// One datagram with its IPv4 sender.
ssize_t udpReceiveOne(int fd, void* buffer, size_t size, char* ip, int ipsize, unsigned short* port)
{
    struct sockaddr_in sender;
    socklen_t length = sizeof(sender);
    memset_s(&sender, sizeof(sender), 0, sizeof(sender));
    // Each call takes one datagram. When it is longer than size, the kernel drops the rest, which
    // no later call can fetch.
    ssize_t result =
        recvfrom(fd, buffer, size, 0, reinterpret_cast<struct sockaddr*>(&sender), &length);
    // On an error or an empty datagram the caller's ip and port keep their former values.
    if (result > 0) {
        if (ip != nullptr && ipsize > 0) {
            char text[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
            copyText(ip, ipsize, text);
        }
        if (port != nullptr)
            *port = ntohs(sender.sin_port);
    }
    // errno still belongs to the receive when the result is negative, because nothing is called in
    // between; the callers decide by it.
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// creation, addressing, connection

int vx_socket(int kind)
{
    // Maps the kind to an address family and a socket type. The new socket is a blocking one until
    // vx_set_socknoblock changes it.
    int family;
    int type;
    switch (kind) {
        case VX_SOCK_TCP:
            family = AF_INET;
            type = SOCK_STREAM;
            break;
        case VX_SOCK_UDP:
            family = AF_INET;
            type = SOCK_DGRAM;
            break;
        case VX_SOCK_LOCAL_TCP:
            family = AF_UNIX;
            type = SOCK_STREAM;
            break;
        case VX_SOCK_LOCAL_UDP:
            family = AF_UNIX;
            type = SOCK_DGRAM;
            break;
        default:
            VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
            return -1;
    }
    // Protocol 0 picks the usual one for the pair: TCP for an IPv4 stream, UDP for IPv4 datagrams.
    int fd = socket(family, type, 0);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "create socket failure,errno = %d!\n", errno);
        return -1;
    }
    return fd;
}

int vx_bind(int fd, int family, const char* address, unsigned short port)
{
    // Keeps a null address out of the %s of the log line below.
    const char* shown = address != nullptr ? address : "";
    int result;
    switch (family) {
        case VX_BIND_IPV4: {
            struct in_addr ip;
            // A null address binds to every local IPv4 interface.
            ip.s_addr = htonl(INADDR_ANY);
            if (address != nullptr)
                parseIpv4(address, &ip);
            struct sockaddr_in local = ipv4Address(ip, port);
            result = bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local));
            break;
        }
        case VX_BIND_IPV6: {
            struct sockaddr_in6 local;
            memset_s(&local, sizeof(local), 0, sizeof(local));
            local.sin6_family = AF_INET6;
            local.sin6_addr = in6addr_any;
            local.sin6_port = htons(port);
            // The parse writes straight into the structure, so the address is set back to "any"
            // when the text is no IPv6 address; the bind then goes on with every interface.
            if (address != nullptr && inet_pton(AF_INET6, address, &local.sin6_addr) != 1)
                local.sin6_addr = in6addr_any;
            result = bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local));
            break;
        }
        case VX_BIND_LOCAL: {
            if (address == nullptr) {
                VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
                return -1;
            }
            // In contrast to createLocalServer, a file already at the path is not removed, so the
            // bind fails when there is one.
            struct sockaddr_un local = localAddress(address, kLocalPathCut);
            result = bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local));
            break;
        }
        default:
            VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
            return -1;
    }
    if (result < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bind [%s] failure, errno = %d!!!\n", shown, errno);
        return -1;
    }
    return 0;
}

int vx_listen(int fd, int backlog)
{
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // The socket must be bound first when clients are to find it at a known port; an unbound TCP
    // socket would listen on a port the system picks.
    if (listen(fd, backlog) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "listen failure,errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "listen socket successed!\n");
    return 0;
}

int vx_accept(int fd, char* address, int size, unsigned short* port)
{
    // The storage type is large enough for each address family, so one call serves IPv4, IPv6 and
    // Unix listeners alike.
    struct sockaddr_storage peer;
    socklen_t length = sizeof(peer);
    memset_s(&peer, sizeof(peer), 0, sizeof(peer));
    int client = accept(fd, reinterpret_cast<struct sockaddr*>(&peer), &length);
    if (client <= 0) {
        // Saved before close and the log call, either of which may change it.
        int error = errno;
        // Descriptor 0 would be refused by the other functions here, so it is given back at once
        // and the call counts as failed.
        if (client == 0)
            close(client);
        VX_LOG(kLogger, VX_LOG_ERROR, "accept failure, errno = %d!!!  %s\n", error,
               strerror(error));
        return -1;
    }
    if (peer.ss_family == AF_INET) {
        const struct sockaddr_in* ip = reinterpret_cast<const struct sockaddr_in*>(&peer);
        // The buffer needs at least 16 bytes; with a smaller one the address is left as it was,
        // and the connection is accepted all the same.
        if (address != nullptr && size > INET_ADDRSTRLEN - 1)
            inet_ntop(AF_INET, &ip->sin_addr, address, size);
        if (port != nullptr)
            *port = ntohs(ip->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const struct sockaddr_in6* ip = reinterpret_cast<const struct sockaddr_in6*>(&peer);
        // An IPv6 text needs at least 46 bytes, under the same rule.
        if (address != nullptr && size > INET6_ADDRSTRLEN - 1)
            inet_ntop(AF_INET6, &ip->sin6_addr, address, size);
        if (port != nullptr)
            *port = ntohs(ip->sin6_port);
    } else if (peer.ss_family == AF_UNIX) {
        // The path needs a buffer of at least 108 bytes. The port is not touched for a Unix peer,
        // and a client that did not bind its socket gives an empty path.
        if (address != nullptr && size > static_cast<int>(kLocalPathCut)) {
            const struct sockaddr_un* local = reinterpret_cast<const struct sockaddr_un*>(&peer);
            copyText(address, size, localAddressPath(*local, length).c_str());
        }
    }
    return client;
}

int vx_noblock_connect(int fd, const char* address, unsigned short port, unsigned int timeout)
{
    struct in_addr ip;
    // The socket must have been made non-blocking beforehand. On a blocking one, connect itself
    // waits for the outcome and the time-out given here has no effect.
    if (fd <= 0 || address == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    bool connected = false;
    int error = 0;
    if (!parseIpv4(address, &ip)) {
        error = EINVAL;
    } else {
        struct sockaddr_in peer = ipv4Address(ip, port);
        // A connection can be complete at once, which is common for an address on the same
        // machine; then there is nothing to wait for.
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer)) == 0) {
            connected = true;
        } else if (errno != EINPROGRESS) {
            error = errno;
        } else {
            // A connecting socket becomes writable when the attempt has ended, whether well or
            // badly, so readiness alone does not prove a connection. A timeout of 0 waits without
            // limit.
            int ready = vx_wait_fd(fd, VX_WAIT_WRITE, waitLimit(timeout));
            if (ready == 0) {
                VX_LOG(kLogger, kLogConnect, "select time out!\n");
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
                VX_LOG(kLogger, kLogConnect, "select Err!\n");
            } else {
                // SO_ERROR tells how the attempt ended: 0 means connected, anything else is the
                // errno, such as ECONNREFUSED. It has to be asked for here because connect
                // returned long before.
                socklen_t length = sizeof(error);
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                    error = errno;
                connected = error == 0;
            }
        }
    }
    if (!connected) {
        // The local copy of the error is printed, because the log calls above may have changed
        // errno. The descriptor stays open after a failure and is still the caller's to close.
        VX_LOG(kLogger, VX_LOG_ERROR, "connect %s(port:%d fd:%d) failure, errno = %d!\n", address,
               port, fd, error);
        return -1;
    }
    VX_LOG(kLogger, kLogConnect, "connect %s(port:%d fd:%d) success!\n", address, port, fd);
    return 0;
}

int vx_block_connect(int fd, const char* address, unsigned short port)
{
    struct in_addr ip;
    if (fd <= 0 || !parseIpv4(address, &ip)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct sockaddr_in peer = ipv4Address(ip, port);
    // Waits as long as the system's own connection attempts last when the peer does not answer, as
    // no limit is set here.
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "connect failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "connect success!\n");
    return 0;
}

int vx_select(int* fds, int count, int events, unsigned int timeout, int* event)
{
    // Returns the descriptor that became ready, not its place in the array; a result of 0 or less
    // comes straight from the wait.
    if (count <= 0 || fds == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!!!\n");
        return -1;
    }
    // Works on a copy, so that marking unusable entries below does not change the caller's array.
    std::vector<int> waited(fds, fds + count);
    for (int& fd : waited) {
        if (fd < 1) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "sock fd:%d < 0", fd);
            // The entry is marked and not removed, so that positions stay the same and the index
            // from the wait still points to the right descriptor.
            fd = -1;
        }
    }
    int index = 0;
    int ready = 0;
    int result = vx_wait_any(waited.data(), count, events, waitLimit(timeout), &index, &ready);
    // These results cannot be taken for a descriptor, since every usable entry is at least 1.
    if (result <= 0)
        return result;
    if (event != nullptr)
        *event = ready;
    // With descriptors 7, 0 and 9, the copy holds 7, -1 and 9, and index 2 gives back 9.
    return waited[index];
}

int vx_close(int fd)
{
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!");
        return -1;
    }
    // The number is free for reuse after this, so the caller must drop its own copy; a later call
    // with it could reach a socket opened since.
    if (close(fd) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, " close failure,errno = %d!", errno);
        return -1;
    }
    return 0;
}

int vx_get_sockname(int fd, char* address, int size, unsigned short* port)
{
    if (fd <= 0 || address == nullptr || size <= 0 || port == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // After a bind to port 0 this is the way to learn the port that the system picked.
    if (socketName(fd, address, size, port) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get sock name failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "get sock name success!\n");
    return 0;
}

int vx_get_sockipaddr(int fd, char* address, int size)
{
    if (fd <= 0 || address == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // Passing no port pointer makes socketName skip the port; the rest runs as in vx_get_sockname.
    if (socketName(fd, address, size, nullptr) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get Sockaddr failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "get Sockaddr success!\n");
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TCP

int vx_tcp_noblock_recv(int fd, void* buffer, unsigned int size, unsigned int wanted)
{
    // The end of the connection and receive errors are not logged here, so a polling caller has to
    // go by the result: -2 for silence, 0 for a closed peer, -1 for an error.
    return tcpReceive(fd, buffer, size, wanted, kNoblockRecvRetries, kNoblockRecvWaitMs, false);
}

int vx_tcp_block_recv(int fd, void* buffer, unsigned int size, unsigned int wanted)
{
    // The -1 switches the retry budget off, so this call does not return -2; it lasts until data,
    // the end of the connection or an error comes.
    return tcpReceive(fd, buffer, size, wanted, -1, kBlockRecvPauseMs, true);
}

int vx_tcp_noblock_send(int fd, const void* data, unsigned int length)
{
    // In spite of the non-blocking socket, the call itself holds the caller until all bytes are in
    // the socket buffer or the connection fails.
    return tcpSend(fd, data, length, true);
}

int vx_tcp_noblock_send_ccufile(int fd, const void* data, unsigned int length)
{
    return tcpSend(fd, data, length, true);
}

int vx_tcp_block_send(int fd, const void* data, unsigned int length)
{
    // Meant to run on a blocking socket, where send waits for room by itself. On a non-blocking
    // one a full buffer ends the call with -1.
    return tcpSend(fd, data, length, false);
}

// ---------------------------------------------------------------------------------------------
// UDP

int vx_udp_recv(int fd, void* buffer, int size, char* ip, int ipsize, unsigned short* port,
                unsigned int wanted)
{
    // With wanted above 0 several datagrams are put one behind the other until the amount is
    // reached. The ip and port then name the sender of the last one, so this fits a single sender.
    if (!transferArguments(fd, buffer, size))
        return -1;
    unsigned int target = transferAmount(size, wanted);
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    unsigned int received = 0;
    // An empty queue is waited for ten times, about 1 ms each, and the eleventh empty try ends the
    // call. With nothing received the result is then 0.
    int retries = kUdpRecvRetries;
    while (received < target) {
        // The room offered is what is still missing: with wanted 100 and 60 bytes in hand, a
        // following datagram of 50 bytes loses its last 10.
        ssize_t result = udpReceiveOne(fd, bytes + received, target - received, ip, ipsize, port);
        if (result > 0) {
            received += static_cast<unsigned int>(result);
            if (wanted == 0)
                break;
            continue;
        }
        if (result < 0 && wouldBlock(errno)) {
            // Nothing queued on a non-blocking socket: wait a little, then give the caller
            // back what there is, so that its loop sees its stop flag.
            if (retries-- <= 0)
                break;
            vx_wait_fd(fd, VX_WAIT_READ, kUdpRecvWaitMs);
            continue;
        }
        VX_LOG(kLogger, VX_LOG_ERROR, "recv failure, errno = %d!\n", errno);
        return -1;
    }
    return static_cast<int>(received);
}

int vx_udp_noblock_recv(int fd, void* buffer, int size, char* ip, int ipsize, unsigned short* port,
                        unsigned int wanted)
{
    // Makes one receive, with no wait and no log line for a failed one. The caller gets the plain
    // result and reads errno to tell an empty queue from an error.
    if (!transferArguments(fd, buffer, size))
        return -1;
    return static_cast<int>(
        udpReceiveOne(fd, buffer, transferAmount(size, wanted), ip, ipsize, port));
}

int vx_udp_send(int fd, const void* data, unsigned int length, const char* address,
                unsigned short port)
{
    if (fd <= 0 || data == nullptr || length == 0 || address == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct in_addr ip;
    if (!parseIpv4(address, &ip))
        return -1;
    struct sockaddr_in peer = ipv4Address(ip, port);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned int sent = 0;
    while (sent < length) {
        // UDP sends a datagram whole or not at all, so a good send normally ends the loop in one
        // round.
        ssize_t result = sendto(fd, bytes + sent, length - sent, MSG_NOSIGNAL,
                                reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer));
        if (result > 0) {
            sent += static_cast<unsigned int>(result);
            continue;
        }
        if (result < 0 && wouldBlock(errno)) {
            // A full send buffer is tried again every millisecond for as long as it stays full.
            XSleep(kUdpSendPauseMs);
            continue;
        }
        // Linux reports EPERM when a local firewall rule drops the packet. That gives 0 here,
        // which sets it apart from the -1 of a real failure.
        if (result < 0 && errno == EPERM)
            return 0;
        return -1;
    }
    return static_cast<int>(length);
}

unsigned int vx_udp_send_batch(int fd, const struct iovec* parts, unsigned int partsPerDatagram,
                               unsigned int count, const char* address, unsigned short port,
                               unsigned int waitMs)
{
    // Returns how many datagrams were dealt with, so 0 also stands for bad arguments, and a result
    // below count tells the caller where to go on. The parts form one flat array: with 2 parts per
    // datagram, datagram 5 uses the entries 10 and 11.
    if (fd <= 0 || parts == nullptr || partsPerDatagram == 0 || address == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return 0;
    }
    struct in_addr ip;
    if (!parseIpv4(address, &ip))
        return 0;
    struct sockaddr_in peer = ipv4Address(ip, port);
    // One system call takes at most this many datagrams; the messages live on the stack.
    const unsigned int kCallMax = 64;
    struct mmsghdr messages[kCallMax];
    // One deadline holds for the whole call and is not moved on after progress, so many small
    // waits cannot add up beyond waitMs.
    const int64_t deadline = GetMonoTimeMs() + int64_t(waitMs);
    unsigned int done = 0;
    while (done < count) {
        // A count of 150 goes out in calls of 64, 64 and 22 when each call sends all it is given.
        const unsigned int batch = count - done < kCallMax ? count - done : kCallMax;
        for (unsigned int i = 0; i < batch; ++i) {
            struct msghdr& message = messages[i].msg_hdr;
            // The array is reused for each batch, so every entry is cleared to drop the lengths
            // and flags of the round before.
            memset_s(&messages[i], sizeof(messages[i]), 0, sizeof(messages[i]));
            message.msg_name = &peer;
            message.msg_namelen = sizeof(peer);
            message.msg_iov =
                const_cast<struct iovec*>(parts + size_t(done + i) * partsPerDatagram);
            message.msg_iovlen = partsPerDatagram;
        }
        // A datagram goes whole or not at all; a call that stops early is continued behind the
        // last datagram it sent. The call never blocks, also on a blocking socket, so that the
        // waits for room below keep their limit.
        int result = sendmmsg(fd, messages, batch, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            // When 40 of 64 were sent, the next round starts at datagram 40 of this batch and
            // builds its messages anew from there.
            done += static_cast<unsigned int>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && wouldBlock(errno)) {
            // A waitMs of 0 means no limit. The deadline is looked at only when the buffer is
            // full, so a call that keeps making progress is not cut off.
            if (waitMs != 0 && GetMonoTimeMs() >= deadline)
                return done;
            XSleep(kUdpSendPauseMs);
            continue;
        }
        if (result < 0 && errno == EPERM) {
            // The datagram at the front was refused by the firewall. It is counted as done and
            // skipped, since trying it again would hold up all those behind it.
            ++done;
            continue;
        }
        // Another error ends the call without a log line; the datagrams counted so far stay
        // counted.
        return done;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Unix-domain local sockets

int vx_create_local_udpsvr(const char* path)
{
    // The result is bound and ready to receive.
    return createLocalServer(VX_SOCK_LOCAL_UDP, path);
}

// The result is bound only: it needs vx_listen before clients can connect.
int vx_create_local_tcpsvr(const char* path)
{
    return createLocalServer(VX_SOCK_LOCAL_TCP, path);
}

int vx_local_udp_recv(int fd, char* path, int pathsize, void* buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!!\n");
        return -1;
    }
    struct sockaddr_un sender;
    socklen_t length = sizeof(sender);
    memset_s(&sender, sizeof(sender), 0, sizeof(sender));
    ssize_t result =
        recvfrom(fd, buffer, size, 0, reinterpret_cast<struct sockaddr*>(&sender), &length);
    // An empty datagram is valid and gives 0, so only a negative result is an error.
    if (result < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "recv err %d\n", errno);
        return -1;
    }
    // Gives the path in box form, so that it can be handed to vx_local_udp_send for an answer;
    // that function puts the box root in front again. A sender without a bound path gives an empty
    // text.
    if (path != nullptr && pathsize > 0)
        copyText(path, pathsize, localAddressPath(sender, length).c_str());
    return static_cast<int>(result);
}

int vx_local_udp_send(int fd, const char* path, const void* data, int length)
{
    // A length of 0 is allowed and sends an empty datagram, which the receiver can take as a bare
    // signal.
    if (data == nullptr || path == nullptr || length < 0)
        return -1;
    // The path is resolved at each send, so a receiver that was restarted and made its socket file
    // anew is reached without any step here.
    struct sockaddr_un peer = localAddress(path, kLocalPathWhole);
    ssize_t result = sendto(fd, data, length, MSG_NOSIGNAL,
                            reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer));
    if (result != length) {
        VX_LOG(kLogger, VX_LOG_ERROR, "send ret:%d err %d %s \n", static_cast<int>(result), errno,
               path);
        return -1;
    }
    return length;
}

int vx_local_tcp_connect(int fd, const char* path)
{
    if (fd == -1 || path == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!!\n");
        return -1;
    }
    // The server must be listening at this path already; otherwise connect fails at once, and any
    // later attempt is up to the caller.
    struct sockaddr_un peer = localAddress(path, kLocalPathCut);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "connect failure, errno = %d!!\n", errno);
        return -1;
    }
    return 0;
}

int vx_local_tcp_recv(int fd, void* buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // Makes a single read, so fewer bytes than size may come back and a message can arrive in
    // pieces. A result of 0 means that the peer has closed its end.
    ssize_t result = read(fd, buffer, size);
    if (result < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "read readCnt = %d, err %d\n", static_cast<int>(result),
               errno);
        return -1;
    }
    return static_cast<int>(result);
}

int vx_local_tcp_send(int fd, const void* data, int length)
{
    if (data == nullptr || length <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // Makes a single send and hands back its count. On a non-blocking socket that may be less than
    // length, so the caller has to send the rest.
    ssize_t result = send(fd, data, length, MSG_NOSIGNAL);
    if (result < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "send failure, errno = %d!\n", errno);
        return -1;
    }
    return static_cast<int>(result);
}

// ---------------------------------------------------------------------------------------------
// socket options

int vx_set_socksndbuf(int fd, int bytes)
{
    return setBufferSize(fd, SO_SNDBUF, bytes, "set sock sndbuf failure, errno = %d!!\n");
}

int vx_set_sockrcvbuf(int fd, int bytes)
{
    // For TCP the size should be set before connecting or listening, because the window scaling is
    // settled when the connection is made.
    return setBufferSize(fd, SO_RCVBUF, bytes, "set sock rcvbuf failure, errno = %d!!\n");
}

int vx_set_sockreuseaddr(int fd, int on)
{
    // Has to come before the bind to be of use: it lets a restarted server take its port while old
    // connections are still in TIME_WAIT.
    return setSwitch(fd, SOL_SOCKET, SO_REUSEADDR, on, "bad parameters!\n",
                     "set sock reuse failure, errno = %d!\n", nullptr);
}

int vx_set_socklinger(int fd, int on, int seconds)
{
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // With on at 0, close returns at once and the system sends the rest in the background. With on
    // set and 5 seconds, close waits up to 5 seconds for that; with 0 seconds, unsent data is
    // dropped and the connection is reset.
    struct linger value;
    value.l_onoff = on;
    value.l_linger = seconds;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set sock linger failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "set sock linger success!\n");
    return 0;
}

int vx_set_socknodelay(int fd, int on)
{
    // Turned on, small writes go out at once and are not gathered while an acknowledgement is
    // awaited, which trades more packets for less delay.
    return setSwitch(fd, IPPROTO_TCP, TCP_NODELAY, on, " bad parameters!\n",
                     "set tcp sock nodelay failure, errno = %d!\n",
                     "set tcp sock nodelay success!\n");
}

int vx_set_socknoblock(int fd, int on)
{
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // The present flags are read first and only O_NONBLOCK is changed, because F_SETFL replaces
    // the whole set and would otherwise clear others such as O_APPEND.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set SockNoblock failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "set SockNoblock success!\n");
    return 0;
}

int vx_set_sockkeepalive(int fd, int on)
{
    // Uses the system's own probe times, which on Linux begin after two hours by default;
    // vx_set_sockkeepalive_v2 sets much shorter ones.
    return setSwitch(fd, SOL_SOCKET, SO_KEEPALIVE, on, "bad parameters!\n",
                     "set sock keepalive failure, errno = %d!\n", "set sock keepalive success!\n");
}

int vx_set_sockkeepalive_v2(int fd, int unused)
{
    (void)unused;
    // The second argument has no effect: the call turns keep-alive on whatever its value.
    if (fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct Step {
        int level;
        int option;
        int value;
        const char* failure;
    };
    // The three times count for this socket only and need a TCP socket; on another kind the TCP
    // level options fail.
    const Step steps[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "Failed to set  SO_KEEPALIVE, error info:%s"},
        {IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds, "Failed to set  TCP_KEEPIDLE, error info:%s"},
        {IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds,
         "Failed to set  TCP_KEEPINTVL, error info:%s"},
        {IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes, "Failed to set  TCP_KEEPCNT, error info:%s"},
    };
    for (const Step& step : steps) {
        // The first failure ends the call, and the options set before it stay in force.
        if (setIntOption(fd, step.level, step.option, step.value) < 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, step.failure, strerror(errno));
            return -1;
        }
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "set sock keepalive success!\n");
    return 0;
}

int vx_set_sockbroadcast(int fd, int on)
{
    // Without this option Linux refuses a send to a broadcast address with EACCES.
    return setSwitch(fd, SOL_SOCKET, SO_BROADCAST, on, "bad parameters!\n",
                     "set sock broadcast failure, errno = %d!\n", "set sock broadcast success!\n");
}

int vx_set_sockaddmembership(int fd, const char* group, const char* interface)
{
    // The membership belongs to the socket and ends when it is closed. To receive the group's
    // datagrams the socket must also be bound to their port.
    return setMembership(fd, group, interface, IP_ADD_MEMBERSHIP,
                         "set Sock addmembership failure, errno = %d!\n",
                         "set Sock addmembership success!\n");
}

int vx_set_sockdropmembership(int fd, const char* group, const char* interface)
{
    // The group and interface must be those given when joining, otherwise the kernel finds no such
    // membership and the call fails.
    return setMembership(fd, group, interface, IP_DROP_MEMBERSHIP,
                         "set Sock dropmembership failure, errno = %d!\n",
                         "set Sock dropmembership success!\n");
}

int vx_set_sockmulticast_noLoop(int fd, int loop)
{
    // The value is handed on as it is: 0 keeps the machine's own multicast datagrams from coming
    // back to it, and 1 lets them come back.
    return setSwitch(fd, IPPROTO_IP, IP_MULTICAST_LOOP, loop, "bad parameters!\n",
                     "SetSock MultiCast NoLoop failure, errno = %d!\n",
                     "SetSock MultiCast NoLoop success!\n");
}

int vx_bind2device(int fd, const char* interface)
{
    if (fd <= 0 || interface == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    // The request serves only as a cleared name field of the right size here; no ioctl is made
    // with it.
    struct ifreq ifr = interfaceRequest(interface);
    // After this the socket sends and receives through that interface only, whatever the routes
    // say. An empty name takes such a binding away again.
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifr.ifr_name, sizeof(ifr.ifr_name)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bind to device failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "bind to device success!\n");
    return 0;
}

// ---------------------------------------------------------------------------------------------
// network interfaces

int vx_set_localipaddr(const char* interface, const char* ip)
{
    // Changing the address needs network administration rights. Linux also gives the interface the
    // default mask of the address class, so a different mask must be set after the address and not
    // before.
    return setInterfaceAddress(
        interface, ip, SIOCSIFADDR,
        {"set local ip failure!\n", "set local ip failure, errno = %d!\n", false},
        "set local ip success!\n");
}

int vx_get_localipaddr(const char* interface, char* ip, int size)
{
    // Success is not logged, in contrast to the netmask reader. An interface without an address
    // makes the request fail, which gives -1.
    return getInterfaceAddress(
        interface, ip, size, SIOCGIFADDR,
        {"get local ip failure!\n", "[%s] get local ip failure, errno = %d!\n", true}, nullptr);
}

int vx_set_localnetmask(const char* interface, const char* mask)
{
    return setInterfaceAddress(
        interface, mask, SIOCSIFNETMASK,
        {"set local netmask failure!\n", "set local netmask failure, errno = %d!\n", false},
        "set local netmask success!\n");
}

int vx_get_localnetmask(const char* interface, char* mask, int size)
{
    return getInterfaceAddress(
        interface, mask, size, SIOCGIFNETMASK,
        {"get local netmask failure!\n", "get local netmask failure, errno = %d!\n", false},
        "get local netmask success!\n");
}

int vx_set_localgatewayip(const char* interface, const char* destination, const char* mask,
                          const char* gateway)
{
    struct in_addr destinationIp;
    struct in_addr maskIp;
    struct in_addr gatewayIp;
    // A null destination and a null mask both stay at zero, which together describe the default
    // route.
    destinationIp.s_addr = htonl(INADDR_ANY);
    maskIp.s_addr = htonl(INADDR_ANY);
    // The gateway is required, and parseIpv4 also turns down a null one. A destination or mask
    // that is given but does not parse stops the call, so that a typing error cannot turn into a
    // default route.
    if (interface == nullptr || !parseIpv4(gateway, &gatewayIp) ||
        (destination != nullptr && !parseIpv4(destination, &destinationIp)) ||
        (mask != nullptr && !parseIpv4(mask, &maskIp))) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    RequestSocket sock;
    if (!sock.ok()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set local gateway failure!\n");
        return -1;
    }
    struct rtentry route;
    memset_s(&route, sizeof(route), 0, sizeof(route));
    // One variable serves the three addresses in turn, each copied into the general sockaddr field
    // of the route before it is filled again.
    struct sockaddr_in value = ipv4Address(destinationIp, 0);
    memcpy_s(&route.rt_dst, sizeof(route.rt_dst), &value, sizeof(value));
    value = ipv4Address(gatewayIp, 0);
    memcpy_s(&route.rt_gateway, sizeof(route.rt_gateway), &value, sizeof(value));
    value = ipv4Address(maskIp, 0);
    memcpy_s(&route.rt_genmask, sizeof(route.rt_genmask), &value, sizeof(value));
    route.rt_flags = RTF_UP | RTF_GATEWAY;
    // The route holds a pointer to the name and not the name itself, so this buffer must last
    // until both requests below are done.
    char device[IFNAMSIZ] = {0};
    strncpy_s(device, sizeof(device), interface, IFNAMSIZ - 1);
    route.rt_dev = device;

    // The matching route is taken out first, because adding one that exists fails. An error is
    // only logged, since on a first call there is nothing to delete.
    if (ioctl(sock.fd(), SIOCDELRT, &route) < 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "delete local gateway failure, errno = %d!\n", errno);
    if (ioctl(sock.fd(), SIOCADDRT, &route) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set local gateway failure, errno = %d!\n", errno);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "set local gateway success!\n");
    return 0;
}

int vx_get_localgatewayip(const char* interface, const char* destination, const char* mask,
                          char* gateway, int size)
{
    if (interface == nullptr || gateway == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct in_addr destinationIp;
    struct in_addr maskIp;
    // As in the setter, null for both stands for the default route.
    destinationIp.s_addr = htonl(INADDR_ANY);
    maskIp.s_addr = htonl(INADDR_ANY);
    // A text that does not parse matches no route.
    bool parsed = (destination == nullptr || parseIpv4(destination, &destinationIp)) &&
                  (mask == nullptr || parseIpv4(mask, &maskIp));

    // The table is read as text, and through vx_path, so a simulated box root can bring its own
    // route file.
    FILE* routes = fopen(vx_path("/proc/net/route").c_str(), "r");
    if (routes == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get local gateway failure, errno = %d!\n", errno);
        return -1;
    }
    char line[128];
    // When a text did not parse, the loop is skipped and the call runs on to the close and the
    // failure below, so the file is closed on this way too.
    while (parsed && fgets(line, sizeof(line), routes) != nullptr) {
        char name[64] = {0};
        unsigned int lineDestination = 0;
        unsigned int lineGateway = 0;
        int flags = 0;
        int references = 0;
        int use = 0;
        int metric = 0;
        unsigned int lineMask = 0;
        // The heading line yields fewer than eight values, since its words are no numbers, and is
        // passed over by the same test as a damaged line.
        if (sscanf(line, "%63s%x%x%d%d%d%d%x", name, &lineDestination, &lineGateway, &flags,
                   &references, &use, &metric, &lineMask) != 8)
            continue;
        // The kernel prints each address as the 32-bit word it holds in network order.
        if (strcmp(name, interface) != 0 || lineDestination != destinationIp.s_addr ||
            lineMask != maskIp.s_addr || (flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY))
            continue;
        struct in_addr found;
        found.s_addr = lineGateway;
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &found, text, sizeof(text));
        copyText(gateway, size, text);
        // The first matching line wins; routes that differ only in their metric are not compared.
        fclose(routes);
        VX_LOG(kLogger, VX_LOG_TRACE, "get local gateway success!\n");
        return 0;
    }
    fclose(routes);
    VX_LOG(kLogger, VX_LOG_ERROR, "get local gateway failure!\n");
    return -1;
}

int vx_set_localmacaddr(const char* interface, const char* mac)
{
    // %x stores whole unsigned ints, so the values are read here first and narrowed to bytes
    // afterwards. The width of 2 keeps each of them within 0 to 255.
    unsigned int fields[6];
    if (interface == nullptr || mac == nullptr ||
        sscanf(mac, "%02x:%02x:%02x:%02x:%02x:%02x", &fields[0], &fields[1], &fields[2], &fields[3],
               &fields[4], &fields[5]) != 6) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct ifreq ifr = interfaceRequest(interface);
    // The kernel compares this with the interface's hardware type and refuses the request when
    // they differ.
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    for (int i = 0; i < 6; ++i)
        ifr.ifr_hwaddr.sa_data[i] = static_cast<char>(fields[i]);
    if (!issueRequest(SIOCSIFHWADDR, &ifr,
                      {"set local mac failure!\n", "set local mac failure, errno = %d!\n", false}))
        return -1;
    VX_LOG(kLogger, VX_LOG_TRACE, "set local mac success!\n");
    return 0;
}

int vx_get_localmacaddr(const char* interface, char* mac, int size, unsigned char colon)
{
    if (interface == nullptr || mac == nullptr || size <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct ifreq ifr = interfaceRequest(interface);
    if (!issueRequest(SIOCGIFHWADDR, &ifr,
                      {"get local mac failure!\n", "get local mac failure, errno = %d!\n", false}))
        return -1;
    // Read as unsigned bytes, because a signed char of 0x80 or more would be widened with its sign
    // and print as eight digits.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
    // The form with colons is in lower case and the plain form in upper case, so texts from here
    // and from vx_trans_macbin2str should not be compared by case.
    const char* format = colon ? "%02x:%02x:%02x:%02x:%02x:%02x" : "%02X%02X%02X%02X%02X%02X";
    snprintf_s(mac, size, size - 1, format, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
               bytes[5]);
    int length = static_cast<int>(strlen(mac));
    // A buffer that is too small gives a cut text, which is found by its length. The caller needs
    // 18 bytes with colons and 13 without.
    if (length != (colon ? 17 : 12)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get local mac failure, mac = %s, ret = %d!\n", mac, length);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "get local mac success!\n");
    return 0;
}

int vx_get_linkstatus(const char* interface, int* running)
{
    if (interface == nullptr || running == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameters!\n");
        return -1;
    }
    struct ifreq ifr = interfaceRequest(interface);
    // IFF_RUNNING tells whether the link is operational, such as a plugged cable, while an
    // interface can be set up without it.
    if (!issueRequest(
            SIOCGIFFLAGS, &ifr,
            {"get link status failure!\n", "get link status failure, errno = %d!\n", false}))
        return -1;
    *running = (ifr.ifr_flags & IFF_RUNNING) ? 1 : 0;
    VX_LOG(kLogger, VX_LOG_TRACE, "get link status success!\n");
    return 0;
}

// ---------------------------------------------------------------------------------------------
// MAC address texts

int vx_trans_macbin2str(char* text, int size, const unsigned char mac[6], int colon)
{
    if (text == nullptr || size <= 0 || mac == nullptr)
        return -1;
    // Both forms are in upper case.
    const char* format = colon ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02X%02X%02X%02X%02X%02X";
    // The count of size - 1 cuts a text that does not fit, and the result is still 0; the full
    // text needs 18 bytes with colons and 13 without.
    snprintf_s(text, size, size - 1, format, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return 0;
}

int vx_trans_macstr2bin(const char* text, unsigned char mac[6])
{
    if (text == nullptr || mac == nullptr)
        return -1;
    // Only the first 31 characters are looked at, enough for the 17 of a full address; what
    // follows the sixth number is ignored.
    char copy[32] = {0};
    strncpy_s(copy, sizeof(copy), text, sizeof(copy) - 1);
    unsigned int fields[6];
    // The colons are required, so the plain form of twelve digits is refused. mac is written only
    // after all six numbers were read, so a failure leaves it as it was.
    if (sscanf(copy, "%x:%x:%x:%x:%x:%x", &fields[0], &fields[1], &fields[2], &fields[3],
               &fields[4], &fields[5]) != 6)
        return -1;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<unsigned char>(fields[i]);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// raw Ethernet packets

int vx_socket_raw(int ethertype, const char* dstmac, const char* interface,
                  vx_socket_raw_ctx_t* ctx)
{
    if (ctx == nullptr || dstmac == nullptr || interface == nullptr)
        return -1;
    // Cleared first, so after a later failure the context holds zeros and not values of an earlier
    // use.
    memset_s(ctx, sizeof(*ctx), 0, sizeof(*ctx));

    // This first socket serves only to ask for the interface's address and index, and is closed
    // before the real one is made.
    int probe = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (probe < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               "socket() failed to get socket descriptor for using ioctl() ");
        return -1;
    }
    struct ifreq ifr = interfaceRequest(interface);
    if (ioctl(probe, SIOCGIFHWADDR, &ifr) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ioctl() failed to get source MAC address ");
        close(probe);
        return -1;
    }
    // Must be copied before the next request: the hardware address and the index share one union
    // in ifreq, so asking for the index overwrites the address.
    unsigned char source[6];
    memcpy_s(source, sizeof(source), ifr.ifr_hwaddr.sa_data, sizeof(source));
    if (ioctl(probe, SIOCGIFINDEX, &ifr) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ioctl(SIOCGIFINDEX) errno=%d", errno);
        close(probe);
        return -1;
    }
    int ifindex = ifr.ifr_ifindex;
    close(probe);

    // Kept in host order and converted at each place that needs network order.
    unsigned short type = static_cast<unsigned short>(ethertype);
    int fd = socket(AF_PACKET, SOCK_RAW, htons(type));
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "socket error! errno=%d", errno);
        return -1;
    }
    // Load the EtherType; when it is ours accept the first 512 bytes, else drop the frame.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, type, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, VX_RAW_SNAPLEN),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    // The load at offset 12 skips the two 6-byte addresses of the Ethernet header. BPF loads turn
    // the value into host order, so type is compared without htons. When equal, the jump goes on
    // to the accepting return, otherwise it skips over it.
    struct sock_fprog filter = {sizeof(program) / sizeof(program[0]), program};
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "setsockopt SO_ATTACH_FILTER error errno=%d", errno);
        close(fd);
        return -1;
    }
    // Binding to the index limits the socket to this one interface; without it frames from all
    // interfaces would arrive.
    struct sockaddr_ll local;
    memset_s(&local, sizeof(local), 0, sizeof(local));
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(type);
    local.sll_ifindex = ifindex;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bind error errno=%d", errno);
        close(fd);
        return -1;
    }
    // The context gets its values only now that each step has succeeded. The descriptor is both
    // stored and returned, but it is one socket, to be closed once.
    ctx->fd = fd;
    ctx->ifindex = ifindex;
    ctx->head.ethertype = type;
    memcpy_s(ctx->head.src, sizeof(ctx->head.src), source, sizeof(source));
    vx_trans_macstr2bin(dstmac, ctx->head.dst);
    return fd;
}

int vx_socket_raw_send(vx_socket_raw_ctx_t* ctx, const void* payload, unsigned int length)
{
    if (ctx == nullptr || payload == nullptr || length == 0 || length > VX_RAW_PAYLOAD_MAX)
        return -1;
    // A copy is converted, so the context keeps its type in host order and can be used for the
    // next send.
    vx_ether_head_t head = ctx->head;
    head.ethertype = htons(ctx->head.ethertype);
    struct sockaddr_ll peer;
    memset_s(&peer, sizeof(peer), 0, sizeof(peer));
    peer.sll_family = AF_PACKET;
    // The link-layer address repeats the type and the destination, because the kernel picks the
    // interface and queues the frame by it, while the receiver sees only the header in the frame
    // itself.
    peer.sll_protocol = htons(ctx->head.ethertype);
    peer.sll_ifindex = ctx->ifindex;
    peer.sll_halen = ETH_ALEN;
    memcpy_s(peer.sll_addr, sizeof(peer.sll_addr), ctx->head.dst, sizeof(ctx->head.dst));

    // The header and the payload go out as one frame, gathered by the kernel.
    struct iovec parts[2] = {{&head, sizeof(head)}, {const_cast<void*>(payload), length}};
    struct msghdr message;
    memset_s(&message, sizeof(message), 0, sizeof(message));
    message.msg_name = &peer;
    message.msg_namelen = sizeof(peer);
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t sent = sendmsg(ctx->fd, &message, MSG_NOSIGNAL);
    // The cast matters: compared with an unsigned size, a result of -1 would turn into a huge
    // number and pass for a success.
    if (sent < static_cast<ssize_t>(sizeof(head))) {
        VX_LOG(kLogger, VX_LOG_ERROR, "send ether packet: sendto errno=%d", errno);
        return -1;
    }
    // The header is taken off the count, so the caller can compare the result with its own length.
    return static_cast<int>(sent - sizeof(head));
}

int vx_socket_raw_recv(int fd, void* payload, unsigned int size, int timeout, vx_ether_head_t* head)
{
    if (fd <= 0 || payload == nullptr || size == 0)
        return -1;
    // Negative limits are refused, so that this call cannot be made to wait forever.
    if (timeout < 0)
        return -1;
    int ready = vx_wait_fd(fd, VX_WAIT_READ, timeout);
    // A result of 0 here means that no frame came in time.
    if (ready <= 0)
        return ready;
    vx_ether_head_t frameHead;
    // The kernel fills the header first and puts the rest straight into the caller's buffer. A
    // payload longer than size is cut, and the remainder of that frame is lost.
    struct iovec parts[2] = {{&frameHead, sizeof(frameHead)}, {payload, size}};
    ssize_t received;
    // A frame announced by the wait may be gone by the time it is read, so a non-blocking socket
    // tries again every 10 ms; the time-out does not count for this loop.
    while ((received = readv(fd, parts, 2)) < 0 && (wouldBlock(errno) || errno == EINTR))
        XSleep(kRawRecvPauseMs);
    if (received <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Raw recv Error ret=%d", static_cast<int>(received));
        return -1;
    }
    // A frame without payload gives 0, the same as a time-out, and head is not filled in.
    if (received <= static_cast<ssize_t>(sizeof(frameHead)))
        return 0;
    if (head != nullptr) {
        *head = frameHead;
        // The type is turned into host order, the form that the context uses as well.
        head->ethertype = ntohs(frameHead.ethertype);
    }
    return static_cast<int>(received - sizeof(frameHead));
}

int vx_socket_raw_close(int fd)
{
    // Takes the descriptor alone, so a context that still holds it must not be used for sending
    // afterwards.
    return vx_close(fd);
}
