#pragma once
// One running copy per user. The first start takes a lock file and answers on a local socket;
// a later start finds the lock taken, asks the first copy to bring its window forward and ends
// before it has built a window or read a file. Lock and socket live in the user's private
// runtime folder, so other users can neither see nor reach them. The lock names the process
// that holds it: a lock whose process is gone, left by a crash, is taken over by the next start.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kivra::ui {
class UiServices;
}

namespace kivra::app {

// Whether another copy was running when this one started; holds the lock while it is the one.
class TPreviousInstance {
public:
    // Takes the lock "<name>.lock" in `folder`. An empty folder means there is nowhere private
    // to keep it: then every start runs.
    TPreviousInstance(const QString& name, const QString& folder);
    ~TPreviousInstance();
    TPreviousInstance(const TPreviousInstance&) = delete;
    TPreviousInstance& operator=(const TPreviousInstance&) = delete;

    // The name of this user's copies: the executable's name without its folder, cut at its first
    // ".", every letter after the first in lower case, then the user's number.
    static QString DefaultName();
    // The user's private runtime folder; empty when it cannot be had.
    static QString DefaultFolder();

    bool PreviousInstanceFound = false;

    const QString& Name() const { return m_name; }
    const QString& Folder() const { return m_folder; }
    // The socket the first copy answers on.
    QString ServerPath() const;
    bool Held() const { return m_lock && m_lock->isLocked(); }

private:
    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};

class TJustOne32 : public QObject {
    Q_OBJECT
public:
    // What a later start sends, and what the first copy answers once it has acted on it.
    static constexpr char kShowRequest[] = "show\n";
    static constexpr char kShownAnswer[] = "ok\n";

    // An error in answering a later start (OnShowRequest's among them) goes to the error box
    // of `services`.
    TJustOne32(TPreviousInstance& instance, ui::UiServices& services, QObject* parent = nullptr);
    ~TJustOne32() override;

    // A later start: asks the first copy to bring its window forward. True when the first copy
    // answered within `timeoutMs`; the caller ends either way.
    bool ActivatePrevious(int timeoutMs = 1500);

    // The first copy: answers later starts from now on, calling OnShowRequest for each. False
    // when the socket cannot be opened (later starts then end without bringing anything forward).
    bool Listen();
    bool Listening() const;

    std::function<void()> OnShowRequest;

private:
    void NewConnection();
    void Read(QLocalSocket* socket);

    TPreviousInstance& m_instance;
    ui::UiServices& m_services;
    QLocalServer* m_server = nullptr;
};

} // namespace kivra::app
