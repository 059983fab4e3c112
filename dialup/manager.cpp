/*
 * Drives the dial-up screen. DialUpManager turns user commands into calls on the RAS1 component
 * and the dial-up service, and turns their results and RAS1's events into status texts and enabled
 * commands on the view. Dialing and cancelling go through RAS1, while checking and hanging up an
 * established connection go straight to the service with the handle CheckConnection last stored. A
 * completed connect can arm a LongTimer; when it expires, the manager asks the view for
 * confirmation before it hangs up.
 */
#include "dialup/manager.h"

#include <QList>

namespace kivra::dialup {

namespace {

// Room the manager gives the service's lists; more than that is a failure.
constexpr int kEntryRoom = 100;
constexpr int kConnectionRoom = 100;
// Error texts from the service are cut to this many characters before RasStateText returns them.
constexpr int kLongestErrorText = 100;
constexpr int kRedialAttempts = 5;
// The view's minute setting is multiplied by this 64-bit constant, so a large count does not
// overflow int. For example, 50,000 minutes is 3,000,000,000 ms, which is past QTimer's int limit,
// and LongTimer covers it in steps.
constexpr std::int64_t kMinuteMs = 60000;

// Maps each RasState value to the text shown while a dial runs. A value that is not listed gives
// an empty string, and RasStateText passes that on when there is no error.
QString StateText(int state) {
    switch (state) {
    case RasState::OpenPort:
        return QStringLiteral("Opening port...");
    case RasState::PortOpened:
        return QStringLiteral("Port opened.");
    case RasState::ConnectDevice:
        return QStringLiteral("Connecting device...");
    case RasState::DeviceConnected:
        return QStringLiteral("Device connected.");
    case RasState::AllDevicesConnected:
        return QStringLiteral("All devices connected.");
    case RasState::Authenticate:
        return QStringLiteral("Start authenticating...");
    case RasState::AuthNotify:
        return QStringLiteral("Authentication: notify");
    case RasState::AuthRetry:
        return QStringLiteral("Authentication: retry");
    case RasState::AuthCallback:
        return QStringLiteral("Authentication: callback");
    case RasState::AuthChangePassword:
        return QStringLiteral("Authentication: change password");
    case RasState::AuthProject:
        return QStringLiteral("Authentication: projecting");
    case RasState::AuthLinkSpeed:
        return QStringLiteral("Authentication: link speed");
    case RasState::AuthAck:
        return QStringLiteral("Authentication: acknowledge");
    case RasState::ReAuthenticate:
        return QStringLiteral("Authentication: reauthenticate");
    case RasState::Authenticated:
        return QStringLiteral("Authenticated");
    case RasState::PrepareForCallback:
        return QStringLiteral("Preparing for callback...");
    case RasState::WaitForModemReset:
        return QStringLiteral("Waiting for modem to reset...");
    case RasState::WaitForCallback:
        return QStringLiteral("Waiting for callback...");
    case RasState::Projected:
        return QStringLiteral("Projected...");
    case RasState::StartAuthentication:
        return QStringLiteral("Starting authentication...");
    case RasState::CallbackComplete:
        return QStringLiteral("Callback complete.");
    case RasState::LogonNetwork:
        return QStringLiteral("Logging on network...");
    case RasState::Interactive:
        return QStringLiteral("Interactive...");
    case RasState::RetryAuthentication:
        return QStringLiteral("Retrying Authentication...");
    case RasState::CallbackSetByCaller:
        return QStringLiteral("Callback set by caller.");
    case RasState::PasswordExpired:
        return QStringLiteral("Password expired.");
    case RasState::Connected:
        return QStringLiteral("Connected.");
    case RasState::Disconnected:
        return QStringLiteral("Disconnected.");
    default:
        return QString();
    }
}

} // namespace

DialUpManager::DialUpManager(DialUpView& view, DialUpService& service, QObject* parent)
    : QObject(parent), RAS1(this, &service), RasTimer(this), m_view(view), m_service(service) {
    RAS1.SetRedialAttempts(kRedialAttempts);
    // Each RAS1 event is forwarded through a lambda that captures this, and none of the handlers
    // below uses the sender argument.
    RAS1.OnAuthenticate = [this](QObject* sender) { RAS1Authenticate(sender); };
    RAS1.OnAuthenticated = [this](QObject* sender) { RAS1Authenticated(sender); };
    RAS1.OnPrepareforCallback = [this](QObject* sender) { RAS1PrepareforCallback(sender); };
    RAS1.OnConnect = [this](QObject* sender) { RAS1Connect(sender); };
    RAS1.OnDisconnect = [this](QObject* sender, int error, const QString& text) {
        RAS1Disconnect(sender, error, text);
    };
    connect(&RasTimer, &LongTimer::timeout, this, [this] { RasTimerTimer(); });
}

// RAS1 is a member and is destroyed after this body runs, so its callbacks are cleared here. After
// this point, none of them can call a handler of the manager being torn down.
DialUpManager::~DialUpManager() {
    RAS1.OnAuthenticate = nullptr;
    RAS1.OnAuthenticated = nullptr;
    RAS1.OnPrepareforCallback = nullptr;
    RAS1.OnConnect = nullptr;
    RAS1.OnDisconnect = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Routines

void DialUpManager::FillDialUpEntries() {
    // Lists the default phonebook (an empty name) with room for kEntryRoom names. Any nonzero
    // result, BufferTooSmall included, empties the view's list instead of showing the first
    // hundred names.
    QStringList entries;
    if (m_service.EnumEntries(QString(), kEntryRoom, entries) != RasError::Success) {
        m_view.SetEntries({});
        m_view.SetStatus(QStringLiteral("Status: Unable to retrieve RAS connections."));
        return;
    }
    m_view.SetEntries(entries);
}

// Returns whether a connection is up and updates the status and the Connect and Disconnect
// commands to match. A failed enumeration, including one with more than kConnectionRoom
// connections, counts as no connection.
bool DialUpManager::CheckConnection() {
    QList<RasConnection> connections;
    const int result = m_service.EnumConnections(kConnectionRoom, connections);
    if (result != RasError::Success || connections.isEmpty()) {
        if (result != RasError::Success)
            m_view.SetStatus(QStringLiteral("Status: Unable to retrieve established connections."));
        m_view.SetStatus(QStringLiteral("Status: No connection was detected."));
        // The connection the auto-disconnect was armed for has gone: the timer must not hang
        // up whatever connection is found later.
        RasTimer.Stop();
        m_view.EnableCommand(DialUpCommand::Connect, true);
        m_view.EnableCommand(DialUpCommand::Disconnect, false);
        return false;
    }
    // With several connections, only the first listed counts.
    const RasConnection& first = connections.first();
    // This is the only place these two members are set. HangUpConnection hangs up this handle, and
    // Disconnect1Click shows this entry name.
    m_activeConnection = first.Handle;
    m_connectedEntry = first.EntryName;
    RasConnStatus status;
    // A failed status query is shown through its own code. For example, InvalidHandle (6), or
    // ConnectionEnded for a call that has already ended, goes into status.Error, and RasStateText
    // then shows that code's text instead of a state.
    if (const int statusResult = m_service.GetConnectStatus(first.Handle, status);
        statusResult != RasError::Success)
        status.Error = statusResult;
    m_view.SetStatus(QStringLiteral("Status: ") + first.EntryName + QStringLiteral(" - ") +
                     RasStateText(status.State, status.Error) + QStringLiteral("   Device: ") +
                     first.DeviceName);
    m_view.EnableCommand(DialUpCommand::Connect, false);
    m_view.EnableCommand(DialUpCommand::Disconnect, true);
    return true;
}

// Error 0 picks the state's text. Any other code picks the service's text for it, or "Status
// Unknown" when the service has none.
QString DialUpManager::RasStateText(int state, int error) const {
    if (error == 0)
        return StateText(state);
    const QString text = m_service.ErrorText(error).left(kLongestErrorText);
    return text.isEmpty() ? QStringLiteral("Status Unknown") : text;
}

// Only the user name is checked; an empty password still dials. Connect is disabled before the
// dial so ConnectCommand, which checks it, does not start a second call, and both commands are
// restored if the dial fails to start.
void DialUpManager::DialConnection() {
    if (m_view.UserName().isEmpty()) {
        m_view.ShowWarning(
            QStringLiteral("You must specify a username and password before attempting\r\n"
                           "to connect to your ISP. Choose \"Dial-Up | Dial-Up Options\" from "
                           "the\r\nmain menu to set a username and password."));
        return;
    }
    m_view.EnableCommand(DialUpCommand::Connect, false);
    m_view.EnableCommand(DialUpCommand::CancelConnect, true);
    const QString entry = m_view.ChosenEntry();
    RAS1.SetUserName(m_view.UserName());
    RAS1.SetPassword(m_view.Password());
    RAS1.SetEntryName(entry);
    m_view.SetStatus(QStringLiteral("Status: Attemping to connect to ") + entry +
                     QStringLiteral("..."));
    const int result = RAS1.Dial();
    if (result != RasError::Success) {
        // No event will ever tell of a dial that did not start: the user learns why here, and
        // may try again.
        m_view.SetStatus(QStringLiteral("Status: Unable to connect to ") + entry +
                         QStringLiteral(": ") + RasStateText(0, result));
        m_view.EnableCommand(DialUpCommand::Connect, true);
        m_view.EnableCommand(DialUpCommand::CancelConnect, false);
    }
}

// The view's tools are stopped before the hang-up, whatever its result. On failure the
// auto-disconnect timer keeps running and the commands stay as they were.
void DialUpManager::HangUpConnection() {
    m_view.StopRunningTools();
    if (m_service.HangUp(m_activeConnection) != RasError::Success) {
        m_view.SetStatus(QStringLiteral("Status: Unable to disconnect active connection."));
        return;
    }
    RasTimer.Stop();
    m_view.SetStatus(QStringLiteral("Status: Disconnected."));
    m_view.EnableCommand(DialUpCommand::Connect, true);
    m_view.EnableCommand(DialUpCommand::Disconnect, false);
}

// CheckConnection runs first to store the new connection's handle and entry. Its status text is
// then replaced by the connected message, which names RAS1's entry.
void DialUpManager::ConnectionEstablished() {
    m_view.EnableCommand(DialUpCommand::CancelConnect, false);
    CheckConnection();
    m_view.SetStatus(QStringLiteral("Status: Connected to ") + RAS1.EntryName() +
                     QStringLiteral("."));
    // Counted from the completed dial, not from the last traffic.
    if (m_view.DisconnectAfter())
        RasTimer.Start(m_view.DisconnectMinutes() * kMinuteMs);
    // Checked first so that StartAntiIdle is not called while the view reports anti-idle already
    // running.
    if (m_view.StartAntiIdleOnConnect() && !m_view.AntiIdleRunning())
        m_view.StartAntiIdle();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void DialUpManager::Connect1Click() {
    DialConnection();
}

// Dials only while the view has Connect enabled. DialConnection turns it off during a dial, and
// CheckConnection turns it off while a connection is up.
void DialUpManager::ConnectCommand() {
    if (m_view.CommandEnabled(DialUpCommand::Connect))
        Connect1Click();
}

// The manager keeps no handle for a dial in progress, so cancelling goes through RAS1, which
// started it.
void DialUpManager::Cancel1Click() {
    RAS1.HangUp();
}

// The entry named is the one the last CheckConnection found, not necessarily RAS1's current entry.
void DialUpManager::Disconnect1Click() {
    m_view.SetStatus(QStringLiteral("Status: Disconnecting from ") + m_connectedEntry +
                     QStringLiteral("..."));
    HangUpConnection();
}

void DialUpManager::CheckforConnection1Click() {
    CheckConnection();
}

void DialUpManager::RAS1Authenticate(QObject*) {
    m_view.SetStatus(QStringLiteral("Status: Authenticating username/password..."));
}

void DialUpManager::RAS1Authenticated(QObject*) {
    m_view.SetStatus(QStringLiteral("Status: Username/password authenticated."));
}

void DialUpManager::RAS1PrepareforCallback(QObject*) {
    m_view.SetStatus(QStringLiteral("Status: Preparing to redial..."));
}

void DialUpManager::RAS1Connect(QObject*) {
    ConnectionEstablished();
}

// The error code and text are not used: every disconnect event shows the same status. It also
// stops the auto-disconnect so that its deadline cannot hang up a later connection.
void DialUpManager::RAS1Disconnect(QObject*, int, const QString&) {
    RasTimer.Stop();
    m_view.SetStatus(QStringLiteral("Status: Disconnected."));
    m_view.EnableCommand(DialUpCommand::CancelConnect, false);
    m_view.EnableCommand(DialUpCommand::Connect, true);
}

// The timer is started only in ConnectionEstablished, so after a "keep" answer the user is not
// asked again until the next connect arms it.
void DialUpManager::RasTimerTimer() {
    RasTimer.Stop();
    // Only this countdown's own answer counts: one that closes unanswered (the program ending
    // meanwhile) keeps the line, whatever an earlier countdown answered.
    m_disconnectConfirmed = m_view.AskToDisconnect();
    if (!m_disconnectConfirmed)
        return;
    // This also stops the view's tools and the timer, and it updates the commands only if the
    // service accepts the hang-up.
    HangUpConnection();
}

} // namespace kivra::dialup
