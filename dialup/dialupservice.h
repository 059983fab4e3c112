#pragma once
// The dial-up service the dial-up component and the manager call: phonebook entries, dialing
// with step notifications, established connections, their status, hanging up and error texts.
// One implementation drives pppd (pppd.h); tests give it their own folders and program.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace kivra::dialup {

// A call or an established connection; 0 is no connection.
using RasConn = std::uint64_t;

// Connection states: the step a call has reached.
namespace RasState {
constexpr int OpenPort = 0;
constexpr int PortOpened = 1;
constexpr int ConnectDevice = 2;
constexpr int DeviceConnected = 3;
constexpr int AllDevicesConnected = 4;
constexpr int Authenticate = 5;
constexpr int AuthNotify = 6;
constexpr int AuthRetry = 7;
constexpr int AuthCallback = 8;
constexpr int AuthChangePassword = 9;
constexpr int AuthProject = 10;
constexpr int AuthLinkSpeed = 11;
constexpr int AuthAck = 12;
constexpr int ReAuthenticate = 13;
constexpr int Authenticated = 14;
constexpr int PrepareForCallback = 15;
constexpr int WaitForModemReset = 16;
constexpr int WaitForCallback = 17;
constexpr int Projected = 18;
constexpr int StartAuthentication = 19;
constexpr int CallbackComplete = 20;
constexpr int LogonNetwork = 21;
constexpr int Interactive = 4096;
constexpr int RetryAuthentication = 4097;
constexpr int CallbackSetByCaller = 4098;
constexpr int PasswordExpired = 4099;
constexpr int Connected = 8192;
constexpr int Disconnected = 8193;
} // namespace RasState

// Result and error codes of the service; 0 is success. ErrorText gives each one's text.
namespace RasError {
constexpr int Success = 0;
constexpr int InvalidHandle = 6;
// More entries or connections than the room the caller gave; the first ones are still listed.
constexpr int BufferTooSmall = 603;
constexpr int ProgramMissing = 610;
constexpr int StartFailed = 611;
constexpr int EntryNotFound = 612;
constexpr int EntryInvalid = 613;
constexpr int PhonebookUnreadable = 614;
constexpr int HangUpRefused = 616;
// pppd exists but this user may not run it: on Debian only the group dip may.
constexpr int NotInDialGroup = 617;
// pppd refused options that only root may give on its command line: the link's name and the
// plugin that reads the password from its pipe.
constexpr int PrivilegedOptionsRefused = 618;
// pppd ended with exit status N (1..21): PppdExit + N.
constexpr int PppdExit = 620;
constexpr int AuthenticationFailed = PppdExit + 19;
constexpr int EndedUnexpectedly = 640;
// The status of a call whose pppd has ended without an error.
constexpr int ConnectionEnded = 641;
} // namespace RasError

// What Dial hands to pppd. The caller has already cut each field to its limit.
struct DialParams {
    QString EntryName;
    QString PhoneNumber;
    QString CallbackNumber;
    QString UserName;
    QString Password;
    QString Domain;
};

// One established connection (or one being dialed).
struct RasConnection {
    RasConn Handle = 0;
    QString EntryName;
    QString DeviceType;
    QString DeviceName;
};

struct RasConnStatus {
    int State = RasState::Disconnected;
    int Error = 0;
    QString DeviceType;
    QString DeviceName;
};

// A step of a call: its handle, the state reached and, when the step failed, the error code.
using DialNotifier = std::function<void(RasConn call, int state, int error)>;

class DialUpService {
public:
    virtual ~DialUpService() = default;

    // The entry names of `phoneBook` (empty: the service's own folder), sorted. More than
    // `room` names gives BufferTooSmall with the first `room` of them in `entries`.
    virtual int EnumEntries(const QString& phoneBook, int room, QStringList& entries) = 0;
    // Starts a call and stores its handle in `call` (0 when the result is not 0). Every step
    // arrives later through `notify`, queued on `receiver`'s thread, never from inside Dial;
    // none arrives once `receiver` is gone or the call is hung up.
    virtual int Dial(const QString& phoneBook, const DialParams& params, QObject* receiver,
                     DialNotifier notify, RasConn& call) = 0;
    // Starts ending the call or connection and forgets its handle at once: no step of it is
    // delivered after this, and it is no longer listed while it finishes ending.
    virtual int HangUp(RasConn call) = 0;
    // 0 with the status while the call runs; InvalidHandle for an unknown handle; after its
    // end, the code it ended with (ConnectionEnded when it ended without an error).
    virtual int GetConnectStatus(RasConn call, RasConnStatus& status) = 0;
    // The established connections, at most `room`; more gives BufferTooSmall.
    virtual int EnumConnections(int room, QList<RasConnection>& connections) = 0;
    // The text of one of the codes above; empty for a code without one.
    virtual QString ErrorText(int code) const = 0;
};

// The pppd service on the system's folders, shared by the whole program. It outlives every
// component: a connection stays up when its component or the program goes.
DialUpService& DefaultDialUpService();

} // namespace kivra::dialup
