/*
 * Translates failures from POSIX socket calls and from the two resolver interfaces into Windows
 * Sockets error numbers, and turns such a number into English text. WinsockErrorFromErrno is the
 * base mapping. The two resolver translators return host-lookup numbers of their own and defer to
 * it for system-level failures, passing the errno the caller saved. WSocketErrorText scans the
 * text table row by row, so numbers made for unmapped errno values get the fallback text.
 */
#include "net/winsock.h"

#include <cerrno>
#include <netdb.h>

namespace kivra::net {

// Zero means success and stays zero. Several errno values share one number: EACCES and EPERM both
// give WSAEACCES, EMFILE and ENFILE give WSAEMFILE, and ENOBUFS and ENOMEM give WSAENOBUFS.
SocketErrorCode WinsockErrorFromErrno(int posixErrno) {
    switch (posixErrno) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EWOULDBLOCK:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    // EPIPE is reported as a reset, so socket code that treats WSAECONNRESET as the end of the
    // connection handles a write to a closed peer the same way.
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        // The bound keeps the result at most 0xFFFF. With the base of 20000, errno values up to
        // 45535 pass: an unmapped errno of 5 becomes 20005, while a negative errno or one of 50000
        // becomes WSANO_RECOVERY.
        if (posixErrno < 0 || posixErrno > 0xFFFF - kUnmappedErrnoBase)
            return WSANO_RECOVERY;
        return static_cast<SocketErrorCode>(kUnmappedErrnoBase + posixErrno);
    }
}

SocketErrorCode WinsockErrorFromResolver(int eaiCode, int savedErrno) {
    switch (eaiCode) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    case EAI_MEMORY:
        return WSAENOBUFS;
    // EAI_SYSTEM places the cause in errno, which later calls may overwrite, so the caller passes
    // the value it saved right after the lookup.
    case EAI_SYSTEM:
        return WinsockErrorFromErrno(savedErrno);
    default:
        // Any code not listed, including codes a system adds, is treated as permanent.
        return WSANO_RECOVERY;
    }
}

SocketErrorCode WinsockErrorFromHostErrno(int hostErrno, int savedErrno) {
    switch (hostErrno) {
    case 0:
        return 0;
    case HOST_NOT_FOUND:
        return WSAHOST_NOT_FOUND;
    case TRY_AGAIN:
        return WSATRY_AGAIN;
    case NO_RECOVERY:
        return WSANO_RECOVERY;
    case NO_DATA:
        return WSANO_DATA;
    case NETDB_INTERNAL:
        // NETDB_INTERNAL with no saved errno still fails. It gives WSANO_RECOVERY rather than the
        // 0 that WinsockErrorFromErrno returns for success.
        return savedErrno != 0 ? WinsockErrorFromErrno(savedErrno)
                               : SocketErrorCode{WSANO_RECOVERY};
    default:
        return WSANO_RECOVERY;
    }
}

namespace {

// Row order matters only to WinsockErrorTexts, whose callers get 0 first. Numbers from
// kUnmappedErrnoBase upward have no row.
constexpr WinsockErrorText kErrorTexts[] = {
    {0, "No Error"},
    {WSAEINTR, "Interrupted system call"},
    {WSAEBADF, "Bad file number"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Operation would block"},
    {WSAEINPROGRESS, "Operation now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEDESTADDRREQ, "Destination address required"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTOTYPE, "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "Protocol not available"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "Socket type not supported"},
    {WSAEOPNOTSUPP, "Operation not supported on socket"},
    {WSAEPFNOSUPPORT, "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Address not available"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Connection aborted"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Socket is already connected"},
    {WSAENOTCONN, "Socket is not connected"},
    {WSAESHUTDOWN, "Can't send after socket shutdown"},
    {WSAETOOMANYREFS, "Too many references: can't splice"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAELOOP, "Too many levels of symbolic links"},
    {WSAENAMETOOLONG, "File name too long"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAENOTEMPTY, "Directory not empty"},
    {WSAEPROCLIM, "Too many processes"},
    {WSAEUSERS, "Too many users"},
    {WSAEDQUOT, "Disc quota exceeded"},
    {WSAESTALE, "Stale NFS file handle"},
    {WSAEREMOTE, "Too many levels of remote in path"},
    {WSASYSNOTREADY, "Network sub-system is unusable"},
    {WSAVERNOTSUPPORTED, "WinSock DLL cannot support this application"},
    {WSANOTINITIALISED, "WinSock not initialized"},
    {WSAHOST_NOT_FOUND, "Host not found"},
    {WSATRY_AGAIN, "Non-authoritative host not found"},
    {WSANO_RECOVERY, "Non-recoverable error"},
    {WSANO_DATA, "No Data"},
};

} // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const WinsockErrorText> WinsockErrorTexts() {
    return kErrorTexts;
}

QString WSocketErrorText(int ErrCode) {
    // The first row with a matching code gives the text, converted from Latin-1.
    for (const WinsockErrorText& row : kErrorTexts) {
        if (row.code == ErrCode)
            return QString::fromLatin1(row.text);
    }
    return QStringLiteral("Not a WinSock error");
}

} // namespace kivra::net
