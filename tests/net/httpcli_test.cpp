// THttpCli against real peers on loopback: scripted servers of the test that record what goes
// over the wire, Debian's python http.server and tinyproxy.
#include "dns_zone.h"
#include "net/httpcli.h"
#include "net/winsock.h"
#include "net/wsocket.h"
#include "support/event_loop.h"
#include "support/http_peers.h"
#include "support/loopback_peer.h"
#include "support/netns.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kivra::net;

namespace {

using kivra::test::LoopbackPeer;
using kivra::test::PumpFor;
using kivra::test::PumpUntil;
using kivra::test::RefusingPort;

// What the server sends on one connection: the pieces, `gapMs` apart, then it closes, or keeps
// the connection open without a word until it is destroyed.
struct Answer {
    std::vector<std::string> pieces;
    bool close = true;
    int gapMs = 0;
};

// A server on 127.0.0.1 that takes one connection per answer, in turn, records each request
// (up to its empty line) and sends the answer.
class ScriptedServer {
public:
    ScriptedServer() = default;
    explicit ScriptedServer(std::vector<Answer> answers) { Start(std::move(answers)); }
    ~ScriptedServer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // For answers that name the server's own port.
    void Start(std::vector<Answer> answers) {
        m_answers = std::move(answers);
        m_thread = std::thread([this] { Run(); });
    }
    QString port() const { return m_peer.port(); }
    std::vector<std::string> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void Run() {
        for (const Answer& answer : m_answers) {
            bool accepted = false;
            while (!m_stop && !(accepted = m_peer.Accept(20))) {
            }
            if (!accepted)
                return;
            const std::string request = ReadRequest();
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            for (const std::string& piece : answer.pieces) {
                if (answer.gapMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(answer.gapMs));
                if (send(m_peer.connection(), piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                    break;
            }
            // A server that keeps the connection waits for the client to close it.
            while (!answer.close && !m_stop) {
                pollfd p{m_peer.connection(), POLLIN, 0};
                char buf[1024];
                if (poll(&p, 1, 5) == 1 && recv(m_peer.connection(), buf, sizeof buf, 0) <= 0)
                    break;
            }
            m_peer.CloseConnection();
        }
    }
    std::string ReadRequest() {
        std::string request;
        QDeadlineTimer deadline(10000);
        while (request.find("\r\n\r\n") == std::string::npos && !deadline.hasExpired() && !m_stop) {
            pollfd p{m_peer.connection(), POLLIN, 0};
            if (poll(&p, 1, 20) != 1)
                continue;
            char buf[1024];
            const ssize_t n = recv(m_peer.connection(), buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        return request;
    }

    LoopbackPeer m_peer;
    std::vector<Answer> m_answers;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A client whose events are recorded in order.
struct Client {
    THttpCli cli;
    std::vector<std::string> events;
    std::vector<std::string> commands;
    std::string body;
    int done = 0;
    int error = -1;

    Client() {
        cli.OnStateChange = [this](QObject*) {
            events.push_back("state " + std::to_string(cli.State()));
        };
        cli.OnSessionConnected = [this](QObject*) { events.push_back("connected"); };
        cli.OnCommand = [this](QObject*, const QByteArray& line) {
            commands.push_back(line.toStdString());
        };
        cli.OnHeaderBegin = [this](QObject*) { events.push_back("header-begin"); };
        cli.OnHeaderData = [this](QObject*) { events.push_back("header-data"); };
        cli.OnHeaderEnd = [this](QObject*) { events.push_back("header-end"); };
        cli.OnDocBegin = [this](QObject*) { events.push_back("doc-begin"); };
        cli.OnDocData = [this](QObject*, const char* data, int length) {
            if (events.back() != "doc-data")
                events.push_back("doc-data");
            body.append(data, static_cast<std::size_t>(length));
        };
        cli.OnDocEnd = [this](QObject*) { events.push_back("doc-end"); };
        cli.OnLocationChange = [this](QObject*) { events.push_back("location"); };
        cli.OnRequestDone = [this](QObject*, THttpRequest kind, SocketErrorCode e) {
            EXPECT_EQ(kind, httpGET);
            events.push_back("done");
            ++done;
            error = e;
        };
    }
    // Starts a GET of `url` and waits for its end.
    bool Run(const QString& url) {
        cli.URL = url;
        const int before = done;
        cli.GetAsync();
        return PumpUntil([&] { return done > before; }, 20000);
    }
    bool Saw(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

QString Local(const ScriptedServer& server, const QString& path = QString()) {
    return QStringLiteral("127.0.0.1:") + server.port() + path;
}

const Answer kOk{{"HTTP/1.0 200 OK\r\n\r\nfine"}};

// --- URLs -----------------------------------------------------------------------------------

TEST(HttpUrl, TakesUrlsApart) {
    struct Case {
        const char* url;
        ParsedUrl parts; // scheme, user, password, host, port, path
    } const cases[] = {
        {"server1", {"", "", "", "server1", "", ""}},
        {"proxy1:8080", {"", "", "", "proxy1", "8080", ""}},
        {"http://u:p@h:81/a/b", {"http", "u", "p", "h", "81", "/a/b"}},
        {"/a/b", {"http", "", "", "", "", "/a/b"}},
        {"ftp://a@b:c:d@h/x:y@z", {"ftp", "a@b", "c:d", "h", "", "/x:y@z"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ParsedUrl p = ParseURL(QString::fromLatin1(c.url));
        EXPECT_EQ(p.scheme, c.parts.scheme);
        EXPECT_EQ(p.user, c.parts.user);
        EXPECT_EQ(p.password, c.parts.password);
        EXPECT_EQ(p.host, c.parts.host);
        EXPECT_EQ(p.port, c.parts.port);
        EXPECT_EQ(p.path, c.parts.path);
    }
}

// --- the request on the wire ----------------------------------------------------------------

TEST(HttpRequest, PutsExactlyTheseBytesOnTheWire) {
    struct Case {
        const char* name;
        std::function<void(THttpCli&, const QString& port)> setUp;
        std::function<std::string(const std::string& port)> expected;
    } const cases[] = {
        {"bare host without proxy",
         [](THttpCli& c, const QString& port) { c.URL = QStringLiteral("localhost:") + port; },
         [](const std::string&) {
             return std::string("GET / HTTP/1.0\r\nHost: localhost\r\nPragma: no-cache\r\n\r\n");
         }},
        {"bare host through a proxy",
         [](THttpCli& c, const QString& port) {
             c.Proxy = QStringLiteral("127.0.0.1:") + port;
             c.URL = QStringLiteral("server1");
         },
         [](const std::string&) {
             return std::string(
                 "GET http://server1 HTTP/1.0\r\nHost: server1\r\nPragma: no-cache\r\n\r\n");
         }},
        {"full URL through a proxy on ProxyPort, with users",
         [](THttpCli& c, const QString& port) {
             c.Proxy = QStringLiteral("127.0.0.1");
             c.ProxyPort = port;
             c.ProxyUsername = QStringLiteral("user");
             c.ProxyPassword = QStringLiteral("pass");
             c.URL = QStringLiteral("http://u:p@server1:8080/a/b");
         },
         [](const std::string&) {
             return std::string("GET http://server1:8080/a/b HTTP/1.0\r\nHost: server1\r\n"
                                "Pragma: no-cache\r\nAuthorization: Basic dTpw\r\n"
                                "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
         }},
        {"every optional line, in order",
         [](THttpCli& c, const QString& port) {
             c.URL = QStringLiteral("127.0.0.1:") + port + QStringLiteral("/doc?x=1");
             c.Sender = QStringLiteral("me@example.org");
             c.Reference = QStringLiteral("http://before/");
             c.Agent = QStringLiteral("Kivra");
             c.ModifiedSince = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
             c.Username = QStringLiteral("Aladdin");
             c.Password = QStringLiteral("open sesame");
             c.ProxyUsername = QStringLiteral("ignored without a proxy");
             c.Cookie = QStringLiteral("a=1; b=2");
         },
         [](const std::string&) {
             return std::string("GET /doc?x=1 HTTP/1.0\r\nFrom: me@example.org\r\n"
                                "Referer: http://before/\r\nUser-Agent: Kivra\r\n"
                                "Host: 127.0.0.1\r\nPragma: no-cache\r\n"
                                "If-Modified-Since: Tue, 05 Mar 2024 07:08:09 GMT\r\n"
                                "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                "Cookie: a=1; b=2\r\n\r\n");
         }},
        {"no Pragma when NoCache is off",
         [](THttpCli& c, const QString& port) {
             c.URL = QStringLiteral("localhost:") + port + QStringLiteral("/x");
             c.NoCache = false;
         },
         [](const std::string&) {
             return std::string("GET /x HTTP/1.0\r\nHost: localhost\r\n\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({kOk});
        Client client;
        c.setUp(client.cli, server.port());
        client.cli.GetAsync();
        ASSERT_TRUE(PumpUntil([&] { return client.done > 0; }));
        const std::string expected = c.expected(server.port().toStdString());
        ASSERT_EQ(server.Requests(), std::vector<std::string>{expected});
        // Each line went to OnCommand first.
        std::string fromCommands;
        for (const std::string& line : client.commands)
            fromCommands += line + "\r\n";
        EXPECT_EQ(fromCommands + "\r\n", expected);
        EXPECT_EQ(client.cli.StatusCode(), 200);
    }
}

// --- answers --------------------------------------------------------------------------------

TEST(HttpResponse, ReportsAnOrdinaryAnswerInOrder) {
    ScriptedServer server({{{"HTTP/1.0 200 OK\r\nContent-Type: Text/Plain\r\nContent-Length: 5\r\n"
                             "WWW-Authenticate: Basic realm=\"x\"\r\n\r\nhel",
                             "lo"},
                            true,
                            20}});
    Client c;
    ASSERT_TRUE(c.Run(Local(server, QStringLiteral("/f"))));
    EXPECT_EQ(c.events,
              (std::vector<std::string>{"state 1", "state 3", "state 4", "state 2", "connected",
                                        "state 5", "header-begin", "header-data", "header-data",
                                        "header-data", "header-data", "state 6", "header-end",
                                        "doc-begin", "doc-data", "doc-end", "state 0", "done"}));
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.cli.StatusCode(), 200);
    EXPECT_EQ(c.cli.ReasonPhrase(), "OK");
    EXPECT_EQ(c.cli.ContentType(), "text/plain");
    EXPECT_EQ(c.cli.ContentLength(), 5);
    EXPECT_EQ(c.cli.AuthChallenges(), QStringList{QStringLiteral("Basic realm=\"x\"")});
    EXPECT_EQ(c.cli.ReceivedHeader().size(), 4);
    EXPECT_EQ(c.body, "hello");
    EXPECT_EQ(c.cli.ReceivedCount(), 5);
}

TEST(HttpResponse, TakesEachKindOfAnswer) {
    struct Case {
        const char* name;
        Answer answer;
        int status;
        const char* reason;
        const char* type;
        std::string body;
        bool docEvents; // OnDocBegin and OnDocEnd
        std::int64_t length = 0;
    } const cases[] = {
        // The server keeps the connection: the client must close it itself.
        {"refusal",
         {{"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>"}, false},
         404,
         "Not Found",
         "", // nothing after the status line is read
         "",
         false},
        {"document without header",
         {{"<hTmL><body>\r\nhi\r\n", "</body>"}, true, 20},
         0,
         "",
         "text/html",
         "<hTmL><body>\r\nhi\r\n</body>",
         true},
        {"document without header or line end",
         {{"<HTML>x</HTML>"}},
         0,
         "",
         "text/html",
         "<HTML>x</HTML>",
         true},
        {"header without body",
         {{"HTTP/1.1 204 No Content\r\n\r\n"}},
         204,
         "No Content",
         "",
         "",
         false},
        {"status that is no number",
         {{"HTTP/1.0 2x0 Fine\r\n\r\nbody"}, false},
         404,
         "malformed status line from the server",
         "",
         "",
         false},
        {"length that is no number",
         {{"HTTP/1.0 200 OK\r\nContent-Length: lots\r\n\r\nabc"}},
         200,
         "OK",
         "",
         "abc",
         true},
        // The document ends at its announced length, though the connection stays open; what
        // follows it is no part of it.
        {"document of its announced length",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhel", "lo and more"}, false, 20},
         200,
         "OK",
         "",
         "hello",
         true,
         5},
        {"document without header, of its announced length",
         {{"Content-Length: 3\r\n<html>\r\nmore"}, false},
         0,
         "",
         "text/html",
         "<ht",
         true,
         3},
        {"empty document of its announced length",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, false},
         200,
         "OK",
         "",
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer});
        Client client;
        client.cli.SetTimeoutMs(60000);
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        client.cli.ReceiveStream = &stream;
        ASSERT_TRUE(client.Run(Local(server)));
        PumpFor(20);
        EXPECT_EQ(client.done, 1);
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(client.cli.State(), httpReady);
        EXPECT_EQ(client.cli.StatusCode(), c.status);
        EXPECT_EQ(client.cli.ReasonPhrase(), c.reason);
        EXPECT_EQ(client.cli.ContentType(), c.type);
        EXPECT_EQ(client.body, c.body);
        EXPECT_EQ(stream.data().toStdString(), c.body);
        EXPECT_EQ(client.cli.ReceivedCount(), static_cast<std::int64_t>(c.body.size()));
        EXPECT_EQ(client.Saw("doc-begin"), c.docEvents);
        EXPECT_EQ(client.Saw("doc-end"), c.docEvents);
        EXPECT_EQ(client.cli.ContentLength(), c.length);
    }
}

// --- redirects ------------------------------------------------------------------------------

std::string WithPort(std::string text, const QString& port) {
    for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT"))
        text.replace(at, 4, port.toStdString());
    return text;
}

TEST(HttpRedirect, AsksAnewWhereTheLocationPoints) {
    // One server answers both requests: as the origin, or as the proxy.
    struct Case {
        const char* name;
        bool proxy;
        const char* url;      // PORT stands for the server's port
        const char* location; // likewise
        const char* second;   // the second request's request line and Host line
    } const cases[] = {
        {"absolute", false, "localhost:PORT/start", "http://127.0.0.1:PORT/next",
         "GET /next HTTP/1.0\r\nHost: 127.0.0.1\r\n"},
        {"absolute without path", false, "localhost:PORT/start", "http://127.0.0.1:PORT",
         "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n"},
        {"path", false, "localhost:PORT/a/b", "/other",
         "GET /other HTTP/1.0\r\nHost: localhost\r\n"},
        {"bare name", false, "localhost:PORT", "page.html",
         "GET /page.html HTTP/1.0\r\nHost: localhost\r\n"},
        {"path through a proxy", true, "server1", "/two",
         "GET http://server1/two HTTP/1.0\r\nHost: server1\r\n"},
        {"bare name through a proxy", true, "server1", "page.html",
         "GET http://server1/page.html HTTP/1.0\r\nHost: server1\r\n"},
        {"other host through a proxy", true, "server1", "http://server2/x",
         "GET http://server2/x HTTP/1.0\r\nHost: server2\r\n"},
        {"path through a proxy, with a port", true, "server1:8080/a", "/b",
         "GET http://server1:8080/b HTTP/1.0\r\nHost: server1\r\n"},
        {"bare name through a proxy, with a port", true, "http://server1:8080/", "page.html",
         "GET http://server1:8080/page.html HTTP/1.0\r\nHost: server1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Start({{{WithPort(std::string("HTTP/1.0 302 Found\r\nLocation: ") + c.location +
                                     "\r\nContent-Type: text/html\r\n\r\n",
                                 server.port())}},
                      kOk});
        Client client;
        if (c.proxy)
            client.cli.Proxy = QStringLiteral("127.0.0.1:") + server.port();
        ASSERT_TRUE(client.Run(QString::fromStdString(WithPort(c.url, server.port()))));
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1], std::string(c.second) + "Pragma: no-cache\r\n\r\n");
        EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "location"), 1);
        EXPECT_EQ(client.cli.StatusCode(), 200);
        EXPECT_EQ(client.body, "fine");
        EXPECT_EQ(client.error, 0);
    }
}

TEST(HttpRedirect, EndsARedirectLoop) {
    std::vector<Answer> answers(30, Answer{{"HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"}});
    ScriptedServer server(answers);
    Client client;
    ASSERT_TRUE(client.Run(Local(server)));
    EXPECT_EQ(client.cli.StatusCode(), 404);
    EXPECT_EQ(client.cli.ReasonPhrase(), "too many redirects");
    EXPECT_EQ(client.error, WSAECONNABORTED);
    EXPECT_EQ(server.Requests().size(), 21u);
}

// --- failures -------------------------------------------------------------------------------

TEST(HttpFailure, ReportsAConnectionThatCannotBeMade) {
    RefusingPort refusing;
    Client client;
    ASSERT_TRUE(client.Run(QStringLiteral("127.0.0.1:") + refusing.port()));
    EXPECT_EQ(client.cli.StatusCode(), 404);
    EXPECT_EQ(client.cli.ReasonPhrase(),
              WSocketErrorText(WSAECONNREFUSED) + QStringLiteral(" (Error #10061)"));
    EXPECT_EQ(client.error, 0);
    EXPECT_FALSE(client.Saw("connected"));

    // A port that is no port: the socket refuses to connect at all.
    ASSERT_TRUE(client.Run(QStringLiteral("127.0.0.1:http-or-not")));
    EXPECT_EQ(client.cli.StatusCode(), 404);
    EXPECT_TRUE(client.cli.ReasonPhrase().startsWith(QStringLiteral("can't connect: ")))
        << client.cli.ReasonPhrase().toStdString();
    EXPECT_NE(client.error, 0);
    EXPECT_EQ(client.cli.State(), httpReady);
}

TEST(HttpFailure, ReportsAHostNameThatDoesNotResolve) {
    // Inside a namespace of its own, so that the lookup asks no server outside it.
    KIVRA_RUN_IN_DNS_ZONE();
    for (const char* url : {"http://nothing.invalid/", ""}) {
        SCOPED_TRACE(url);
        Client client;
        ASSERT_TRUE(client.Run(QString::fromLatin1(url)));
        EXPECT_EQ(client.cli.StatusCode(), 404);
        EXPECT_EQ(client.cli.ReasonPhrase(), "can't resolve hostname to IP address");
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(client.cli.State(), httpReady);
    }
}

// Every way a request can fail on a live connection ends it, and the client takes the next.
TEST(HttpFailure, EndsTheRequestAndTakesTheNext) {
    const Answer silent{{}, false};
    // Never silent for long, never done.
    Answer trickle{{"HTTP/1.0 200 OK\r\n\r\n"}, true, 50};
    trickle.pieces.resize(400, "x");
    struct Case {
        const char* name;
        Answer answer;
        std::function<void(Client&, ScriptedServer&)> act; // once the server has the request
        const char* reason;
        int error;
        int timeoutMs = 60000;
        int totalTimeoutMs = 0;
    } const cases[] = {
        {"time-out", silent, [](Client&, ScriptedServer&) {},
         "no answer from the server within 300 milliseconds", WSAETIMEDOUT, 300},
        {"overall time-out", trickle, [](Client&, ScriptedServer&) {},
         "the server did not finish within 400 milliseconds", WSAETIMEDOUT, 60000, 400},
        {"line too long",
         {{"HTTP/1.0 200 OK\r\nX-Long: " + std::string(9000, 'a')}, false},
         [](Client&, ScriptedServer&) {},
         "HTTP line too long",
         WSAECONNABORTED},
        {"abort", silent,
         [](Client& c, ScriptedServer&) {
             c.cli.Abort(QStringLiteral("stopped by the user"), WSAEINTR);
         },
         "stopped by the user", WSAEINTR},
        {"handler raises",
         {{"HTTP/1.0 200 OK\r\n\r\nbody"}, false},
         [](Client& c, ScriptedServer&) {
             c.cli.OnDocData = [](QObject*, const char*, int) {
                 throw std::runtime_error("the disk is on fire");
             };
         },
         "the disk is on fire",
         WSAECONNABORTED},
    };
    // Unless told otherwise, a whole request may take five minutes.
    EXPECT_EQ(THttpCli().TotalTimeoutMs(), 5 * 60 * 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer, kOk});
        Client client;
        client.cli.SetTimeoutMs(c.timeoutMs);
        client.cli.SetTotalTimeoutMs(c.totalTimeoutMs);
        client.cli.URL = Local(server);
        if (std::string(c.name) == "handler raises")
            c.act(client, server);
        client.cli.GetAsync();
        ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }));
        if (std::string(c.name) == "abort")
            c.act(client, server);
        ASSERT_TRUE(PumpUntil([&] { return client.done > 0; }, 20000));
        PumpFor(20);
        EXPECT_EQ(client.done, 1);
        EXPECT_EQ(client.cli.State(), httpReady);
        EXPECT_EQ(client.cli.StatusCode(), 404);
        EXPECT_EQ(client.cli.ReasonPhrase(), c.reason);
        EXPECT_EQ(client.error, c.error);
        EXPECT_EQ(client.cli.CtrlSocket().State(), wsClosed);

        client.cli.OnDocData = nullptr;
        ASSERT_TRUE(client.Run(Local(server)));
        EXPECT_EQ(client.cli.StatusCode(), 200);
        EXPECT_EQ(client.error, 0);
    }
}

TEST(HttpFailure, DoesNotTimeOutASlowButSteadyDownload) {
    Answer slow{{"HTTP/1.0 200 OK\r\n\r\n"}, true, 100};
    for (int i = 0; i < 20; ++i)
        slow.pieces.push_back(std::string(100, static_cast<char>('a' + i)));
    ScriptedServer server({slow});
    Client client;
    client.cli.SetTimeoutMs(700); // far less than the whole transfer takes
    ASSERT_TRUE(client.Run(Local(server)));
    EXPECT_EQ(client.cli.StatusCode(), 200);
    EXPECT_EQ(client.cli.ReceivedCount(), 2000);
    EXPECT_EQ(client.error, 0);
}

// --- the client's own rules -----------------------------------------------------------------

TEST(HttpClient, RefusesASecondRequestWhileBusy) {
    ScriptedServer server({kOk});
    Client client;
    client.cli.URL = Local(server);
    client.cli.GetAsync();
    const auto eventsBefore = client.events;
    try {
        client.cli.GetAsync();
        ADD_FAILURE() << "no exception";
    } catch (const EHttpException& e) {
        EXPECT_STREQ(e.what(), "HTTP component is busy");
        EXPECT_EQ(e.ErrorCode(), kHttpBusy);
    }
    EXPECT_EQ(client.events, eventsBefore);
    ASSERT_TRUE(PumpUntil([&] { return client.done > 0; }));
    EXPECT_EQ(client.cli.StatusCode(), 200);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, AClientDestroyedBeforeItsEndIsToldHearsNothing) {
    ScriptedServer server({{{}, false}});
    int done = 0;
    auto cli = std::make_unique<THttpCli>();
    cli->OnRequestDone = [&](QObject*, THttpRequest, SocketErrorCode) { ++done; };
    cli->OnStateChange = [&](QObject*) {
        if (cli->State() == httpReady)
            ++done;
    };
    cli->URL = Local(server);
    cli->GetAsync();
    ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }));
    cli->Abort(QStringLiteral("gone"), WSAECONNABORTED); // Ready and the notice are on their way
    cli.reset();
    PumpFor(50);
    EXPECT_EQ(done, 0);
}

// Another handler's timer runs between the switch to Ready and the done notice no more: what
// the done handler reads is its own request's, though the timer starts the next at once.
TEST(HttpClient, NothingComesBetweenReadyAndTheDoneNotice) {
    ScriptedServer server({kOk, kOk});
    Client client;
    std::vector<std::pair<int, int>> seenAtDone; // state, status
    client.cli.OnDocEnd = [&](QObject*) {
        QMetaObject::invokeMethod(
            &client.cli,
            [&] {
                if (client.cli.State() == httpReady)
                    client.cli.GetAsync();
            },
            Qt::QueuedConnection);
    };
    client.cli.OnRequestDone = [&](QObject*, THttpRequest, SocketErrorCode) {
        seenAtDone.emplace_back(client.cli.State(), client.cli.StatusCode());
    };
    client.cli.URL = Local(server);
    client.cli.GetAsync();
    ASSERT_TRUE(PumpUntil([&] { return seenAtDone.size() >= 2; }));
    EXPECT_EQ(seenAtDone[0], std::make_pair(int{httpReady}, 200));
    EXPECT_EQ(server.Requests().size(), 2u);
}

// The program ends through QCoreApplication::exit (quit comes to the same): a Get waiting on a
// server that never answers ends its request, after its done notice, and the program goes on
// closing.
TEST(HttpClient, GetEndsItsRequestWhenTheProgramExits) {
    const struct Case {
        const char* name;
        void (*end)();
    } cases[] = {
        {"exit", [] { QCoreApplication::exit(0); }},
        {"quit", [] { QCoreApplication::quit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({{{}, false}});
        THttpCli cli;
        cli.SetTimeoutMs(0); // only the end of the program can end this request
        cli.SetTotalTimeoutMs(0);
        cli.URL = Local(server);
        int done = 0;
        cli.OnRequestDone = [&](QObject*, THttpRequest, SocketErrorCode) { ++done; };
        bool returned = false;
        int doneAtReturn = 0;
        int code = 0;
        std::string message;
        QTimer::singleShot(0, [&] {
            try {
                cli.Get();
            } catch (const EHttpException& e) {
                code = e.ErrorCode();
                message = e.what();
            }
            doneAtReturn = done;
            returned = true;
        });
        QTimer endWhenAsked;
        QObject::connect(&endWhenAsked, &QTimer::timeout, [&] {
            if (!server.Requests().empty()) {
                endWhenAsked.stop();
                c.end();
            }
        });
        endWhenAsked.start(10);
        // Should Get not end, this ends the request after a generous bound instead of hanging.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout,
                         [&] { cli.Abort(QStringLiteral("test bound"), WSAECONNABORTED); });
        bound.start(10000);
        const int exitCode = QCoreApplication::exec();
        EXPECT_TRUE(returned);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(doneAtReturn, 1);
        EXPECT_EQ(code, 404);
        EXPECT_EQ(message, "the request was ended because the program is closing");
        EXPECT_EQ(cli.State(), httpReady);
    }
}

// A Get from inside another handler's loop (here: a timer in the loop of another client's Get,
// itself inside a loop of the test) returns when its own request has ended, and leaves the
// loops around it running.
TEST(HttpClient, GetWorksInsideAnotherLoop) {
    ScriptedServer slowServer({{{"HTTP/1.0 200 OK\r\n\r\nouter"}, true, 200}});
    ScriptedServer fastServer({{{"HTTP/1.0 200 OK\r\n\r\ninner"}}});
    struct Waiter {
        THttpCli cli;
        int done = 0;
        int doneAtReturn = -1;
        std::string body;
        Waiter() {
            cli.OnRequestDone = [this](QObject*, THttpRequest, SocketErrorCode) { ++done; };
            cli.OnDocData = [this](QObject*, const char* data, int length) {
                body.append(data, static_cast<std::size_t>(length));
            };
        }
        void Get() {
            try {
                cli.Get();
            } catch (const EHttpException& e) {
                ADD_FAILURE() << e.what();
            }
            doneAtReturn = done;
        }
    } outer, inner;
    outer.cli.URL = Local(slowServer);
    inner.cli.URL = Local(fastServer);

    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { inner.Get(); });
        outer.Get();
        // Once both have returned, and only then, the test's loop ends.
        PumpUntil([&] { return inner.doneAtReturn >= 0; });
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        outer.cli.Abort(QStringLiteral("test bound"), WSAECONNABORTED);
        inner.cli.Abort(QStringLiteral("test bound"), WSAECONNABORTED);
    });
    bound.start(20000);
    loop.exec();
    EXPECT_EQ(outer.doneAtReturn, 1);
    EXPECT_EQ(outer.body, "outer");
    EXPECT_EQ(inner.doneAtReturn, 1);
    EXPECT_EQ(inner.body, "inner");
}

// --- a real server and a real proxy ---------------------------------------------------------

// A port free a moment ago, for a daemon that must bind it itself.
int FreePort() {
    int port = 0;
    const int fd = kivra::test::BindLoopback(&port, 0);
    if (fd >= 0)
        close(fd);
    return port;
}

bool Listening(int port) {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Debian's python http.server serving a folder, and tinyproxy (with basic authentication) in
// front of it, both on loopback, started once for the suite and always stopped.
class HttpServers : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        const QString www = s_dir->filePath(QStringLiteral("www"));
        QDir().mkpath(www);
        QByteArray big(1536 * 1024 + 7, Qt::Uninitialized);
        QRandomGenerator gen(42);
        for (char& b : big)
            b = static_cast<char>(gen.generate() & 0xff);
        WriteFile(www + QStringLiteral("/big.bin"), big);
        WriteFile(www + QStringLiteral("/small.txt"), "small document\n");

        s_web = std::make_unique<kivra::test::PythonHttpServer>(www);
        s_webPort = s_web->port();

        // tinyproxy drops to nobody before it writes its log.
        QFile::setPermissions(s_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther);
        s_proxyPort = FreePort();
        const QString config = s_dir->filePath(QStringLiteral("tinyproxy.conf"));
        WriteFile(config, QStringLiteral("User nobody\nGroup nogroup\nPort %1\nListen 127.0.0.1\n"
                                         "Timeout 30\nLogFile \"%2/tinyproxy.log\"\n"
                                         "PidFile \"%2/tinyproxy.pid\"\nLogLevel Info\n"
                                         "MaxClients 10\nAllow 127.0.0.1\nBasicAuth user pass\n")
                              .arg(s_proxyPort)
                              .arg(s_dir->path())
                              .toUtf8());
        s_proxy = std::make_unique<kivra::test::Daemon>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", config.toStdString()});
        s_ready = s_web->ok() && Listening(s_proxyPort);
    }
    static void TearDownTestSuite() {
        s_proxy.reset();
        s_web.reset();
        s_dir.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << "proxy: " << s_proxy->Log(); }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QString Web(const char* path) {
        return QStringLiteral("127.0.0.1:%1%2").arg(s_webPort).arg(QString::fromLatin1(path));
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<kivra::test::PythonHttpServer> s_web;
    static inline std::unique_ptr<kivra::test::Daemon> s_proxy;
    static inline int s_webPort = 0, s_proxyPort = 0;
    static inline bool s_ready = false;
};

TEST_F(HttpServers, GetSavesALargeDocumentIntact) {
    QFile out(s_dir->filePath(QStringLiteral("received.bin")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    THttpCli cli;
    cli.URL = Web("/big.bin");
    cli.ReceiveStream = &out;
    cli.Get();
    out.close();
    QFile sent(s_dir->filePath(QStringLiteral("www/big.bin")));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray expected = sent.readAll();
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.ReceivedCount(), expected.size());
    EXPECT_EQ(cli.ContentLength(), expected.size());
    EXPECT_TRUE(out.readAll() == expected);
}

TEST_F(HttpServers, GetRaisesTheStatusOfAMissingDocument) {
    THttpCli cli;
    cli.URL = Web("/missing.txt");
    try {
        cli.Get();
        ADD_FAILURE() << "no exception";
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode(), 404);
        EXPECT_EQ(QString::fromUtf8(e.what()), cli.ReasonPhrase());
    }
    EXPECT_EQ(cli.State(), httpReady);
}

TEST_F(HttpServers, FetchesThroughAProxyThatWantsAUser) {
    struct Case {
        const char* name;
        const char* user;
        int status;
        const char* reason;
    } const cases[] = {
        {"with the proxy's user", "user", 200, "OK"},
        {"without", "", 407, "Proxy Authentication Required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        client.cli.Proxy = QStringLiteral("127.0.0.1:%1").arg(s_proxyPort);
        client.cli.ProxyUsername = QString::fromLatin1(c.user);
        client.cli.ProxyPassword = QStringLiteral("pass");
        ASSERT_TRUE(client.Run(Web("/small.txt")));
        EXPECT_EQ(client.cli.StatusCode(), c.status);
        EXPECT_EQ(client.cli.ReasonPhrase(), c.reason);
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(client.body, c.status == 200 ? "small document\n" : "");
    }
    // The proxy was asked for the whole URL.
    QFile log(s_dir->filePath(QStringLiteral("tinyproxy.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        QStringLiteral("GET http://127.0.0.1:%1/small.txt HTTP/1.0").arg(s_webPort).toUtf8()));
}

} // namespace
