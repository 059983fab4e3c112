#pragma once
// Finger servers on 127.0.0.1 for the finger client and panel tests: a scripted peer that reads
// the request line and then answers, closes or stays silent, and Debian's in.fingerd started by
// a private inetd.

#include "support/loopback_socket.h"
#include "support/netns.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivra::test {

// Serves one connection on its own thread: reads the request up to its line feed, then acts.
class ScriptedFingerPeer {
public:
    enum class Act {
        Answer,    // sends the answer and closes
        CloseNow,  // closes without a byte
        Silent,    // keeps the connection open and sends nothing until the peer goes
        AnswerOpen // sends the answer and keeps the connection open
    };

    explicit ScriptedFingerPeer(Act act, std::string answer = {})
        : m_act(act), m_answer(std::move(answer)) {
        m_listener = BindLoopback(&m_port, 4);
        if (m_listener >= 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedFingerPeer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
    }
    ScriptedFingerPeer(const ScriptedFingerPeer&) = delete;
    ScriptedFingerPeer& operator=(const ScriptedFingerPeer&) = delete;

    bool ok() const { return m_listener >= 0; }
    int port() const { return m_port; }
    // The request as it arrived so far.
    std::string Request() const {
        std::lock_guard lock(m_mutex);
        return m_request;
    }

private:
    bool WaitFor(int fd, short events) {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            if (poll(&p, 1, 50) == 1)
                return true;
        }
        return false;
    }
    void Serve() {
        if (!WaitFor(m_listener, POLLIN))
            return;
        const int conn = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            return;
        for (;;) {
            if (!WaitFor(conn, POLLIN))
                break;
            char c;
            if (recv(conn, &c, 1, 0) != 1)
                break;
            std::lock_guard lock(m_mutex);
            m_request += c;
            if (c == '\n')
                break;
        }
        if (m_act == Act::Answer || m_act == Act::AnswerOpen) {
            std::size_t sent = 0;
            while (sent < m_answer.size() && WaitFor(conn, POLLOUT)) {
                const ssize_t n =
                    send(conn, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break; // the client stopped reading and closed
                sent += static_cast<std::size_t>(n);
            }
        }
        if (m_act == Act::Silent || m_act == Act::AnswerOpen)
            WaitFor(-1, 0);
        close(conn);
    }

    Act m_act;
    std::string m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::string m_request;
    std::thread m_thread;
};

// Debian's finger daemon behind a private inetd in the foreground, on 127.0.0.1 and a port the
// kernel just gave out. The daemon answers with what its information program prints; ours
// prints a record for every user the system knows, nothing for one it does not, and a one-line
// list for a request without a user.
class FingerDaemon {
public:
    static bool Installed() {
        return QFile::exists(QStringLiteral("/usr/sbin/in.fingerd")) &&
               QFile::exists(QStringLiteral("/usr/sbin/inetd"));
    }

    FingerDaemon() {
        // The daemon runs as nobody, which must reach the information program.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther);
        const QString program = m_dir.filePath(QStringLiteral("who"));
        Write(program, "#!/bin/sh\n"
                       "if [ $# -eq 0 ]; then\n"
                       "  printf 'Login     Name     Tty\\r\\nroot      root     pts/0\\r\\n'\n"
                       "  exit 0\n"
                       "fi\n"
                       "for u in \"$@\"; do\n"
                       "  [ \"$u\" = -l ] && continue\n"
                       "  entry=$(getent passwd \"$u\") || continue\n"
                       "  home=$(echo \"$entry\" | cut -d: -f6)\n"
                       "  shell=$(echo \"$entry\" | cut -d: -f7)\n"
                       "  printf 'Login: %s\\r\\nDirectory: %s\\tShell: %s\\r\\n' \"$u\" "
                       "\"$home\" \"$shell\"\n"
                       "done\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
        // A port nobody holds a moment ago: inetd takes it by number.
        const int probe = BindLoopback(&m_port, 0);
        if (probe < 0)
            return;
        close(probe);
        const QString config = m_dir.filePath(QStringLiteral("inetd.conf"));
        Write(config, "127.0.0.1:" + std::to_string(m_port) +
                          " stream tcp nowait nobody /usr/sbin/in.fingerd in.fingerd -p " +
                          program.toStdString() + "\n");
        m_inetd = std::make_unique<Daemon>(
            std::vector<std::string>{"/usr/sbin/inetd", "-d", config.toStdString()});
        m_ready = WaitListening();
    }

    bool ok() const { return m_ready; }
    int port() const { return m_port; }
    std::string Log() const { return m_inetd ? m_inetd->Log() : std::string(); }

private:
    static void Write(const QString& path, const std::string& text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // inetd listens once it has read its configuration; a listening socket shows in the
    // kernel's table before anyone connects, so no finger request is spent on the check.
    bool WaitListening() {
        QDeadlineTimer deadline(10000);
        char hex[8];
        std::snprintf(hex, sizeof hex, ":%04X", m_port);
        while (!deadline.hasExpired()) {
            QFile table(QStringLiteral("/proc/net/tcp"));
            if (table.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : table.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.simplified().split(' ');
                    // local address and state 0A (listening)
                    if (fields.size() > 3 && fields[1] == QByteArray("0100007F") + hex &&
                        fields[3] == "0A")
                        return true;
                }
            }
            usleep(20000);
        }
        return false;
    }

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<Daemon> m_inetd;
    bool m_ready = false;
};

} // namespace kivra::test
