/*
 * Implements the TRAS component on top of a DialUpService. Dial copies the settings, each cut to a
 * fixed length, into DialParams and starts a call. That call's step notifications come back
 * through a private notifier object to StepNotification. StepNotification turns each reported
 * state into one event field, then rereads the call's status into the device name, type and state.
 * HangUp asks the service to end the call, releases the notifier and fires OnDisconnect.
 * m_connection is the handle held, 0 meaning none, and any notification for another handle is
 * ignored.
 */
#include "dialup/ras.h"

namespace kivra::dialup {

namespace {

// The most characters of each dial parameter handed to the service.
constexpr int EntryNameLimit = 256;
constexpr int PhoneNumberLimit = 128;
constexpr int CallbackNumberLimit = 128;
constexpr int UserNameLimit = 256;
constexpr int PasswordLimit = 256;
// The domain is cut shortest of all: a 20-character domain reaches the service as its first 15.
constexpr int DomainLimit = 15;
// The error text is read into room for 256 characters.
constexpr int ErrorTextLimit = 256;
// How many entry names the service is asked for; RefreshEntries also cuts a longer list to this
// many.
constexpr int EntryRoom = 20;

} // namespace

// A null service falls back to DefaultDialUpService(); the destructor never deletes the pointer.
TRAS::TRAS(QObject* owner, DialUpService* service)
    : QObject(owner), m_service(service ? service : &DefaultDialUpService()) {}

TRAS::~TRAS() {
    // The notifier is deleted at once here, not through deleteLater; a null QPointer makes this a
    // no-op, and the held call is not hung up.
    delete m_notifier.data();
}

// HangUp may run inside a notification delivered to the notifier: it goes at the next turn
// of the event loop, and what is queued for it until then is dropped as a hung-up call's.
void TRAS::ReleaseNotifier() {
    if (m_notifier)
        m_notifier->deleteLater();
    // Cleared at once so the next Dial makes a fresh notifier instead of reusing the one about to
    // go.
    m_notifier = nullptr;
}

int TRAS::Dial() {
    if (m_connection != 0) {
        // Replaced silently: no OnDisconnect for the old call.
        m_service->HangUp(m_connection);
        m_connection = 0;
    }
    // One notifier per component, made on the first Dial or after HangUp released the old one; it
    // is a child of this component.
    if (!m_notifier)
        m_notifier = new QObject(this);

    DialParams params;
    // Each parameter is cut to its limit: a 300-character user name reaches the service as its
    // first 256.
    params.EntryName = m_entryName.left(EntryNameLimit);
    params.PhoneNumber = m_phoneNumber.left(PhoneNumberLimit);
    params.CallbackNumber = m_callbackNumber.left(CallbackNumberLimit);
    params.UserName = m_userName.left(UserNameLimit);
    params.Password = m_password.left(PasswordLimit);
    params.Domain = m_domain.left(DomainLimit);
    // Whatever handle the service writes here, 0 included, becomes the held call.
    RasConn call = 0;
    m_lastResult = m_service->Dial(
        m_phoneBookPath, params, m_notifier,
        [this](RasConn step, int state, int error) { StepNotification(step, state, error); }, call);
    m_connection = call;
    return m_lastResult;
}

void TRAS::StepNotification(RasConn call, int state, int error) {
    // Steps of a call hung up or replaced since.
    if (m_connection == 0 || call != m_connection)
        return;
    if (error != 0) {
        // A failed step keeps the call held until HangUp; the caller sees no OnConnect.
        m_lastResult = error;
    } else {
        // The state is stored before the event fires, so a handler reading ConnectionState already
        // sees it.
        m_connectionState = state;
        const TNotifyEvent* event = nullptr;
        switch (state) {
        case RasState::OpenPort:
            event = &OnAboutToOpenPort;
            break;
        case RasState::PortOpened:
            event = &OnPortOpened;
            break;
        case RasState::ConnectDevice:
            event = &OnAboutToConnDev;
            break;
        case RasState::DeviceConnected:
            event = &OnDevConnected;
            break;
        case RasState::AllDevicesConnected:
            event = &OnAllDevsConnected;
            break;
        case RasState::Authenticate:
            event = &OnAuthenticate;
            break;
        case RasState::AuthNotify:
            event = &OnAuthNotify;
            break;
        case RasState::AuthRetry:
            event = &OnAuthRetry;
            break;
        case RasState::AuthCallback:
            event = &OnAuthCallBack;
            break;
        case RasState::AuthChangePassword:
            event = &OnAuthChangePassword;
            break;
        case RasState::AuthProject:
            event = &OnAuthProject;
            break;
        case RasState::AuthLinkSpeed:
            event = &OnAuthLinkSpeed;
            break;
        case RasState::AuthAck:
            event = &OnAuthAck;
            break;
        case RasState::ReAuthenticate:
            event = &OnReAuthenticate;
            break;
        case RasState::Authenticated:
            event = &OnAuthenticated;
            break;
        case RasState::PrepareForCallback:
            event = &OnPrepareforCallback;
            break;
        case RasState::WaitForModemReset:
            event = &OnWaitForModemReset;
            break;
        case RasState::WaitForCallback:
            event = &OnCallBack;
            break;
        case RasState::Interactive:
            event = &OnInteractiveStarted;
            break;
        case RasState::RetryAuthentication:
            event = &OnRetryAuth;
            break;
        case RasState::PasswordExpired:
            event = &OnPasswordExpired;
            break;
        case RasState::Connected:
            event = &OnConnect;
            break;
        // Disconnected goes through FireDisconnect instead of a notify event, so `event` stays
        // null.
        case RasState::Disconnected:
            FireDisconnect();
            break;
        default:
            break;
        }
        // An unassigned std::function is skipped, and a state code outside the switch fires
        // nothing.
        if (event && *event)
            (*event)(this);
    }
    // The handler may have hung up or dialed anew: only the same call's status is read.
    if (m_connection == call)
        RefreshStatus();
}

// Copies the service's view of the held call into the device name, device type and state fields.
void TRAS::RefreshStatus() {
    RasConnStatus status;
    // The service's result replaces LastResult, so a failed status read is what the caller sees
    // next.
    m_lastResult = m_service->GetConnectStatus(m_connection, status);
    m_deviceName = status.DeviceName;
    m_deviceType = status.DeviceType;
    m_connectionState = status.State;
}

// Asks the service how the call ended and hands that code and its text to the handler; with no
// handler nothing is asked.
void TRAS::FireDisconnect() {
    if (!OnDisconnect)
        return;
    RasConnStatus status;
    const int error = m_service->GetConnectStatus(m_connection, status);
    OnDisconnect(this, error, GetErrorText(error));
}

int TRAS::HangUp() {
    // The service is asked to hang up only when a call is held, yet OnDisconnect fires either way.
    int result = 0;
    if (m_connection != 0)
        result = m_service->HangUp(m_connection);
    // The handle is cleared and the notifier released before the event, so a handler that dials
    // again starts with a fresh call and notifier.
    m_connection = 0;
    ReleaseNotifier();
    m_lastResult = result;
    FireDisconnect();
    return result;
}

QString TRAS::GetErrorText(int code) {
    // With no call held the text is empty, whatever the code.
    if (m_connection == 0)
        return {};
    const QString text = m_service->ErrorText(code).left(ErrorTextLimit);
    // An empty service text becomes a fixed placeholder; a longer one is cut to 256 characters.
    return text.isEmpty() ? QStringLiteral("Status Unknown") : text;
}

int TRAS::RefreshEntries() {
    // Cleared first, so a failed enumeration leaves Entries empty.
    m_entries.clear();
    QStringList names;
    m_lastResult = m_service->EnumEntries(m_phoneBookPath, EntryRoom, names);
    // BufferTooSmall still yields the names that fit; empty names are skipped, so Entries may hold
    // fewer than 20.
    if (m_lastResult == RasError::Success || m_lastResult == RasError::BufferTooSmall) {
        for (const QString& name : names.mid(0, EntryRoom)) {
            if (!name.isEmpty())
                m_entries.append(name);
        }
    }
    return m_lastResult;
}

void TRAS::SetPhoneBookPath(const QString& value) {
    // Setting the path alone rereads the entries, which also replaces LastResult.
    m_phoneBookPath = value;
    RefreshEntries();
}

} // namespace kivra::dialup
