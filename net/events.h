#pragma once
// The types the network components share: the socket error number their events carry and the
// event signatures more than one component fires. A program that holds several components
// (a socket and a ping, say) sees each of these once.

#include <cstdint>
#include <functional>

class QObject;

namespace kivra::net {

// A Windows Sockets error number (see winsock.h), 0 for success. Events carry it as the
// 16-bit word the program has always shown.
using SocketErrorCode = std::uint16_t;

using TNotifyEvent = std::function<void(QObject* Sender)>;
// A name lookup has ended: Error 0 with the result in the component's DnsResult, else why not.
using TDnsLookupDone = std::function<void(QObject* Sender, SocketErrorCode Error)>;

} // namespace kivra::net
