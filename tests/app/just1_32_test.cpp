// One copy per user: the lock and the local socket, with later starts played by a second
// guard on another thread (it blocks as a later start does while the first copy's event loop
// answers).

#include "app/just1_32.h"
#include "support/recording_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivra::app {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0700), 0);
    }

    // Keeps the event loop of this (the first copy's) thread turning until `work` is done.
    template <typename T> T Pump(std::future<T>& work) {
        while (work.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return work.get();
    }

    // A later start of the program in the same folder, run to its end.
    bool LaterStart(int timeoutMs = 5000) {
        auto later = std::async(std::launch::async, [this, timeoutMs] {
            TPreviousInstance previous(m_name, m_dir.path());
            EXPECT_TRUE(previous.PreviousInstanceFound);
            TJustOne32 guard(previous, m_services);
            return guard.ActivatePrevious(timeoutMs);
        });
        return Pump(later);
    }

    QTemporaryDir m_dir;
    test::RecordingUiServices m_services;
    const QString m_name = QStringLiteral("kivra-test-") + QString::number(::getpid());
};

TEST_F(SingleInstanceTest, TheFirstStartHoldsTheLockUntilItEnds) {
    {
        TPreviousInstance first(m_name, m_dir.path());
        EXPECT_FALSE(first.PreviousInstanceFound);
        EXPECT_TRUE(first.Held());

        TPreviousInstance second(m_name, m_dir.path());
        EXPECT_TRUE(second.PreviousInstanceFound);
        EXPECT_FALSE(second.Held());

        // Another program name, or another user's folder, is another domain.
        TPreviousInstance other(m_name + QStringLiteral("x"), m_dir.path());
        EXPECT_FALSE(other.PreviousInstanceFound);
    }
    TPreviousInstance next(m_name, m_dir.path());
    EXPECT_FALSE(next.PreviousInstanceFound) << "the lock goes with the copy that held it";
}

TEST_F(SingleInstanceTest, ALaterStartBringsTheFirstForward) {
    TPreviousInstance first(m_name, m_dir.path());
    TJustOne32 guard(first, m_services);
    int requests = 0;
    guard.OnShowRequest = [&] { ++requests; };
    ASSERT_TRUE(guard.Listen());

    EXPECT_TRUE(LaterStart());
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(LaterStart());
    EXPECT_EQ(requests, 2);
}

// The local socket's handlers once ran bare: an error in bringing the window forward crossed
// the event loop.
TEST_F(SingleInstanceTest, AFailingShowRequestShowsTheErrorAndLaterStartsAreStillAnswered) {
    TPreviousInstance first(m_name, m_dir.path());
    TJustOne32 guard(first, m_services);
    int requests = 0;
    guard.OnShowRequest = [&] {
        if (++requests == 1)
            throw std::runtime_error("Cannot show the window");
    };
    ASSERT_TRUE(guard.Listen());

    LaterStart(500); // unanswered: the request failed
    EXPECT_EQ(m_services.MessageTexts(), QStringList{QStringLiteral("Cannot show the window.")});
    EXPECT_TRUE(LaterStart());
    EXPECT_EQ(requests, 2);
}

TEST_F(SingleInstanceTest, ASocketFileLeftByACrashDoesNotStopTheNextCopyAnswering) {
    TPreviousInstance first(m_name, m_dir.path());
    // What a killed copy leaves: a socket file nobody listens on.
    const QByteArray path = QFile::encodeName(first.ServerPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(first.ServerPath()));

    TJustOne32 guard(first, m_services);
    int requests = 0;
    guard.OnShowRequest = [&] { ++requests; };
    ASSERT_TRUE(guard.Listen());
    EXPECT_TRUE(LaterStart());
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, ALaterStartThatFindsNoAnswerStillEnds) {
    TPreviousInstance first(m_name, m_dir.path());
    // The first copy holds the lock but answers nobody: the later start gives up after its
    // bound and reports that nothing came forward.
    EXPECT_FALSE(LaterStart(300));
}

TEST_F(SingleInstanceTest, OnlyTheLockHolderAnswersOrClearsTheSocket) {
    TPreviousInstance first(m_name, m_dir.path());
    TJustOne32 firstGuard(first, m_services);
    ASSERT_TRUE(firstGuard.Listen());

    TPreviousInstance second(m_name, m_dir.path());
    TJustOne32 secondGuard(second, m_services);
    EXPECT_FALSE(secondGuard.Listen());
    EXPECT_TRUE(firstGuard.Listening()) << "the later start must not take the socket away";
    EXPECT_TRUE(QFile::exists(first.ServerPath()));
}

TEST_F(SingleInstanceTest, StrangersOnTheSocketNeverBringTheWindowForward) {
    TPreviousInstance first(m_name, m_dir.path());
    TJustOne32 guard(first, m_services);
    int requests = 0;
    guard.OnShowRequest = [&] { ++requests; };
    ASSERT_TRUE(guard.Listen());

    struct Case {
        const char* what;
        QList<QByteArray> writes;
        int shows;
    };
    const Case cases[] = {
        {"the request in pieces", {"sh", "ow\n"}, 1},
        {"another word", {"hello\n"}, 0},
        {"a wrong first byte", {"x"}, 0},
        {"a long stream", {QByteArray(100000, 's')}, 0},
        {"the request without its line end", {"show"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        requests = 0;
        auto stranger = std::async(std::launch::async, [&] {
            QLocalSocket socket;
            socket.connectToServer(first.ServerPath());
            if (!socket.waitForConnected(5000))
                return QByteArray("no connection");
            for (const QByteArray& piece : c.writes) {
                socket.write(piece);
                socket.waitForBytesWritten(5000);
                QThread::msleep(20);
            }
            // Waits for the answer or the hang-up; a silent peer is dropped by the first copy
            // after a while, which ends this wait too.
            QByteArray answer;
            while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(8000))
                answer += socket.readAll();
            return answer + socket.readAll();
        });
        const QByteArray answer = Pump(stranger);
        EXPECT_EQ(requests, c.shows);
        EXPECT_EQ(answer, c.shows ? QByteArray(TJustOne32::kShownAnswer) : QByteArray());
    }
}

TEST_F(SingleInstanceTest, TheSocketIsPrivateToItsUser) {
    TPreviousInstance first(m_name, m_dir.path());
    TJustOne32 guard(first, m_services);
    ASSERT_TRUE(guard.Listen());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.ServerPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can try the socket as another user";
    // Another user (nobody) tries to connect; the socket path must refuse them.
    const QByteArray path = QFile::encodeName(first.ServerPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const bool refused =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
            errno == EACCES;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody; 1: nobody got through";
}

TEST_F(SingleInstanceTest, NoPrivateFolderMeansEveryStartRuns) {
    TPreviousInstance first(m_name, QString());
    TPreviousInstance second(m_name, QString());
    EXPECT_FALSE(first.PreviousInstanceFound);
    EXPECT_FALSE(second.PreviousInstanceFound);
    TJustOne32 guard(second, m_services);
    EXPECT_FALSE(guard.Listen());
    EXPECT_FALSE(guard.ActivatePrevious(100));
}

TEST(SingleInstanceNameTest, NamedForTheProgramAndTheUser) {
    const QString name = TPreviousInstance::DefaultName();
    EXPECT_TRUE(name.endsWith(QLatin1Char('-') + QString::number(::getuid())))
        << name.toStdString();
    // The test program is "app_tests": cut at nothing, letters after the first in lower case.
    EXPECT_TRUE(name.startsWith(QStringLiteral("app_tests-"))) << name.toStdString();

    const QString folder = TPreviousInstance::DefaultFolder();
    if (!folder.isEmpty()) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

} // namespace
} // namespace kivra::app
