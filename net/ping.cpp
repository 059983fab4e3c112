#include "net/ping.h"

#include "net/winsock.h"

namespace kivra::net {

TPing::TPing(QObject* owner)
    : QObject(owner), m_engine(std::make_unique<TICMP>()), OnDisplay(m_engine->OnDisplay),
      OnEchoRequest(m_engine->OnEchoRequest), OnEchoReply(m_engine->OnEchoReply) {}

TPing::~TPing() {
    if (m_lookup != 0) {
        // No exception may leave a destructor: should the cancel fail, the late result is
        // dropped anyway, since this object is its context.
        CancelAsyncRequest(m_lookup);
        m_lookup = 0;
        if (OnDnsLookupDone) {
            try {
                OnDnsLookupDone(this, WSAEINTR);
            } catch (...) {
                // Nothing can report a handler's error from here; the lookup is over either way.
            }
        }
    }
}

void TPing::DnsLookup(const QString& host) {
    if (m_lookup != 0) {
        CancelAsyncRequest(m_lookup);
        m_lookup = 0;
    }
    m_dnsResult.clear();

    const std::uint32_t numeric = InetAddr(host);
    if (numeric != INADDR_NONE_NET) {
        m_dnsResult = InetNtoa(numeric);
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }

    m_lookup =
        AsyncGetHostByName(host, this, [this](LookupTask task, int error, const HostEntry& entry) {
            LookupDone(task, error, entry);
        });
    if (m_lookup == 0)
        // The lookup service could not start a worker: out of resources.
        throw std::runtime_error(QStringLiteral("%1: can't start DNS lookup, error #%2")
                                     .arg(host)
                                     .arg(int{WSAENOBUFS})
                                     .toStdString());
}

void TPing::CancelDnsLookup() {
    if (m_lookup == 0)
        return;
    const int error = CancelAsyncRequest(m_lookup);
    if (error != 0)
        throw std::runtime_error(
            QStringLiteral("WSACancelAsyncRequest failed, error #%1").arg(error).toStdString());
    m_lookup = 0;
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, WSAEINTR);
}

void TPing::LookupDone(LookupTask task, int error, const HostEntry& entry) {
    if (task != m_lookup)
        return;
    m_lookup = 0;
    if (error == 0) {
        if (entry.addresses.isEmpty())
            error = WSANO_DATA;
        else
            m_dnsResult = InetNtoa(entry.addresses.first());
    }
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

} // namespace kivra::net
