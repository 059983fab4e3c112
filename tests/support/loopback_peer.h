#pragma once
// Plain POSIX peers on 127.0.0.1 for the socket and HTTP tests.

#include "support/loopback_socket.h"

#include <QDeadlineTimer>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kivra::test {

// A plain blocking TCP peer on 127.0.0.1.
class LoopbackPeer {
public:
    explicit LoopbackPeer(int receiveBuffer = 0) {
        m_listener = BindLoopback(&m_port, 4, 0, receiveBuffer);
    }
    ~LoopbackPeer() {
        CloseConnection();
        if (m_listener >= 0)
            close(m_listener);
    }
    QString port() const { return QString::number(m_port); }
    bool ok() const { return m_port != 0; }

    bool Accept(int boundMs = 10000) {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, boundMs) != 1)
            return false;
        CloseConnection();
        m_conn = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_conn >= 0;
    }
    void SendText(const std::string& text) {
        ASSERT_EQ(send(m_conn, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // Reads exactly `count` bytes (or until the bound), waiting as needed.
    std::string Read(std::size_t count, int boundMs = 10000) {
        std::string out;
        QDeadlineTimer deadline(boundMs);
        while (out.size() < count && !deadline.hasExpired()) {
            pollfd p{m_conn, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            char buf[4096];
            const ssize_t n = recv(m_conn, buf, std::min(sizeof buf, count - out.size()), 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    void CloseConnection() {
        if (m_conn >= 0)
            close(m_conn);
        m_conn = -1;
    }
    int connection() const { return m_conn; }

private:
    int m_listener = -1;
    int m_conn = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 that is bound but not listening: connecting to it is refused, and no
// other program can take it while the test runs.
class RefusingPort {
public:
    RefusingPort() { m_fd = BindLoopback(&m_port, 0); }
    ~RefusingPort() {
        if (m_fd >= 0)
            close(m_fd);
    }
    QString port() const { return QString::number(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace kivra::test
