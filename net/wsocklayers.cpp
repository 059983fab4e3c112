// The layers above the socket itself: the SOCKS client and line-assembly layers, which this
// program keeps off, and the synchronous waiting routines.
#include "net/wsocket.h"

namespace kivra::net {

// --- TCustomSocksWSocket --------------------------------------------------------------------

TCustomSocksWSocket::TCustomSocksWSocket(QObject* owner) : TCustomWSocket(owner) {
    m_socksLevel = QStringLiteral("5");
}

void TCustomSocksWSocket::AssignDefaultValue() {
    TCustomWSocket::AssignDefaultValue();
    m_socksLevel = QStringLiteral("5");
    m_socksServer.clear();
}

void TCustomSocksWSocket::SetSocksLevel(const QString& Value) {
    if (Value != QLatin1String("4") && Value != QLatin1String("4A") &&
        Value != QLatin1String("5")) {
        RaiseException(QStringLiteral("Invalid socks level. Must be 4, 4A or 5."));
        return;
    }
    m_socksLevel = Value;
}

void TCustomSocksWSocket::SetSocksServer(const QString& Value) {
    m_socksServer = Value.trimmed();
}

void TCustomSocksWSocket::Connect() {
    if (m_socksServer.isEmpty()) {
        TCustomWSocket::Connect();
        return;
    }
    if (Proto().compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0) {
        RaiseException(QStringLiteral("tcp is the only protocol supported thru socks server"));
        return;
    }
    // No SOCKS negotiation is built: connecting straight to the destination instead would
    // bypass the proxy the caller asked for.
    RaiseException(QStringLiteral("socks server connections are not available"));
}

void TCustomSocksWSocket::Listen() {
    if (!m_socksServer.isEmpty()) {
        RaiseException(QStringLiteral("listening is not supported thru socks server"));
        return;
    }
    TCustomWSocket::Listen();
}

// --- TCustomLineWSocket ---------------------------------------------------------------------

TCustomLineWSocket::TCustomLineWSocket(QObject* owner) : TCustomSocksWSocket(owner) {}

void TCustomLineWSocket::SetLineMode(bool Value) {
    // Accepting it would silently hand out raw bytes to a caller that expects whole lines.
    if (Value)
        RaiseException(QStringLiteral("line mode is not available"));
}

// --- TCustomSyncWSocket ---------------------------------------------------------------------

TCustomSyncWSocket::TCustomSyncWSocket(QObject* owner) : TCustomLineWSocket(owner) {}

bool TCustomSyncWSocket::Synchronize(const std::function<void()>& Proc, const bool& Done) {
    if (Proc)
        Proc();
    return WaitUntilReady(Done);
}

bool TCustomSyncWSocket::WaitUntilReady(const bool& Done) {
    while (!Done && !Terminated())
        ProcessMessages();
    return Done;
}

// --- TWSocket -------------------------------------------------------------------------------

TWSocket::TWSocket(QObject* owner) : TCustomSyncWSocket(owner) {}

} // namespace kivra::net
