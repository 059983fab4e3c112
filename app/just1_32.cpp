#include "app/just1_32.h"

#include "app/application.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra::app {

namespace {

// A later start that connected but says nothing is dropped after this long, so idle
// connections cannot pile up in the first copy.
constexpr int kIdleClientMs = 5000;

// Only a folder of this user that nobody else may enter keeps the lock and socket private.
bool PrivateFolder(const QString& folder) {
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

TPreviousInstance::TPreviousInstance(const QString& name, const QString& folder)
    : m_name(name), m_folder(folder) {
    if (folder.isEmpty())
        return;
    m_lock =
        std::make_unique<QLockFile>(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // A copy may run for weeks: only a holder that is gone makes a lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return;
    // Any other failure (a folder we cannot write) lets this start run rather than end unseen.
    PreviousInstanceFound = m_lock->error() == QLockFile::LockFailedError;
}

TPreviousInstance::~TPreviousInstance() = default;

QString TPreviousInstance::DefaultName() {
    QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    title = title.section(QLatin1Char('.'), 0, 0);
    if (title.isEmpty())
        title = QStringLiteral("Kivra");
    title = title.left(1) + title.mid(1).toLower();
    return title + QLatin1Char('-') + QString::number(::getuid());
}

QString TPreviousInstance::DefaultFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return PrivateFolder(folder) ? folder : QString();
}

QString TPreviousInstance::ServerPath() const {
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

TJustOne32::TJustOne32(TPreviousInstance& instance, ui::UiServices& services, QObject* parent)
    : QObject(parent), m_instance(instance), m_services(services) {}

TJustOne32::~TJustOne32() {
    // Closing removes the socket file; the lock goes after it, with the instance record.
    if (m_server)
        m_server->close();
}

bool TJustOne32::ActivatePrevious(int timeoutMs) {
    if (m_instance.Folder().isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first copy opens its socket right after taking the lock; a start in between finds
    // no one there yet and tries again.
    for (;;) {
        socket.connectToServer(m_instance.ServerPath());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    const qsizetype expected = qsizetype(std::strlen(kShownAnswer));
    QByteArray answer;
    while (answer.size() < expected && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.read(expected - answer.size());
    return answer == kShownAnswer;
}

bool TJustOne32::Listen() {
    // Only the holder of the lock may answer, or clear a socket file left behind.
    if (m_server || !m_instance.Held())
        return m_server != nullptr;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = m_instance.ServerPath();
    if (!server->listen(path)) {
        // The socket file of a copy that crashed: it holds no lock, so no one answers on it.
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this,
            [this] { RunHandler(m_services, [this] { NewConnection(); }); });
    return true;
}

bool TJustOne32::Listening() const {
    return m_server && m_server->isListening();
}

void TJustOne32::NewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket] { RunHandler(m_services, [this, socket] { Read(socket); }); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kIdleClientMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        Read(socket);
    }
}

void TJustOne32::Read(QLocalSocket* socket) {
    const QByteArray request(kShowRequest);
    const QByteArray head = socket->peek(request.size());
    // Anything but the one request is a stranger's: drop it at the first wrong byte.
    if (!request.startsWith(head)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (head.size() < request.size())
        return;
    socket->read(request.size());
    const QPointer<QLocalSocket> alive(socket);
    if (OnShowRequest)
        OnShowRequest();
    if (!alive)
        return;
    socket->write(kShownAnswer);
    socket->disconnectFromServer();
}

} // namespace kivra::app
