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

#include "net/resolver.h"
#include "net/wsockbuf.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>

class QSocketNotifier;
class QTimer;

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
enum TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };
enum TSocksAuthState { socksAuthStart, socksAuthSuccess, socksAuthFailure, socksAuthNotRequired };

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

using TDnsLookupDone = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TSessionConnected = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TSessionClosed = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TDataAvailable = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TDataSent = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TSessionAvailable = std::function<void(QObject* Sender, std::uint16_t Error)>;
using TChangeState =
    std::function<void(QObject* Sender, TSocketState OldState, TSocketState NewState)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TBgExceptionEvent =
    std::function<void(QObject* Sender, const std::exception& E, bool& CanClose)>;
using TSocksErrorEvent =
    std::function<void(QObject* Sender, std::uint16_t Error, const QString& Msg)>;
using TSocksAuthStateEvent = std::function<void(QObject* Sender, TSocksAuthState AuthState)>;

// English text of a Windows Sockets error number; "Not a WinSock error" for any other number.
QString WSocketErrorText(int ErrCode);
// Host text to an IPv4 address in network order; a name is looked up (blocking). Throws
// ESocketException.
std::uint32_t WSocketResolveHost(const QString& InAddr);
// Port text (number or service name) to a port number in host order. Throws ESocketException.
std::uint16_t WSocketResolvePort(const QString& Port, const QString& Proto);
// Protocol text (number or name) to a protocol number. Throws ESocketException.
int WSocketResolveProto(const QString& Proto);
// Blocking reverse lookup of a dotted address; none when nothing is found (the error number
// goes to `error` when given).
std::optional<HostEntry> WSocketHostByAddr(const QString& Addr, int* error = nullptr);

class TCustomWSocket : public QObject {
    Q_OBJECT

public:
    explicit TCustomWSocket(QObject* owner = nullptr);
    ~TCustomWSocket() override;

    // --- operations ---
    virtual void Connect();
    virtual void Close();
    virtual void Abort();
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
    QString Addr() const { return FAddrStr; }
    void SetAddr(const QString& Value);
    QString Port() const { return FPortStr; }
    void SetPort(const QString& Value) { SetRemotePort(Value); }
    QString Proto() const { return FProtoStr; }
    virtual void SetProto(const QString& Value);
    QString LocalPort() const { return FLocalPortStr; }
    void SetLocalPort(const QString& Value);
    QString DnsResult() const { return FDnsResult; }
    QStringList DnsResultList() const { return FDnsResultList; }
    TSocketState State() const { return FState; }
    std::int32_t ReadCount() const { return FReadCount; }
    std::int32_t RcvdCount() { return GetRcvdCount(); }
    std::int32_t LastError() const { return FLastError; }
    bool MultiThreaded() const { return FMultiThreaded; }
    void SetMultiThreaded(bool Value) { FMultiThreaded = Value; }
    std::int32_t FlushTimeout() const { return FFlushTimeout; }
    void SetFlushTimeout(std::int32_t Value) { FFlushTimeout = Value; }
    TSocketSendFlags SendFlags() const;
    void SetSendFlags(TSocketSendFlags Value);
    TSocketLingerOnOff LingerOnOff() const { return FLingerOnOff; }
    void SetLingerOnOff(TSocketLingerOnOff Value) { FLingerOnOff = Value; }
    std::int32_t LingerTimeout() const { return FLingerTimeout; }
    void SetLingerTimeout(std::int32_t Value) { FLingerTimeout = Value; }
    int HSocket() const { return FHSocket; }
    bool AllSent() const { return bAllSent; }
    bool Terminated() const { return FTerminated; }

    // --- events ---
    TDnsLookupDone OnDnsLookupDone;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TDataAvailable OnDataAvailable;
    TDataSent OnDataSent;
    TSessionAvailable OnSessionAvailable;
    TChangeState OnChangeState;
    TNotifyEvent OnError;
    TBgExceptionEvent OnBgException;

protected:
    // Handles one readiness notification tagged with the connection it belongs to.
    virtual void WMASyncSelect(std::uint64_t Tag, int Events, std::uint16_t Error);
    virtual void AssignDefaultValue();
    virtual void InternalClose(bool bShut, std::uint16_t Error);
    virtual void SetRemotePort(const QString& Value);
    virtual std::int32_t GetRcvdCount();
    virtual void BindSocket();
    virtual int RealSend(const void* Data, int Len);
    virtual void RaiseExceptionFmt(const char* Fmt, const QString& Arg, int Number);
    virtual void RaiseException(const QString& Msg);
    virtual void HandleBackGroundException(const std::exception& E);
    virtual bool TriggerDataAvailable(std::uint16_t Error);
    virtual void TriggerSessionAvailable(std::uint16_t Error);
    virtual void TriggerSessionConnected(std::uint16_t Error);
    virtual void TriggerSessionClosed(std::uint16_t Error);
    virtual void TriggerDataSent(std::uint16_t Error);
    virtual void TriggerChangeState(TSocketState OldState, TSocketState NewState);
    virtual void TriggerDNSLookupDone(std::uint16_t Error);
    virtual void TriggerError();
    virtual int DoRecv(void* Buffer, int BufferSize, int Flags);
    virtual int DoRecvFrom(void* Buffer, int BufferSize, int Flags, sockaddr_in* From);

    void ChangeState(TSocketState NewState);
    void SocketError(const QString& SockFunc, int Error);
    void TryToSend();
    void DeleteBufferedData();
    void SetLingerOption();
    bool Destroying() const { return FDestroying; }

    // The connection's name and port resolution state, reset by every close.
    QString FAddrStr;
    QString FPortStr;
    QString FProtoStr;
    QString FLocalPortStr;
    bool FAddrAssigned = false;
    bool FAddrResolved = false;
    bool FPortAssigned = false;
    bool FPortResolved = false;
    bool FProtoAssigned = false;
    bool FProtoResolved = false;
    bool FLocalPortResolved = false;
    std::uint32_t FSinAddr = 0;      // network order
    std::uint16_t FSinPort = 0;      // network order
    std::uint16_t FLocalPortNum = 0; // host order
    int FProto = IPPROTO_TCP;
    int FType = 0;

private:
    void RegisterNotifications();
    void DropNotifiers();
    void ArmRead();
    void ArmWrite();
    void ReadActivated();
    void WriteActivated();
    void PostNotification(int Events, std::uint16_t Error);
    void ReceiveLoop(std::uint16_t Error);
    void StartCloseProbe();
    void CloseProbeFired();
    void PutDataInSendBuffer(const void* Data, int Len);
    void LookupDone(LookupTask Task, int Error, const HostEntry& Entry, bool Reverse);
    void StartLookup(const QString& Text, bool Reverse);
    void AssignDefaultsQuietly();
    void ResolveSettings(bool WithLocalPort);

    int FHSocket = INVALID_SOCKET;
    std::uint64_t FTag = 0; // changes with every new socket handle
    TSocketState FState = wsClosed;
    QString FDnsResult;
    QStringList FDnsResultList;
    LookupTask FDnsLookupHandle = 0;
    std::deque<std::unique_ptr<TBuffer>> FBufList;
    bool bAllSent = true;
    bool FCloseInvoked = false;
    bool FPaused = false;
    bool FTerminated = false; // a quit request was seen while pumping
    bool FDestroying = false;
    std::int32_t FReadCount = 0;
    std::int32_t FLastError = 0;
    bool FMultiThreaded = false;
    std::int32_t FFlushTimeout = 60;
    int FSendFlags = 0;
    TSocketLingerOnOff FLingerOnOff = wsLingerOn;
    std::int32_t FLingerTimeout = 0;
    std::uint64_t FReceiveCalls = 0;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    QTimer* FCloseProbe = nullptr;
    std::uint64_t FCloseProbeTag = 0;
};

// The SOCKS client layer. With no SocksServer (this program never sets one) every operation
// passes straight to the socket. The negotiation itself is not built: with a SocksServer set,
// Connect refuses instead of silently bypassing the proxy.
class TCustomSocksWSocket : public TCustomWSocket {
    Q_OBJECT

public:
    explicit TCustomSocksWSocket(QObject* owner = nullptr);

    void Connect() override;
    void Listen() override;

    QString SocksLevel() const { return FSocksLevel; }
    void SetSocksLevel(const QString& Value);
    QString SocksServer() const { return FSocksServer; }
    virtual void SetSocksServer(const QString& Value);
    QString SocksPort() const { return FSocksPort; }
    virtual void SetSocksPort(const QString& Value);
    QString SocksUsercode() const { return FSocksUsercode; }
    void SetSocksUsercode(const QString& Value) { FSocksUsercode = Value; }
    QString SocksPassword() const { return FSocksPassword; }
    void SetSocksPassword(const QString& Value) { FSocksPassword = Value; }
    TSocksAuthentication SocksAuthentication() const { return FSocksAuthentication; }
    void SetSocksAuthentication(TSocksAuthentication Value) { FSocksAuthentication = Value; }

    TSessionConnected OnSocksConnected;
    TSocksErrorEvent OnSocksError;
    TSocksAuthStateEvent OnSocksAuthState;

protected:
    void AssignDefaultValue() override;
    virtual void TriggerSocksConnected(std::uint16_t Error);
    virtual void TriggerSocksError(std::uint16_t Error, const QString& Msg);

private:
    QString FSocksLevel;
    QString FSocksServer;
    QString FSocksPort;
    QString FSocksUsercode;
    QString FSocksPassword;
    TSocksAuthentication FSocksAuthentication = socksNoAuthentication;
};

// The line-assembly layer. This program keeps it off (LineMode False), and the assembly of
// lines is not built: received bytes always pass through to OnDataAvailable unchanged.
class TCustomLineWSocket : public TCustomSocksWSocket {
    Q_OBJECT

public:
    explicit TCustomLineWSocket(QObject* owner = nullptr);

    bool LineMode() const { return FLineMode; }
    virtual void SetLineMode(bool Value);
    QString LineEnd() const { return FLineEnd; }
    void SetLineEnd(const QString& Value) { FLineEnd = Value; }
    bool LineEcho() const { return FLineEcho; }
    void SetLineEcho(bool Value) { FLineEcho = Value; }
    bool LineEdit() const { return FLineEdit; }
    void SetLineEdit(bool Value) { FLineEdit = Value; }

    TNotifyEvent OnLineTooLong;

protected:
    virtual void EditLine(QByteArray& Line);

private:
    bool FLineMode = false;
    QString FLineEnd = QStringLiteral("\r\n");
    bool FLineEcho = false;
    bool FLineEdit = false;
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
