#pragma once
// TICMP: the engine behind TPing. It owns one echo handle, holds the request parameters,
// resolves the address (blocking) and performs one synchronous echo exchange per Ping().

#include "net/events.h"
#include "net/icmp_echo.h"
#include "net/resolver.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>

namespace kivra::net {

// Construction failed: no echo handle could be opened. The text says why.
class TICMPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A property held a value outside the range the operation accepts.
class ERangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TICMPDisplay = std::function<void(QObject* Sender, const QString& Msg)>;
using TICMPReply = std::function<void(QObject* Sender, int Error)>;

struct IcmpStatusText {
    IpStatus code;
    const char* text;
};
// Every status of the echo service that has a text of its own, with that text.
std::span<const IcmpStatusText> IcmpStatusTexts();
// The text users see for a status: the table's text, else "ICMP error #" and the number.
QString IcmpErrorString(int code);

// The text every echo request starts with; the rest of a longer payload is spaces.
inline constexpr char kIcmpIdentification[] = "Kivra 2.1 ICMP echo - keeping your line alive";
static_assert(sizeof kIcmpIdentification - 1 == 45);

class TICMP : public QObject {
public:
    // Opens the echo handle; throws TICMPException when no ICMP socket can be opened.
    TICMP();
    ~TICMP() override;

    // Sends one echo request to Address and blocks until the answer or Timeout. Returns the
    // number of echo replies from the destination (0 = failure; see LastError/ErrorString).
    // Throws ERangeError, after OnEchoRequest and before sending, for a Size or TTL out of range.
    int Ping();

    QString Address() const { return m_addressText; }
    // A different text (compared case-sensitively) is resolved again by the next Ping.
    void SetAddress(const QString& address);
    QString HostName() const { return m_hostName; }
    QString HostIP() const { return m_hostIP; }
    bool Resolved() const { return m_resolved; }

    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    int Timeout() const { return m_timeout; }
    void SetTimeout(int timeout) { m_timeout = timeout; }
    int TTL() const { return m_ttl; }
    void SetTTL(int ttl) { m_ttl = ttl; }

    int LastError() const { return m_lastError; }
    QString ErrorString() const { return IcmpErrorString(m_lastError); }
    // The reply record of the last exchange. Its Data pointer is cleared: the data went with
    // the exchange's buffer.
    const ICMP_ECHO_REPLY& Reply() const { return m_reply; }
    IcmpSocketKind SocketKind() const { return IcmpHandleSocketKind(m_handle); }

    TICMPDisplay OnDisplay;
    TNotifyEvent OnEchoRequest;
    TICMPReply OnEchoReply;

private:
    void Resolve();

    IcmpHandle m_handle = INVALID_ICMP_HANDLE;
    ICMP_ECHO_REPLY m_reply;
    QString m_addressText;
    QString m_hostName;
    QString m_hostIP;
    std::uint32_t m_address = INADDR_NONE_NET;
    int m_size = 56;
    int m_timeout = 4000;
    int m_ttl = 64;
    int m_lastError = 0;
    bool m_resolved = false;
};

} // namespace kivra::net
