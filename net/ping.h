#pragma once
// TPing: the ICMP echo component the main window owns. It forwards its properties and events
// to its TICMP engine and adds an asynchronous name lookup whose result arrives on the main
// thread through OnDnsLookupDone.

#include "net/events.h"
#include "net/hostlookup.h"
#include "net/icmp.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kivra::net {

class TPing : public QObject {
    // Declared first: the event references below are bound to the engine's fields.
    std::unique_ptr<TICMP> m_engine;

public:
    // Throws TICMPException when no echo handle can be opened.
    explicit TPing(QObject* owner = nullptr);
    // A pending lookup is cancelled first, reporting OnDnsLookupDone with 10004.
    ~TPing() override;

    // Starts resolving `host`. A dotted address is reported through OnDnsLookupDone before
    // this returns; a name later, from the main thread's event loop. A lookup still pending
    // is abandoned silently.
    virtual void DnsLookup(const QString& host);
    // Abandons a pending lookup, reporting OnDnsLookupDone with 10004; nothing when idle.
    void CancelDnsLookup();
    // One echo exchange; see TICMP::Ping.
    int Ping() { return m_engine->Ping(); }

    QString Address() const { return m_engine->Address(); }
    void SetAddress(const QString& address) { m_engine->SetAddress(address); }
    int Size() const { return m_engine->Size(); }
    void SetSize(int size) { m_engine->SetSize(size); }
    int Timeout() const { return m_engine->Timeout(); }
    void SetTimeout(int timeout) { m_engine->SetTimeout(timeout); }
    int TTL() const { return m_engine->TTL(); }
    void SetTTL(int ttl) { m_engine->SetTTL(ttl); }

    const ICMP_ECHO_REPLY& Reply() const { return m_engine->Reply(); }
    QString ErrorString() const { return m_engine->ErrorString(); }
    QString DnsResult() const { return m_dnsResult; }
    bool DnsLookupPending() const { return m_lookup.Pending(); }
    TICMP& Engine() { return *m_engine; }

    // The engine's events: their Sender is the engine.
    TICMPDisplay& OnDisplay;
    TNotifyEvent& OnEchoRequest;
    TICMPReply& OnEchoReply;
    // Sender is this TPing. An error it raises when called from the event loop goes to
    // ReportUnhandledError (unhandled.h).
    TDnsLookupDone OnDnsLookupDone;

private:
    void LookupDone(SocketErrorCode error, const HostEntry& entry);

    HostLookup m_lookup;
    QString m_dnsResult;
};

} // namespace kivra::net
