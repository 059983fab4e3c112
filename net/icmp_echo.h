#pragma once
// The ICMP echo service: open an echo handle, send one echo request and wait for its answer,
// close the handle. It runs over Linux ICMP sockets, the unprivileged datagram kind where
// net.ipv4.ping_group_range allows it, else a raw socket (root or CAP_NET_RAW, or handed over by
// the socket helper).
//
// Each handle is used by one thread at a time; different handles may be used from different
// threads at once (the traceroute sends each probe on its own thread with its own handle).

#include <QString>
#include <cstdint>

namespace kivra::net {

// IP status codes: the result of an echo exchange. Numbers and meanings are the ones users see
// through the components' error texts, so they must not change.
enum IpStatus : std::uint32_t {
    IP_SUCCESS = 0,
    IP_BUF_TOO_SMALL = 11001,
    IP_DEST_NET_UNREACHABLE = 11002,
    IP_DEST_HOST_UNREACHABLE = 11003,
    IP_DEST_PROT_UNREACHABLE = 11004,
    IP_DEST_PORT_UNREACHABLE = 11005,
    IP_NO_RESOURCES = 11006,
    IP_BAD_OPTION = 11007,
    IP_HW_ERROR = 11008,
    IP_PACKET_TOO_BIG = 11009,
    IP_REQ_TIMED_OUT = 11010,
    IP_BAD_REQ = 11011,
    IP_BAD_ROUTE = 11012,
    IP_TTL_EXPIRED_TRANSIT = 11013,
    IP_TTL_EXPIRED_REASSEM = 11014,
    IP_PARAM_PROBLEM = 11015,
    IP_SOURCE_QUENCH = 11016,
    IP_OPTION_TOO_BIG = 11017,
    IP_BAD_DESTINATION = 11018,
    IP_ADDR_DELETED = 11019,
    IP_ROUTE_MTU_CHANGE = 11020,
    IP_MTU_CHANGE = 11021,
    IP_GENERAL_FAILURE = 11050,
    IP_PENDING = 11255,
};

// Options of a request, and of the answer as received.
struct IP_OPTION_INFORMATION {
    // Time-to-live. In a request, 0 leaves the system's default; in a reply, the TTL the
    // answering packet arrived with.
    std::uint8_t Ttl = 0;
    std::uint8_t Tos = 0;
    // IP flags and options are not carried; they stay zero in replies.
    std::uint8_t Flags = 0;
    std::uint8_t OptionsSize = 0;
    std::uint8_t* OptionsData = nullptr;
};

// The record IcmpSendEcho writes at the start of the reply buffer. The echoed data follows it
// in the same buffer.
struct ICMP_ECHO_REPLY {
    std::uint32_t Address = 0;       // who answered, IPv4 in network byte order
    std::uint32_t Status = 0;        // an IpStatus
    std::uint32_t RoundTripTime = 0; // milliseconds
    std::uint16_t DataSize = 0;      // bytes of echoed data at Data
    std::uint16_t Reserved = 0;
    // Points into the reply buffer it was written to; valid only as long as that buffer.
    const std::uint8_t* Data = nullptr;
    IP_OPTION_INFORMATION Options;
};

class IcmpEndpoint;
using IcmpHandle = IcmpEndpoint*;
inline constexpr IcmpHandle INVALID_ICMP_HANDLE = nullptr;

enum class IcmpSocketKind {
    Automatic, // datagram when allowed, else raw
    Datagram,
    Raw,
};

// Opens an echo handle, or returns INVALID_ICMP_HANDLE; then IcmpGetLastError() holds the
// socket error number and IcmpCreateFailure() says why, for the user.
IcmpHandle IcmpCreateFile();
IcmpHandle IcmpCreateFile(IcmpSocketKind kind);

// Sends one echo request carrying `requestSize` bytes of `requestData` to `destination`
// (network byte order) and waits up to `timeout` ms for its answer. Returns the number of
// replies written into `replyBuffer` (0 or 1). A reply describes whoever answered: Status 0 for
// the destination's echo reply, another IpStatus when a router or the destination answered with
// an ICMP error (time exceeded, unreachable, ...). On 0, nobody answered and IcmpGetLastError()
// holds the status (IP_REQ_TIMED_OUT, ...). `replySize` must hold an ICMP_ECHO_REPLY plus
// `requestSize` bytes, else IP_BUF_TOO_SMALL. Blocks the calling thread.
std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions,
                           void* replyBuffer, std::uint32_t replySize, std::uint32_t timeout);

// Ends the wait of the exchange in progress on `handle`, and of every later one, at once with
// IP_REQ_TIMED_OUT. The one call that may come from another thread, while the handle is open:
// it lets a component that goes away stop its probe thread instead of outliving it.
void IcmpAbandon(IcmpHandle handle);

// Closes a handle; false for INVALID_ICMP_HANDLE.
bool IcmpCloseHandle(IcmpHandle handle);

// Status of the calling thread's last IcmpCreateFile or IcmpSendEcho: after IcmpSendEcho the
// status of the exchange (also when a reply was written), after a failed IcmpCreateFile a
// socket error number.
std::uint32_t IcmpGetLastError();
// Why the calling thread's last IcmpCreateFile failed; empty after one that succeeded.
QString IcmpCreateFailure();

// Which socket kind an open handle uses.
IcmpSocketKind IcmpHandleSocketKind(IcmpHandle handle);

// The folder holding the program's ICMP socket helper, a small program without Qt that may hold
// CAP_NET_RAW (the window program never should) and hands over a raw socket. When this process
// may not open a raw socket itself, IcmpCreateFile asks the helper there, if there is one.
// Set once at start-up, before any handle is opened; unset, no helper is asked.
void IcmpSetSocketHelperFolder(const QString& folder);

// The kind every later IcmpCreateFile() without an explicit kind opens, process-wide.
// Automatic by default; tests force one kind through it.
void IcmpSetDefaultSocketKind(IcmpSocketKind kind);
IcmpSocketKind IcmpDefaultSocketKind();

} // namespace kivra::net
