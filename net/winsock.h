#pragma once
// The socket service the network components are written against. Its error numbers are the
// Windows Sockets numbers the program shows to users and hands between components, so POSIX
// errno values and resolver failures are translated into them at this boundary.

#include "net/events.h"

#include <QString>
#include <cerrno>
#include <span>

namespace kivra::net {

enum WinsockError : SocketErrorCode {
    WSABASEERR = 10000,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEPROCLIM = 10067,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// Unmapped errno values are shown above this base, clear of every Windows Sockets number
// (10000-11999), so that none of them reads as a different, real socket error.
constexpr SocketErrorCode kUnmappedErrnoBase = 20000;

// Translates a POSIX errno value into its Windows Sockets number. A value without a
// counterpart becomes kUnmappedErrnoBase + errno (WSANO_RECOVERY should it not fit).
SocketErrorCode WinsockErrorFromErrno(int posixErrno);
// The number of the calling thread's errno.
inline SocketErrorCode LastSocketError() {
    return WinsockErrorFromErrno(errno);
}

// Translates a getaddrinfo()/getnameinfo() result (EAI_*) into a host-lookup error number.
SocketErrorCode WinsockErrorFromResolver(int eaiCode, int savedErrno);

// Translates the h_errno-style answer of the gethostby*_r() family into a host-lookup error
// number; NETDB_INTERNAL defers to the saved errno.
SocketErrorCode WinsockErrorFromHostErrno(int hostErrno, int savedErrno);

struct WinsockErrorText {
    SocketErrorCode code;
    const char* text;
};
// Every error number that has a text of its own, with that text, 0 ("No Error") first.
std::span<const WinsockErrorText> WinsockErrorTexts();
// English text of an error number; "Not a WinSock error" for a number without one.
QString WSocketErrorText(int ErrCode);

} // namespace kivra::net
