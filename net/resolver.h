#pragma once
// Name lookups of the socket service: blocking forward and reverse lookups through the system
// resolver (so /etc/hosts, /etc/resolv.conf and nsswitch all apply), and asynchronous ones that
// run on resolver worker threads and deliver their result on the thread that asked, tagged with
// the task handle they were given. A cancelled task's late result is dropped.

#include "net/events.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>

namespace kivra::net {

// Addresses are IPv4 in network byte order, as the program passes them around.
inline constexpr std::uint32_t INADDR_NONE_NET = 0xFFFFFFFFu;

struct HostEntry {
    QString name; // official name
    QStringList aliases;
    QList<std::uint32_t> addresses; // in the resolver's order, network byte order
};

// Dotted IPv4 text to an address; INADDR_NONE_NET for text that is not a dotted address.
std::uint32_t InetAddr(const QString& text);
// Address to dotted text.
QString InetNtoa(std::uint32_t address);

// Blocking lookups. Return 0 and fill the entry, or a host-lookup error number (11001...).
SocketErrorCode GetHostByName(const QString& name, HostEntry* entry);
SocketErrorCode GetHostByAddr(std::uint32_t address, HostEntry* entry);
// This machine's name; empty on failure.
QString GetHostName();

using LookupTask = std::uint32_t; // 0 = not started
using LookupDone =
    std::function<void(LookupTask task, SocketErrorCode error, const HostEntry& entry)>;

// Starts a lookup and returns its non-zero task handle at once (0 when no worker could be
// started). `done` runs later on the thread that called, inside its event loop, with error 0
// and the entry, or an error number. When `context` is destroyed first, the result is dropped.
// `done` runs from the event loop, so it must not let an exception escape; one that does is
// handed to ReportUnhandledError (unhandled.h).
LookupTask AsyncGetHostByName(const QString& name, QObject* context, LookupDone done);
LookupTask AsyncGetHostByAddr(std::uint32_t address, QObject* context, LookupDone done);
// Cancels a task: returns 0 when it was pending (no completion follows), else an error number.
SocketErrorCode CancelAsyncRequest(LookupTask task);
// How many lookups are waiting for a worker or running, cancelled ones included: once it is 0,
// every result still to come has been posted to its thread.
int LookupsRunning();

// A worker that has had no lookup to run for this long ends (30 s unless set); a new one starts
// when lookups come again. Setting it applies to the idle workers at once.
void SetIdleWorkerTimeout(std::chrono::milliseconds timeout);
// How many workers there are, idle or busy.
int ResolverWorkers();

} // namespace kivra::net
