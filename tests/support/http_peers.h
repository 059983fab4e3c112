#pragma once
// HTTP peers for tests, on 127.0.0.1 only: Debian's Python HTTP server serving a folder, and a
// port that takes connections, records what a client sends and answers only when told.

#include "support/event_loop.h"
#include "support/loopback_socket.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivra::test {

// `/usr/bin/python3 -m http.server` (Debian's; the python3 on PATH may be another) on a port
// the kernel picks, serving `folder`. It answers in HTTP/1.0 with a Content-Length and closes.
class PythonHttpServer {
public:
    explicit PythonHttpServer(const QString& folder) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--directory"), folder, QStringLiteral("0")});
        static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        QByteArray said;
        PumpUntil([&] {
            m_process.waitForReadyRead(50);
            said += m_process.readAll();
            const auto match = serving.match(QString::fromLatin1(said));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        });
    }
    ~PythonHttpServer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    PythonHttpServer(const PythonHttpServer&) = delete;
    PythonHttpServer& operator=(const PythonHttpServer&) = delete;

    bool ok() const { return m_port != 0; }
    int port() const { return m_port; }
    // "127.0.0.1:port", as a host text of the program.
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

// A listening port on 127.0.0.1. Connections complete in the kernel's backlog whether or not
// they are accepted, so a peer that never accepts is a server that stays silent; Request()
// accepts one and reads what the client sent up to the empty line.
class ListeningPort {
public:
    ListeningPort() { m_fd = BindLoopback(&m_port, 8); }
    ~ListeningPort() {
        if (m_conn >= 0)
            close(m_conn);
        if (m_fd >= 0)
            close(m_fd);
    }
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;

    bool ok() const { return m_port != 0; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }

    // The request of the next connection, read while the caller's event loop runs; empty when
    // none came within the bound. The connection stays open until `Answer` or destruction.
    QByteArray Request(int boundMs = 10000) {
        QByteArray request;
        PumpUntil(
            [&] {
                if (m_conn < 0) {
                    pollfd p{m_fd, POLLIN, 0};
                    if (poll(&p, 1, 0) == 1)
                        m_conn = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    return false;
                }
                char buffer[4096];
                const ssize_t n = recv(m_conn, buffer, sizeof buffer, 0);
                if (n > 0)
                    request.append(buffer, static_cast<int>(n));
                return request.contains("\r\n\r\n") || n == 0;
            },
            boundMs);
        return request;
    }

    // Sends `response` on the connection Request() took, then closes it.
    void Answer(const QByteArray& response) {
        if (m_conn < 0)
            return;
        (void)send(m_conn, response.constData(), static_cast<size_t>(response.size()),
                   MSG_NOSIGNAL);
        close(m_conn);
        m_conn = -1;
    }

private:
    int m_fd = -1;
    int m_conn = -1;
    int m_port = 0;
};

} // namespace kivra::test
