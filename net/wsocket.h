#pragma once
// TWSocket: the program's non-blocking IPv4 socket component. It runs asynchronous host-name
// lookups and event-driven TCP connections; every event is a bound handler that fires only
// when assigned, always on the thread that owns the socket (the main thread), one at a time.
//
// Readiness comes from QSocketNotifiers on the owning thread's event loop and is delivered in
// the order the Windows Sockets readiness messages had: connect-complete, then readable,
// writable, accept, closed. A readable notice is given once and given again only after the
// next read, so a handler that leaves bytes unread is not called in a busy loop.
//
// Deleting a socket from inside one of its own event handlers is not supported: use
// deleteLater().

#include "net/events.h"
#include "net/hostlookup.h"
#include "net/resolver.h"
#include "net/winsock.h"
#include "net/wsockaddr.h"
#include "net/wsockbuf.h"
#include "net/wsockready.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>

namespace kivra::net {

class ESocketException : public std::runtime_error {
public:
    explicit ESocketException(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
};

enum TSocketState : std::uint8_t {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed,
};

enum TSocketSendFlags { wsSendNormal, wsSendUrgent };
enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

// Readiness event bits, as the notifications carry them.
enum : int {
    FD_READ = 0x01,
    FD_WRITE = 0x02,
    FD_OOB = 0x04,
    FD_ACCEPT = 0x08,
    FD_CONNECT = 0x10,
    FD_CLOSE = 0x20,
};

inline constexpr int INVALID_SOCKET = -1;

using TSessionConnected = std::function<void(QObject* Sender, SocketErrorCode Error)>;
using TSessionClosed = std::function<void(QObject* Sender, SocketErrorCode Error)>;
using TDataAvailable = std::function<void(QObject* Sender, SocketErrorCode Error)>;
using TDataSent = std::function<void(QObject* Sender, SocketErrorCode Error)>;
using TSessionAvailable = std::function<void(QObject* Sender, SocketErrorCode Error)>;
using TChangeState =
    std::function<void(QObject* Sender, TSocketState OldState, TSocketState NewState)>;
using TBgExceptionEvent =
    std::function<void(QObject* Sender, const std::exception& E, bool& CanClose)>;

class TCustomWSocket : public QObject {
    Q_OBJECT

public:
    explicit TCustomWSocket(QObject* owner = nullptr);
    ~TCustomWSocket() override;

    // --- operations ---
    virtual void Connect();
    virtual void Close();
    virtual void Abort();
    // Sends what is queued, processing events meanwhile, until the queue is empty, the
    // connection is gone or FlushTimeout seconds have passed (a time-out of 0 or less tries
    // once without waiting).
    virtual void Flush();
    virtual void WaitForClose();
    virtual void Listen();
    virtual int Accept();
    virtual int Receive(void* Buffer, int BufferSize);
    virtual QByteArray ReceiveStr();
    virtual int ReceiveFrom(void* Buffer, int BufferSize, sockaddr_in* From);
    virtual int Send(const void* Data, int Len);
    virtual int SendTo(const sockaddr_in& Dest, const void* Data, int Len);
    virtual int SendStr(const QByteArray& Str);
    virtual void DnsLookup(const QString& HostName);
    virtual void ReverseDnsLookup(const QString& HostAddr);
    virtual void CancelDnsLookup();
    virtual QString GetPeerAddr();
    virtual int GetPeerName(sockaddr_in* Name);
    virtual QString GetBoundPort();
    virtual int GetXAddr(sockaddr_in* Name);
    virtual void Dup(int NewHSocket);
    virtual void Shutdown(int How);
    virtual void Pause();
    virtual void Resume();
    // Waits for and handles the next events: the application's processing, or the socket's
    // own loop when MultiThreaded is set.
    virtual void ProcessMessages();
    // Dispatches every event pending for the calling thread, then returns.
    void PumpMessages();

    // --- properties ---
    QString Addr() const { return m_addrStr; }
    void SetAddr(const QString& Value);
    QString Port() const { return m_portStr; }
    void SetPort(const QString& Value) { SetRemotePort(Value); }
    QString Proto() const { return m_protoStr; }
    virtual void SetProto(const QString& Value);
    QString LocalPort() const { return m_localPortStr; }
    void SetLocalPort(const QString& Value);
    QString DnsResult() const { return m_dnsResult; }
    QStringList DnsResultList() const { return m_dnsResultList; }
    TSocketState State() const { return m_state; }
    std::int32_t ReadCount() const { return m_readCount; }
    std::int32_t RcvdCount() { return GetRcvdCount(); }
    std::int32_t LastError() const { return m_lastError; }
    bool MultiThreaded() const { return m_multiThreaded; }
    void SetMultiThreaded(bool Value) { m_multiThreaded = Value; }
    std::int32_t FlushTimeout() const { return m_flushTimeout; }
    void SetFlushTimeout(std::int32_t Value) { m_flushTimeout = Value; }
    TSocketSendFlags SendFlags() const;
    void SetSendFlags(TSocketSendFlags Value);
    TSocketLingerOnOff LingerOnOff() const { return m_lingerOnOff; }
    void SetLingerOnOff(TSocketLingerOnOff Value) { m_lingerOnOff = Value; }
    std::int32_t LingerTimeout() const { return m_lingerTimeout; }
    void SetLingerTimeout(std::int32_t Value) { m_lingerTimeout = Value; }
    int HSocket() const { return m_hSocket; }
    bool AllSent() const { return m_allSent; }
    bool Terminated() const { return m_terminated; }

    // --- events ---
    TDnsLookupDone OnDnsLookupDone;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TDataAvailable OnDataAvailable;
    TDataSent OnDataSent;
    TSessionAvailable OnSessionAvailable;
    TChangeState OnChangeState;
    TNotifyEvent OnError;
    // Takes an error a handler raised inside an event; unassigned, the error goes to
    // ReportUnhandledError (unhandled.h). The socket is aborted unless CanClose is cleared.
    TBgExceptionEvent OnBgException;

protected:
    // Handles one readiness notification tagged with the connection it belongs to.
    virtual void WMASyncSelect(std::uint64_t Tag, int Events, SocketErrorCode Error);
    virtual void AssignDefaultValue();
    virtual void InternalClose(bool bShut, SocketErrorCode Error);
    virtual void SetRemotePort(const QString& Value);
    virtual std::int32_t GetRcvdCount();
    virtual void BindSocket();
    virtual int RealSend(const void* Data, int Len);
    virtual void RaiseExceptionFmt(const char* Fmt, const QString& Arg, int Number);
    virtual void RaiseException(const QString& Msg);
    virtual void HandleBackGroundException(const std::exception& E);
    virtual bool TriggerDataAvailable(SocketErrorCode Error);
    virtual void TriggerSessionAvailable(SocketErrorCode Error);
    virtual void TriggerSessionConnected(SocketErrorCode Error);
    virtual void TriggerSessionClosed(SocketErrorCode Error);
    virtual void TriggerDataSent(SocketErrorCode Error);
    virtual void TriggerChangeState(TSocketState OldState, TSocketState NewState);
    virtual void TriggerDNSLookupDone(SocketErrorCode Error);
    virtual void TriggerError();
    virtual int DoRecv(void* Buffer, int BufferSize, int Flags);
    virtual int DoRecvFrom(void* Buffer, int BufferSize, int Flags, sockaddr_in* From);

    void ChangeState(TSocketState NewState);
    void SocketError(const QString& SockFunc, int Error);
    void TryToSend();
    void DeleteBufferedData();
    void SetLingerOption();
    bool Destroying() const { return m_destroying; }

    // The connection's name and port resolution state, reset by every close.
    QString m_addrStr;
    QString m_portStr;
    QString m_protoStr;
    QString m_localPortStr;
    bool m_addrAssigned = false;
    bool m_addrResolved = false;
    bool m_portAssigned = false;
    bool m_portResolved = false;
    bool m_protoAssigned = false;
    bool m_protoResolved = false;
    bool m_localPortResolved = false;
    std::uint32_t m_sinAddr = 0;      // network order
    std::uint16_t m_sinPort = 0;      // network order
    std::uint16_t m_localPortNum = 0; // host order
    int m_proto = IPPROTO_TCP;
    int m_type = 0;

private:
    friend class SocketReadiness;

    void DropNotifiers() { m_readiness.Drop(); }
    // Closes the descriptor, if any, without a state change or an event.
    void ReleaseHandle();
    // The peer's or the local address by `query` (getpeername or getsockname); -1 with
    // LastError set when there is none.
    int QueryAddress(int (*query)(int, sockaddr*, socklen_t*), sockaddr_in* Name);
    void ArmRead() { m_readiness.ArmRead(); }
    void ArmWrite() { m_readiness.ArmWrite(); }
    void LookupDone(SocketErrorCode Error, const HostEntry& Entry);
    void StartLookup(const QString& Text, bool Reverse);
    void AssignDefaultsQuietly();
    void ResolveSettings(bool WithLocalPort);

    int m_hSocket = INVALID_SOCKET;
    std::uint64_t m_tag = 0; // changes with every new socket handle
    TSocketState m_state = wsClosed;
    QString m_dnsResult;
    QStringList m_dnsResultList;
    HostLookup m_dnsLookup;
    bool m_reverseLookup = false;
    TSendQueue m_sendQueue;
    bool m_allSent = true;
    bool m_closeInvoked = false;
    bool m_paused = false;
    bool m_terminated = false; // a quit request was seen while pumping
    bool m_destroying = false;
    std::int32_t m_readCount = 0;
    std::int32_t m_lastError = 0;
    bool m_multiThreaded = false;
    std::int32_t m_flushTimeout = 60;
    int m_sendFlags = 0;
    TSocketLingerOnOff m_lingerOnOff = wsLingerOn;
    std::int32_t m_lingerTimeout = 0;
    std::uint64_t m_receiveCalls = 0;
    SocketReadiness m_readiness{*this};
};

// The SOCKS client layer. With no SocksServer (this program never sets one) every operation
// passes straight to the socket. The negotiation itself is not built: with a SocksServer set,
// Connect and Listen refuse instead of silently bypassing the proxy.
class TCustomSocksWSocket : public TCustomWSocket {
    Q_OBJECT

public:
    explicit TCustomSocksWSocket(QObject* owner = nullptr);

    void Connect() override;
    void Listen() override;

    // "4", "4A" or "5": checked and kept, but nothing uses it until the negotiation is built.
    QString SocksLevel() const { return m_socksLevel; }
    void SetSocksLevel(const QString& Value);
    QString SocksServer() const { return m_socksServer; }
    virtual void SetSocksServer(const QString& Value);

protected:
    void AssignDefaultValue() override;

private:
    QString m_socksLevel;
    QString m_socksServer;
};

// The line-assembly layer. Its assembly of lines is not built: received bytes always pass
// through to OnDataAvailable unchanged, and switching line mode on is refused.
class TCustomLineWSocket : public TCustomSocksWSocket {
    Q_OBJECT

public:
    explicit TCustomLineWSocket(QObject* owner = nullptr);

    bool LineMode() const { return false; }
    virtual void SetLineMode(bool Value);
};

// Synchronous waiting on top of the event-driven socket.
class TCustomSyncWSocket : public TCustomLineWSocket {
    Q_OBJECT

public:
    explicit TCustomSyncWSocket(QObject* owner = nullptr);

    // Runs `Proc`, then processes events until `Done` becomes true; false when a quit request
    // ended the wait first.
    virtual bool Synchronize(const std::function<void()>& Proc, const bool& Done);
    virtual bool WaitUntilReady(const bool& Done);
};

class TWSocket : public TCustomSyncWSocket {
    Q_OBJECT

public:
    explicit TWSocket(QObject* owner = nullptr);
};

} // namespace kivra::net
