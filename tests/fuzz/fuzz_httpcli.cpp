// Any bytes as a server's answer to a GET, over a real loopback connection: the client never
// crashes or hangs, ends the request exactly once and is Ready again, and counts no more body
// than arrived, nor more than a Content-Length announced. A redirect in the answer is served the
// same bytes again. The same bytes taken as a URL come apart into consistent parts.
#include "fuzz_check.h"
#include "net/httpcli.h"
#include "tests/support/loopback_socket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace kivra::net;

namespace {

void StartApplication() {
    static int argc = 1;
    static char name[] = "fuzz_httpcli";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// One listening socket on 127.0.0.1 for the whole run.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = kivra::test::BindLoopback(&port, 64, SOCK_NONBLOCK);
        CHECK(fd >= 0);
    }
};

void CheckUrl(const QString& text) {
    const ParsedUrl p = ParseURL(text);
    CHECK(p.path.isEmpty() || p.path.startsWith(QLatin1Char('/')));
    CHECK(!p.host.contains(QLatin1Char('/')));
    CHECK(!p.port.contains(QLatin1Char('/')) && !p.port.contains(QLatin1Char('@')));
    if (!text.contains(QLatin1String("://")) && !text.startsWith(QLatin1Char('/')))
        CHECK(p.scheme.isEmpty());
}

// Serves each connection the client makes: reads its request, sends `answer`, closes.
class Server {
public:
    Server(int listener, const char* answer, std::size_t size)
        : m_listener(listener), m_answer(answer), m_size(size) {}
    ~Server() { Drop(); }

    // One step of work without waiting; false when there was nothing to do.
    bool Step() {
        if (m_conn < 0) {
            m_conn = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            m_request.clear();
            m_sent = 0;
            return m_conn >= 0;
        }
        if (m_request.find("\r\n\r\n") == std::string::npos) {
            char buf[512];
            const ssize_t n = recv(m_conn, buf, sizeof buf, 0);
            if (n > 0)
                m_request.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                Drop();
            return n != -1 || errno != EAGAIN;
        }
        if (m_sent < m_size) {
            const ssize_t n = send(m_conn, m_answer + m_sent, m_size - m_sent, MSG_NOSIGNAL);
            if (n > 0)
                m_sent += static_cast<std::size_t>(n);
            else if (errno != EAGAIN)
                Drop(); // the client has closed (a refusal is not read to its end)
            return n > 0;
        }
        Drop();
        return true;
    }

private:
    void Drop() {
        if (m_conn >= 0)
            close(m_conn);
        m_conn = -1;
    }

    int m_listener;
    const char* m_answer;
    std::size_t m_size;
    int m_conn = -1;
    std::string m_request;
    std::size_t m_sent = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StartApplication();
    static Listener listener;
    const char* answer = reinterpret_cast<const char*>(data);
    CheckUrl(QString::fromUtf8(answer, static_cast<qsizetype>(size)));

    THttpCli cli;
    cli.URL = QStringLiteral("127.0.0.1:%1/").arg(listener.port);
    cli.SetTimeoutMs(3000);
    int done = 0;
    cli.OnRequestDone = [&](QObject*, THttpRequest, SocketErrorCode) { ++done; };
    std::int64_t delivered = 0;
    cli.OnDocData = [&](QObject*, const char* buffer, int length) {
        CHECK(buffer != nullptr && length > 0);
        delivered += length;
    };
    cli.GetAsync();

    Server server(listener.fd, answer, size);
    QDeadlineTimer deadline(30000);
    while (done == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!server.Step()) {
            pollfd idle{-1, 0, 0};
            poll(&idle, 1, 1);
        }
    }
    CHECK(done == 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    CHECK(done == 1);
    CHECK(cli.State() == httpReady);
    CHECK(cli.ReceivedCount() == delivered);
    // Every body byte came from the answer (a redirect serves it again, up to the bound).
    CHECK(cli.ReceivedCount() <= static_cast<std::int64_t>(size) * 21);
    if (cli.ContentLength() > 0)
        CHECK(cli.ReceivedCount() <= cli.ContentLength());
    CHECK(cli.StatusCode() >= 0 && cli.StatusCode() <= 999);
    return 0;
}
