#pragma once
// The dial-up manager: lists the phonebook entries, finds out whether a connection is
// established, dials the chosen entry through RAS1, cancels a dial, hangs up, reacts to a
// completed dial (arming the auto-disconnect and starting Anti-Idle) and, when the
// auto-disconnect runs out, asks through the countdown before hanging up. It knows no widget:
// the window is reached through DialUpView.

#include "dialup/dialupservice.h"
#include "dialup/longtimer.h"
#include "dialup/ras.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kivra::dialup {

// The "&Dial-Up" menu's commands whose state the manager sets.
enum class DialUpCommand { Connect, CancelConnect, Disconnect };

class DialUpView {
public:
    virtual ~DialUpView() = default;

    virtual void SetStatus(const QString& text) = 0;
    virtual void EnableCommand(DialUpCommand command, bool enabled) = 0;
    virtual bool CommandEnabled(DialUpCommand command) const = 0;

    // The Dial-Up Options panel: the Connection list filled with `entries` (the first chosen
    // when there is one) and the user name and password emptied; then what the user chose.
    virtual void SetEntries(const QStringList& entries) = 0;
    virtual QString ChosenEntry() const = 0;
    virtual QString UserName() const = 0;
    virtual QString Password() const = 0;
    virtual bool DisconnectAfter() const = 0;
    virtual std::int64_t DisconnectMinutes() const = 0;
    virtual bool StartAntiIdleOnConnect() const = 0;

    virtual void ShowWarning(const QString& text) = 0;
    // The countdown before an automatic hang-up, shown modally: true when it confirms the
    // hang-up, false when the user keeps the line (or it closes unanswered).
    virtual bool AskToDisconnect() = 0;

    // Stops each running tool with its switch, in this order: Anti-Idle, Finger, Latency,
    // Ping, Traceroute.
    virtual void StopRunningTools() = 0;
    virtual bool AntiIdleRunning() const = 0;
    // The Anti-Idle switch's command, which starts a session.
    virtual void StartAntiIdle() = 0;
};

class DialUpManager : public QObject {
public:
    // `service` must outlive the manager.
    DialUpManager(DialUpView& view, DialUpService& service, QObject* parent = nullptr);
    ~DialUpManager() override;

    // ---- Routines ----
    void FillDialUpEntries();
    // True when an established connection is found; it becomes ActiveConnection.
    bool CheckConnection();
    void DialConnection();
    void HangUpConnection();
    void ConnectionEstablished();
    QString RasStateText(int state, int error) const;

    // ---- Handlers ----
    void Connect1Click();
    void Cancel1Click();
    void Disconnect1Click();
    void CheckforConnection1Click();
    void RAS1Authenticate(QObject* Sender);
    void RAS1Authenticated(QObject* Sender);
    void RAS1PrepareforCallback(QObject* Sender);
    void RAS1Connect(QObject* Sender);
    void RAS1Disconnect(QObject* Sender, int Error, const QString& ErrorString);
    void RasTimerTimer();

    // The Connect command performed by code (Anti-Idle's re-connect): nothing while the menu
    // item is disabled, as a click on it would do.
    void ConnectCommand();

    // ---- Components and state ----
    TRAS RAS1;
    // One shot; carries "Disconnect after" values beyond what a plain timer holds. Armed by a
    // completed dial, it is stopped whenever that connection goes.
    LongTimer RasTimer;
    RasConn ActiveConnection() const { return m_activeConnection; }
    QString ConnectedEntry() const { return m_connectedEntry; }
    bool DisconnectConfirmed() const { return m_disconnectConfirmed; }

private:
    DialUpView& m_view;
    DialUpService& m_service;
    RasConn m_activeConnection = 0;
    QString m_connectedEntry;
    bool m_disconnectConfirmed = false;
};

} // namespace kivra::dialup
