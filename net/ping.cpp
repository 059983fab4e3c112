#include "net/ping.h"

#include "net/unhandled.h"
#include "net/winsock.h"

#include <stdexcept>

namespace kivra::net {

TPing::TPing(QObject* owner)
    : QObject(owner), m_engine(std::make_unique<TICMP>()), OnDisplay(m_engine->OnDisplay),
      OnEchoRequest(m_engine->OnEchoRequest), OnEchoReply(m_engine->OnEchoReply),
      m_lookup(this, [this](SocketErrorCode error, const HostEntry& entry) {
          LookupDone(error, entry);
      }) {}

TPing::~TPing() {
    // No exception may leave a destructor: should the cancel fail, the late result is dropped
    // anyway, since this object is its context.
    if (m_lookup.Cancel() && OnDnsLookupDone) {
        try {
            OnDnsLookupDone(this, WSAEINTR);
        } catch (...) {
            // Nothing can report a handler's error from here; the lookup is over either way.
        }
    }
}

void TPing::DnsLookup(const QString& host) {
    m_dnsResult.clear();
    QString dotted;
    switch (m_lookup.Forward(host, &dotted)) {
    case HostLookup::Start::Answered:
        m_dnsResult = dotted;
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    case HostLookup::Start::Pending:
        return;
    case HostLookup::Start::NotStarted:
        throw std::runtime_error(HostLookup::NotStartedMessage(host).toStdString());
    }
}

void TPing::CancelDnsLookup() {
    const std::optional<SocketErrorCode> cancelled = m_lookup.Cancel();
    if (!cancelled)
        return;
    if (*cancelled != 0)
        throw std::runtime_error(QStringLiteral("WSACancelAsyncRequest failed, error #%1")
                                     .arg(*cancelled)
                                     .toStdString());
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, WSAEINTR);
}

void TPing::LookupDone(SocketErrorCode error, const HostEntry& entry) {
    if (error == 0)
        m_dnsResult = InetNtoa(entry.addresses.first());
    // Called from the event loop: a handler's error stops here.
    try {
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, error);
    } catch (...) {
        ReportUnhandledError();
    }
}

} // namespace kivra::net
