// TFinger against Debian's finger daemon and against scripted servers on loopback: the query's
// parts, the request on the wire, the answer's lines and bound, and the failure texts of each
// step, with the watchdog fired by hand where waiting for it adds nothing.

#include "net/finger.h"
#include "support/finger_peers.h"
#include "support/loopback_peer.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kivra::net {
namespace {

using test::ScriptedFingerPeer;
using Act = ScriptedFingerPeer::Act;

// A name the resolver refuses without asking any server: its first label is longer than 63.
const QString kUnresolvable = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");

std::string S(const QString& text) {
    return text.toStdString();
}

// A client that asks port `port` on 127.0.0.1 for the finger service.
void PointAt(TFinger& finger, int port, const QString& user = QStringLiteral("root")) {
    finger.SetServiceLookup([port](const QString&, const QString&) { return port; });
    finger.SetQuery(user + QStringLiteral("@127.0.0.1"));
}

// Runs the query and returns the message it raised, "" when it raised nothing.
std::string RunForMessage(TFinger& finger) {
    try {
        finger.RunQuery();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Runs `act` from the query's own wait once `ready` holds (checked every 10 ms).
void WhenReady(TFinger& finger, std::function<bool()> ready, std::function<void()> act) {
    auto* poll = new QTimer(&finger);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ready, act] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start(10);
}

bool RequestArrived(const ScriptedFingerPeer& peer) {
    const std::string request = peer.Request();
    return !request.empty() && request.back() == '\n';
}

TEST(FingerQuery, SplitsAtTheFirstAtSign) {
    struct Case {
        const char* query;
        const char* user;
        const char* host;
    };
    for (const Case& c :
         {Case{"root@example.com", "root", "example.com"}, Case{"@example.com", "", "example.com"},
          Case{"a@b@c", "a", "b@c"}, Case{"user@", "user", ""}}) {
        TFinger finger;
        finger.SetQuery(QString::fromLatin1(c.query));
        EXPECT_EQ(S(finger.Query()), c.query);
        EXPECT_EQ(S(finger.User()), c.user) << c.query;
        EXPECT_EQ(S(finger.Host()), c.host) << c.query;
    }
}

TEST(FingerQuery, TextWithoutAtSignIsRefusedAndTheQueryKept) {
    TFinger finger;
    finger.SetQuery(QStringLiteral("root@here"));
    try {
        finger.SetQuery(QStringLiteral("root"));
        FAIL() << "no error";
    } catch (const EFingerError& e) {
        EXPECT_STREQ(e.what(), "Invalid query string format.\r\nValid format is user@domain");
    }
    EXPECT_EQ(S(finger.Query()), "root@here");
    EXPECT_EQ(S(finger.Host()), "here");
}

TEST(FingerQuery, DefaultsAndTheSystemsFingerPort) {
    TFinger finger;
    EXPECT_EQ(finger.TimeOut(), 40);
    EXPECT_EQ(TFinger::SystemServicePort(QStringLiteral("finger"), QStringLiteral("tcp")), 79);
    EXPECT_EQ(TFinger::SystemServicePort(QStringLiteral("no-such-service"), QStringLiteral("tcp")),
              -1);
}

TEST(FingerAnswer, SplitsLinesAndEndsAtTheFirstZeroByte) {
    struct Case {
        std::string bytes;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\rtwo\nthree", {"one", "two", "three"}},
        {"\r\n\r\nx", {"", "", "x"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {std::string("abc\0def\r\nghi", 12), {"abc"}},
        {std::string("\0abc", 4), {}},
        {"caf\xc3\xa9", {QStringLiteral("caf\u00e9")}},
        {"caf\xe9", {QStringLiteral("caf\u00e9")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFinger::SplitAnswer(c.bytes.data(), static_cast<int>(c.bytes.size())), c.lines)
            << c.bytes;
}

// ---- Debian's finger daemon ------------------------------------------------------------------

class FingerDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: inetd starts the finger daemon as nobody";
        if (!test::FingerDaemon::Installed())
            GTEST_SKIP() << "needs the packages openbsd-inetd and fingerd";
        m_daemon = std::make_unique<test::FingerDaemon>();
        ASSERT_TRUE(m_daemon->ok()) << m_daemon->Log();
    }
    std::unique_ptr<test::FingerDaemon> m_daemon;
};

TEST_F(FingerDaemonTest, AnswersForAUserTheListAndAnUnknownUser) {
    TFinger finger;
    PointAt(finger, m_daemon->port());
    ASSERT_EQ(RunForMessage(finger), "");
    EXPECT_EQ(finger.ErrorText(), QString());
    ASSERT_EQ(finger.Results.size(), 2);
    EXPECT_EQ(finger.Results[0], QStringLiteral("Login: root"));
    EXPECT_TRUE(finger.Results.value(1).startsWith(QStringLiteral("Directory: /root\tShell: /")));

    // An empty user part asks for the list of users.
    PointAt(finger, m_daemon->port(), QString());
    ASSERT_EQ(RunForMessage(finger), "");
    EXPECT_EQ(finger.Results, (QStringList{QStringLiteral("Login     Name     Tty"),
                                           QStringLiteral("root      root     pts/0")}));

    // A user the system does not know: the daemon sends nothing, which is no error.
    PointAt(finger, m_daemon->port(), QStringLiteral("nosuchuserhere"));
    ASSERT_EQ(RunForMessage(finger), "");
    EXPECT_TRUE(finger.Results.isEmpty());
    EXPECT_EQ(finger.ErrorText(), QString());
}

// ---- Scripted servers ------------------------------------------------------------------------

TEST(FingerExchange, SendsOnlyTheUserPartAndReadsTheAnswerToTheClose) {
    struct Case {
        QString user;
        std::string request;
    };
    for (const Case& c : {Case{QStringLiteral("root"), "root\r\n"}, Case{QString(), "\r\n"}}) {
        ScriptedFingerPeer peer(Act::Answer, "Login: root\r\nPlan:\nNone.\r\n");
        ASSERT_TRUE(peer.ok());
        TFinger finger;
        PointAt(finger, peer.port(), c.user);
        ASSERT_EQ(RunForMessage(finger), "");
        EXPECT_EQ(peer.Request(), c.request);
        EXPECT_EQ(finger.Results, (QStringList{QStringLiteral("Login: root"),
                                               QStringLiteral("Plan:"), QStringLiteral("None.")}));
        EXPECT_EQ(finger.ErrorText(), QString());
    }
}

TEST(FingerExchange, ServerThatClosesAtOnceLeavesNoLinesAndNoError) {
    ScriptedFingerPeer peer(Act::CloseNow);
    ASSERT_TRUE(peer.ok());
    TFinger finger;
    PointAt(finger, peer.port());
    finger.Results = QStringList{QStringLiteral("from the query before")};
    ASSERT_EQ(RunForMessage(finger), "");
    EXPECT_TRUE(finger.Results.isEmpty());
    EXPECT_EQ(finger.ErrorText(), QString());
}

TEST(FingerExchange, LongAnswerIsCutAtTheBufferBound) {
    std::string answer(TFinger::kAnswerBufferSize, 'A');
    answer += std::string(100000 - answer.size(), 'B');
    ScriptedFingerPeer peer(Act::Answer, answer);
    ASSERT_TRUE(peer.ok());
    TFinger finger;
    PointAt(finger, peer.port());
    ASSERT_EQ(RunForMessage(finger), "");
    EXPECT_EQ(finger.Results, QStringList{QString(TFinger::kAnswerBufferSize, QLatin1Char('A'))});
}

TEST(FingerExchange, FailuresBeforeTheAnswerAreRecordedAndKeepTheLines) {
    test::RefusingPort refused;
    struct Case {
        QString query;
        int port;
        const char* errorText;
    };
    for (const Case& c :
         {Case{QStringLiteral("root@127.0.0.1"), refused.port().toInt(), "WinSock Error No. 10061"},
          Case{QStringLiteral("root@") + kUnresolvable, 79, "WinSock Error No. 11001"}}) {
        TFinger finger;
        finger.SetServiceLookup([&c](const QString&, const QString&) { return c.port; });
        finger.SetQuery(c.query);
        finger.Results = QStringList{QStringLiteral("kept")};
        EXPECT_EQ(RunForMessage(finger), "") << S(c.query);
        EXPECT_EQ(S(finger.ErrorText()), c.errorText);
        EXPECT_EQ(finger.Results, QStringList{QStringLiteral("kept")});
    }
}

TEST(FingerExchange, AddressThatDoesNotSurviveConversionIsRefused) {
    // Not a dotted address to the parser, so it is looked up, and its one address reads back
    // as "none".
    TFinger finger;
    finger.SetQuery(QStringLiteral("root@255.255.255.255"));
    EXPECT_EQ(RunForMessage(finger), "Error resolving remote host");
}

// The time-out in real time, with a timer of the window's ticking all along.
TEST(FingerExchange, SilentServerTimesOutWhileTheThreadsEventsRun) {
    ScriptedFingerPeer peer(Act::AnswerOpen, "partial line\r\nno end");
    ASSERT_TRUE(peer.ok());
    TFinger finger;
    PointAt(finger, peer.port());
    finger.SetTimeOut(1);
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&ticks] { ++ticks; });
    other.start(20);
    EXPECT_EQ(RunForMessage(finger), "Timed Out.");
    EXPECT_GT(ticks, 0);
    // What came before the time-out is kept.
    EXPECT_EQ(finger.Results,
              (QStringList{QStringLiteral("partial line"), QStringLiteral("no end")}));
}

// A listener whose queue of connections is full: the kernel drops further connection requests,
// so a connect to it waits.
class FullListener {
public:
    FullListener() {
        m_fd = test::BindLoopback(&m_port, 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(m_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int& fd : m_fillers) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
    ~FullListener() {
        for (int fd : m_fillers)
            close(fd);
        close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_fillers[4] = {-1, -1, -1, -1};
};

// The watchdog's ticks and Cancel in each waiting step, fired from inside the step's wait.
TEST(FingerExchange, WatchdogAndCancelEndEachStepWithItsOwnText) {
    enum class Step { Connect, Read };
    enum class End { Ticks, Cancel };
    struct Case {
        Step step;
        int timeOut;
        int ticks; // fired before the end
        End end;
        const char* message;
    };
    const Case cases[] = {
        {Step::Connect, 3, 3, End::Ticks, "Timed Out"},
        {Step::Connect, 3, 2, End::Cancel, "Operation Canceled."},
        {Step::Read, 3, 3, End::Ticks, "Timed Out."},
        // A step of a time-out of 0 is never cut short, however long it waits.
        {Step::Read, 0, 100, End::Cancel, "WinSock Error No. 10004"},
        {Step::Read, -1, 100, End::Cancel, "WinSock Error No. 10004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(" after ") + std::to_string(c.ticks) + " ticks");
        TFinger finger;
        finger.SetTimeOut(c.timeOut);
        std::unique_ptr<FullListener> full;
        std::unique_ptr<ScriptedFingerPeer> silent;
        std::function<bool()> waiting;
        if (c.step == Step::Connect) {
            full = std::make_unique<FullListener>();
            PointAt(finger, full->port());
            waiting = [] { return true; };
        } else {
            silent = std::make_unique<ScriptedFingerPeer>(Act::Silent);
            PointAt(finger, silent->port());
            waiting = [&silent] { return RequestArrived(*silent); };
        }
        WhenReady(finger, waiting, [&finger, c] {
            for (int i = 0; i < c.ticks; ++i)
                finger.WatchdogTick();
            if (c.end == End::Cancel)
                finger.Cancel();
        });
        EXPECT_EQ(RunForMessage(finger), c.message);
        EXPECT_FALSE(finger.Busy());
    }
}

TEST(FingerExchange, CancelBeforeAQueryDoesNotStopIt) {
    ScriptedFingerPeer peer(Act::Answer, "ok\r\n");
    ASSERT_TRUE(peer.ok());
    TFinger finger;
    PointAt(finger, peer.port());
    finger.Cancel();
    ASSERT_EQ(RunForMessage(finger), "");
    EXPECT_EQ(finger.Results, QStringList{QStringLiteral("ok")});
}

} // namespace
} // namespace kivra::net
