#pragma once
// TRAS: the dial-up component for one outgoing call. Dial starts the call through the dial-up
// service and each step the service reports becomes one event; HangUp ends it.

#include "dialup/dialupservice.h"
#include "net/events.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

namespace kivra::dialup {

using kivra::net::TNotifyEvent;
using TRasStateEvent = std::function<void(QObject* Sender, int Error, const QString& ErrorString)>;

class TRAS : public QObject {
public:
    // `service` null: the program's pppd service. It must outlive the component.
    explicit TRAS(QObject* owner = nullptr, DialUpService* service = nullptr);
    // Releases the notifications; a call in progress or established stays up.
    ~TRAS() override;

    // 0 when the call was started; its progress comes as events.
    int Dial();
    // Ends the call Dial started (if any) and fires OnDisconnect.
    int HangUp();
    // The service's text for `code`; empty while no call is held.
    QString GetErrorText(int code);
    // Reads up to 20 entry names of the phonebook into Entries.
    int RefreshEntries();

    QString EntryName() const { return m_entryName; }
    void SetEntryName(const QString& value) { m_entryName = value; }
    QString PhoneNumber() const { return m_phoneNumber; }
    void SetPhoneNumber(const QString& value) { m_phoneNumber = value; }
    QString PhoneBookPath() const { return m_phoneBookPath; }
    // Refreshes the entry list.
    void SetPhoneBookPath(const QString& value);
    QString CallbackNumber() const { return m_callbackNumber; }
    void SetCallbackNumber(const QString& value) { m_callbackNumber = value; }
    QString UserName() const { return m_userName; }
    void SetUserName(const QString& value) { m_userName = value; }
    QString Password() const { return m_password; }
    void SetPassword(const QString& value) { m_password = value; }
    QString Domain() const { return m_domain; }
    void SetDomain(const QString& value) { m_domain = value; }
    // Only kept: the component never redials by itself.
    int RedialAttempts() const { return m_redialAttempts; }
    void SetRedialAttempts(int value) { m_redialAttempts = value; }
    QString DeviceType() const { return m_deviceType; }
    QString DeviceName() const { return m_deviceName; }

    QStringList Entries() const { return m_entries; }
    // The call held (0: none), the last result code and the last state reported.
    RasConn Connection() const { return m_connection; }
    int LastResult() const { return m_lastResult; }
    int ConnectionState() const { return m_connectionState; }
    DialUpService& Service() const { return *m_service; }

    // Step events; Sender is this component.
    TNotifyEvent OnConnect;
    TNotifyEvent OnCallBack;
    TNotifyEvent OnAboutToOpenPort;
    TNotifyEvent OnPortOpened;
    TNotifyEvent OnAboutToConnDev;
    TNotifyEvent OnDevConnected;
    TNotifyEvent OnAllDevsConnected;
    TNotifyEvent OnAuthenticate;
    TNotifyEvent OnAuthNotify;
    TNotifyEvent OnAuthRetry;
    TNotifyEvent OnAuthCallBack;
    TNotifyEvent OnAuthChangePassword;
    TNotifyEvent OnAuthProject;
    TNotifyEvent OnAuthLinkSpeed;
    TNotifyEvent OnAuthAck;
    TNotifyEvent OnReAuthenticate;
    TNotifyEvent OnAuthenticated;
    TNotifyEvent OnPrepareforCallback;
    TNotifyEvent OnWaitForModemReset;
    TNotifyEvent OnInteractiveStarted;
    TNotifyEvent OnRetryAuth;
    TNotifyEvent OnPasswordExpired;
    // The call ended, or HangUp was called.
    TRasStateEvent OnDisconnect;

private:
    void StepNotification(RasConn call, int state, int error);
    void FireDisconnect();
    void RefreshStatus();
    void ReleaseNotifier();

    DialUpService* m_service;
    // Receives the service's notifications; released by HangUp, so later ones are dropped.
    QPointer<QObject> m_notifier;
    RasConn m_connection = 0;
    int m_lastResult = 0;
    int m_connectionState = RasState::Disconnected;
    QStringList m_entries;

    QString m_entryName;
    QString m_phoneNumber;
    QString m_phoneBookPath;
    QString m_callbackNumber;
    QString m_userName;
    QString m_password;
    QString m_domain;
    int m_redialAttempts = 1;
    QString m_deviceType;
    QString m_deviceName;
};

} // namespace kivra::dialup
