#pragma once
// The asynchronous name lookup of a component (TWSocket, TPing): one lookup at a time, a dotted
// address answered without asking anyone, a new lookup replacing a pending one without a
// report, and a cancelled lookup's late result dropped.

#include "net/events.h"
#include "net/resolver.h"

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace kivra::net {

class HostLookup {
public:
    // `done` runs from the event loop of the thread that started the lookup, with 0 and the
    // host's entry (a forward lookup's entry holds at least one address), or an error number.
    using Done = std::function<void(SocketErrorCode error, const HostEntry& entry)>;

    enum class Start {
        Answered,   // a dotted address: the answer is here, `done` does not run
        Pending,    // `done` runs later
        NotStarted, // no resolver worker could be started (WSAENOBUFS)
    };

    // Results are dropped once `context` is gone.
    HostLookup(QObject* context, Done done);
    // Drops a pending lookup without a report.
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Starts resolving `name`. A dotted address (in any of its spellings) is Answered with its
    // canonical text in `dotted`.
    Start Forward(const QString& name, QString* dotted);
    // Starts finding the name of a dotted address.
    Start Reverse(const QString& address);
    // Abandons a pending lookup: nothing when none is pending, else 0 when no result will
    // follow, or the error number of the failed cancel.
    std::optional<SocketErrorCode> Cancel();
    bool Pending() const { return m_task != 0; }

    // The message for a lookup that could not be started.
    static QString NotStartedMessage(const QString& text);

private:
    Start Started(LookupTask task);
    void Drop();
    void Finished(LookupTask task, SocketErrorCode error, const HostEntry& entry, bool reverse);

    QObject* m_context;
    Done m_done;
    LookupTask m_task = 0;
};

} // namespace kivra::net
