/*
 * Wraps asynchronous forward and reverse name lookups so that at most one is pending. Each start
 * first drops the previous task, and a dotted address is answered at once. Finished ignores any
 * completion whose task no longer matches m_task, so the results of dropped or replaced lookups
 * never reach the done handler.
 */
#include "net/hostlookup.h"

#include "net/winsock.h"

namespace kivra::net {

HostLookup::HostLookup(QObject* context, Done done) : m_context(context), m_done(std::move(done)) {}

HostLookup::~HostLookup() {
    Drop();
}

void HostLookup::Drop() {
    // Zeroing m_task afterwards is what makes a late result from this task fail the match in
    // Finished.
    if (m_task != 0) {
        // Should the cancel fail, the result is dropped all the same: it no longer matches.
        CancelAsyncRequest(m_task);
        m_task = 0;
    }
}

HostLookup::Start HostLookup::Started(LookupTask task) {
    m_task = task;
    // A task of 0 means no resolver worker could be started.
    return task != 0 ? Start::Pending : Start::NotStarted;
}

HostLookup::Start HostLookup::Forward(const QString& name, QString* dotted) {
    Drop();
    const std::uint32_t address = InetAddr(name);
    if (address != INADDR_NONE_NET) {
        *dotted = InetNtoa(address);
        return Start::Answered;
    }
    return Started(AsyncGetHostByName(
        name, m_context, [this](LookupTask task, SocketErrorCode error, const HostEntry& entry) {
            Finished(task, error, entry, false);
        }));
}

HostLookup::Start HostLookup::Reverse(const QString& address) {
    Drop();
    return Started(
        AsyncGetHostByAddr(InetAddr(address), m_context,
                           [this](LookupTask task, SocketErrorCode error, const HostEntry& entry) {
                               Finished(task, error, entry, true);
                           }));
}

// Unlike Drop, this reports the result of the cancel to the caller.
std::optional<SocketErrorCode> HostLookup::Cancel() {
    if (m_task == 0)
        return std::nullopt;
    const SocketErrorCode error = CancelAsyncRequest(m_task);
    m_task = 0;
    return error;
}

void HostLookup::Finished(LookupTask task, SocketErrorCode error, const HostEntry& entry,
                          bool reverse) {
    if (task != m_task)
        return;
    // Cleared before m_done runs, so the handler can start a new lookup without Drop cancelling
    // it.
    m_task = 0;
    // A name without an IPv4 address has nothing to connect or ping to.
    if (error == 0 && !reverse && entry.addresses.isEmpty())
        error = WSANO_DATA;
    if (m_done)
        m_done(error, entry);
}

QString HostLookup::NotStartedMessage(const QString& text) {
    return QStringLiteral("%1: can't start DNS lookup, error #%2").arg(text).arg(int{WSAENOBUFS});
}

} // namespace kivra::net
