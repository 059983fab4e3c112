// The dial-up component on the real pppd service, with a stand-in pppd: a shell script that
// records its arguments and the password it reads from the passwordfd descriptor, writes its
// pid file like pppd's linkname, prints pppd's log lines and then ends with a chosen status or
// stays up until SIGTERM.

#include "dialup/pppd.h"
#include "dialup/ras.h"
#include "standin_pppd.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

using namespace kivra::dialup;
using kivra::test::PumpUntil;

namespace {

using kivra::test::Alive;
using kivra::test::ConnectingLines;
using kivra::test::DialUpTest;
using kivra::test::OnTerm;
using kivra::test::ReadAll;
using kivra::test::WaitEnded;
using kivra::test::WaitReaped;

// Records every event of a component by name, in order.
struct EventLog {
    // Event names in the order the component fired them, so a test can compare a whole sequence at
    // once.
    QStringList events;
    // One pair per OnDisconnect: the error code it carried and its text, kept apart from the names
    // so the payload can be checked.
    QList<std::pair<int, QString>> disconnects;

    // Replaces every handler of the component, so a test that needs its own handler for one event
    // must set it after Attach, as the re-entrance test does.
    void Attach(TRAS& ras) {
        // Builds a handler that logs a fixed name; the name is a string literal, so the captured
        // pointer stays valid for the component's whole life.
        auto record = [this](const char* name) {
            return [this, name](QObject*) { events.append(QString::fromLatin1(name)); };
        };
        ras.OnAboutToOpenPort = record("AboutToOpenPort");
        ras.OnPortOpened = record("PortOpened");
        ras.OnAboutToConnDev = record("AboutToConnDev");
        ras.OnDevConnected = record("DevConnected");
        ras.OnAllDevsConnected = record("AllDevsConnected");
        ras.OnAuthenticate = record("Authenticate");
        ras.OnAuthenticated = record("Authenticated");
        ras.OnConnect = record("Connect");
        // Only the disconnect event carries data, so it gets its own handler that logs the name
        // and keeps the code and text.
        ras.OnDisconnect = [this](QObject*, int error, const QString& text) {
            events.append(QStringLiteral("Disconnect"));
            disconnects.append({error, text});
        };
    }
};

// Twenty-four entries, a folder and a fifo in the phonebook: only regular files count, sorted by
// name; the service lists all of them, while the component keeps twenty.
TEST_F(DialUpTest, EntriesAreTheRegularFilesOfThePhonebookSortedAndAtMostTwentyForTheComponent) {
    // Written from entry24 down to entry01, so the sorted result cannot come from creation order;
    // the two-digit padding makes name order match number order.
    for (int i = 24; i >= 1; --i)
        WriteEntry(QStringLiteral("entry%1").arg(i, 2, 10, QLatin1Char('0')));
    // A folder and a fifo must be skipped, so the count stays at regular files only.
    ASSERT_TRUE(QDir(Peers()).mkdir(QStringLiteral("a-folder")));
    ASSERT_EQ(::mkfifo(qPrintable(Peers() + QStringLiteral("/a-fifo")), 0600), 0);

    const auto service = MakeService();
    QStringList all;
    EXPECT_EQ(service->EnumEntries({}, 100, all), RasError::Success);
    // 25 is the twenty-four entries written here plus "isp", which the fixture's phonebook already
    // holds and which sorts last.
    ASSERT_EQ(all.size(), 25);
    EXPECT_EQ(all.first(), QStringLiteral("entry01"));
    EXPECT_EQ(all.last(), QStringLiteral("isp"));

    TRAS ras(nullptr, service.get());
    // Twenty-five entries exceed the component's twenty, so the refresh reports BufferTooSmall yet
    // still keeps the first twenty in sorted order.
    EXPECT_EQ(ras.RefreshEntries(), RasError::BufferTooSmall);
    EXPECT_EQ(ras.Entries(), all.mid(0, 20));

    // Another phonebook: setting it reads its entries; one that is missing lists none.
    const QString other = Path(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    // Opening for writing creates an empty file, which is enough to be an entry; the temporary
    // QFile closes it at the end of the statement.
    QFile(other + QStringLiteral("/work")).open(QIODevice::WriteOnly);
    ras.SetPhoneBookPath(other);
    EXPECT_EQ(ras.LastResult(), RasError::Success);
    EXPECT_EQ(ras.Entries(), QStringList{QStringLiteral("work")});
    // A phonebook folder that does not exist sets PhonebookUnreadable and empties the list instead
    // of keeping the previous phonebook's entries.
    ras.SetPhoneBookPath(Path(QStringLiteral("missing")));
    EXPECT_EQ(ras.LastResult(), RasError::PhonebookUnreadable);
    EXPECT_TRUE(ras.Entries().isEmpty());
}

// A dial that gets through: the events in order, the arguments pppd gets, the password kept
// off its command line and environment, the link listed as established under the dial's
// handle, and HangUp ending the stand-in.
TEST_F(DialUpTest, DialRunsThroughTheStepsToConnectAndKeepsThePasswordOffTheCommandLine) {
    // Status -1 makes the script stay up after its log lines, so the link remains established
    // until it is hung up.
    WriteStandIn(ConnectingLines, -1);
    const auto service = MakeService();
    TRAS ras(nullptr, service.get());
    EventLog log;
    log.Attach(ras);
    // Leading and trailing spaces, both quote kinds, a dollar sign and non-ASCII characters: any
    // shell quoting, trimming or re-encoding on the way to pppd would alter these bytes.
    const QString password = QStringLiteral(" pass wörd ✓ \"$x' ");
    ras.SetEntryName(QStringLiteral("isp"));
    ras.SetUserName(QStringLiteral("jane doe"));
    ras.SetPassword(password);
    ras.SetPhoneNumber(QStringLiteral("555 0100"));

    // Dial hands back a nonzero handle at once, but every step event is queued for the event loop.
    ASSERT_EQ(ras.Dial(), RasError::Success);
    EXPECT_NE(ras.Connection(), 0u);
    // Steps come from the event loop, never from inside Dial.
    EXPECT_TRUE(log.events.isEmpty());
    // PumpUntil runs the event loop until the predicate holds; the steps arrive as pppd prints its
    // log lines.
    ASSERT_TRUE(PumpUntil([&] { return log.events.contains(QStringLiteral("Connect")); }));
    // The log lines of ConnectingLines produce no PortOpened or AboutToConnDev event, so neither
    // may appear in the sequence.
    EXPECT_EQ(log.events, (QStringList{"AboutToOpenPort", "DevConnected", "AllDevsConnected",
                                       "Authenticate", "Authenticated", "Connect"}));
    EXPECT_EQ(ras.DeviceName(), QStringLiteral("ppp0"));
    EXPECT_EQ(ras.DeviceType(), QStringLiteral("ppp"));
    EXPECT_EQ(ras.ConnectionState(), RasState::Connected);

    const pid_t pid = WaitForPidFile();
    ASSERT_TRUE(Alive(pid));
    // The script writes one argument per line to a record file named by its pid.
    const QList<QByteArray> args = ReadAll(Record(QStringLiteral("args.%1").arg(pid))).split('\n');
    const QList<QByteArray> expected = {"call",          "isp",       "nodetach", "linkname",
                                        "isp",           "user",      "jane doe", "plugin",
                                        "passwordfd.so", "passwordfd"};
    // At least one element must follow "passwordfd", since the option takes a value after it.
    ASSERT_GE(args.size(), expected.size() + 1);
    EXPECT_EQ(args.mid(0, expected.size()), expected);
    // The password arrives through the descriptor as its exact UTF-8 bytes, with nothing added or
    // trimmed.
    EXPECT_EQ(ReadAll(Record(QStringLiteral("password.%1").arg(pid))), password.toUtf8());
    EXPECT_EQ(ReadAll(Record(QStringLiteral("telephone.%1").arg(pid))), "555 0100\n");
    // The non-ASCII part of the password is searched for in the process's own /proc files, so it
    // cannot be missed by a partial match on common characters.
    const QByteArray secret = "wörd";
    EXPECT_FALSE(ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(secret));
    EXPECT_FALSE(ReadAll(QStringLiteral("/proc/%1/environ").arg(pid)).contains(secret));

    // The running link is listed as an established connection under the same handle Dial returned,
    // with the entry and device names the log lines gave.
    QList<RasConnection> connections;
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections[0].Handle, ras.Connection());
    EXPECT_EQ(connections[0].EntryName, QStringLiteral("isp"));
    EXPECT_EQ(connections[0].DeviceName, QStringLiteral("ppp0"));
    EXPECT_EQ(connections[0].DeviceType, QStringLiteral("ppp"));

    // Hanging up ends pppd; the handle is gone at once, so the event carries the invalid-handle
    // code and no text.
    EXPECT_EQ(ras.HangUp(), RasError::Success);
    EXPECT_TRUE(WaitEnded(pid));
    EXPECT_EQ(ras.Connection(), 0u);
    ASSERT_EQ(log.disconnects.size(), 1);
    EXPECT_EQ(log.disconnects[0], std::make_pair(RasError::InvalidHandle, QString()));
}

// pppd's "call" reads only its own peers folder: an entry of another phonebook is given as
// its file. No user name and no password: neither option is passed.
TEST_F(DialUpTest, AnEntryOfAnotherPhonebookIsDialedByItsFile) {
    // The entry exists only in another folder; because pppd's "call" reads only its own peers
    // folder, the service must pass "file" with the full path.
    WriteStandIn(ConnectingLines, -1);
    const QString other = Path(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    QFile(other + QStringLiteral("/work")).open(QIODevice::WriteOnly);
    const auto service = MakeService();
    TRAS ras(nullptr, service.get());
    bool connected = false;
    ras.OnConnect = [&](QObject*) { connected = true; };
    ras.SetPhoneBookPath(other);
    ras.SetEntryName(QStringLiteral("work"));
    ASSERT_EQ(ras.Dial(), RasError::Success);
    ASSERT_TRUE(PumpUntil([&] { return connected; }));
    // The pid file is named after the linkname, which is the entry name, so the wait uses "work"
    // here.
    const pid_t pid = WaitForPidFile(QStringLiteral("work"));
    // With no user name or password set, neither "user" nor the passwordfd plugin appears;
    // encodeName gives the path's bytes as the program receives them.
    EXPECT_EQ(ReadAll(Record(QStringLiteral("args.%1").arg(pid))),
              "file\n" + QFile::encodeName(other) + "/work\nnodetach\nlinkname\nwork\n");
    // The script would stay up after the test otherwise, because its status is -1.
    ras.HangUp();
}

// Calls that end by themselves: the process's end is the disconnected step, with the error
// its exit status gives. A failed step fires no event and the call stays held.
TEST_F(DialUpTest, ACallThatEndsReportsTheErrorOfItsExitStatus) {
    // One self-ending call: the log lines the script prints, the status it exits with, the events
    // expected and the error code expected.
    struct Case {
        const char* name;
        QStringList lines;
        int status;
        QStringList events;
        int error; // of the failed step, or of the OnDisconnect of a clean end
    };
    // Authentication starts and then fails, and pppd exits with 19, which the service maps to
    // AuthenticationFailed.
    const QStringList failedAuth = {
        QStringLiteral("Serial connection established."),
        QStringLiteral("Connect: ppp0 <--> /dev/ttyS0"),
        QStringLiteral("PAP authentication failed"),
        QStringLiteral("Connection terminated."),
    };
    // The long-line case prefixes a marker with more bytes than one read keeps; the marker is
    // still recognised after the cut, so DevConnected fires. Exit 2 with the root-privilege
    // message maps to PrivilegedOptionsRefused instead of PppdExit + 2, and a clean exit after
    // Connect gives ConnectionEnded.
    const QList<Case> cases = {
        {"wrong password",
         failedAuth,
         19,
         {"AboutToOpenPort", "DevConnected", "AllDevsConnected", "Authenticate"},
         RasError::AuthenticationFailed},
        {"busy line",
         {QStringLiteral("Connect script failed")},
         8,
         {"AboutToOpenPort"},
         RasError::PppdExit + 8},
        {"a log line longer than the bound, cut without losing a byte",
         {QString(4096, QLatin1Char('x')) + QStringLiteral("Serial connection established.")},
         8,
         {"AboutToOpenPort", "DevConnected"},
         RasError::PppdExit + 8},
        {"a user for whom pppd takes no privileged option",
         {QStringLiteral("pppd: using the linkname option requires root privilege")},
         2,
         {"AboutToOpenPort"},
         RasError::PrivilegedOptionsRefused},
        {"peer ends the link",
         ConnectingLines + QStringList{QStringLiteral("Connection terminated.")},
         0,
         {"AboutToOpenPort", "DevConnected", "AllDevsConnected", "Authenticate", "Authenticated",
          "Connect", "Disconnect"},
         RasError::ConnectionEnded},
    };
    // Each case writes its own script and builds a fresh service and component, so no process or
    // handle carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStandIn(c.lines, c.status);
        const auto service = MakeService();
        TRAS ras(nullptr, service.get());
        EventLog log;
        log.Attach(ras);
        ras.SetEntryName(QStringLiteral("isp"));
        ras.SetUserName(QStringLiteral("jane"));
        ras.SetPassword(QStringLiteral("wrong"));
        ASSERT_EQ(ras.Dial(), RasError::Success);
        RasConnStatus status;
        // The service's status call stops returning Success once it has seen the process end.
        ASSERT_TRUE(PumpUntil([&] {
            return service->GetConnectStatus(ras.Connection(), status) != RasError::Success;
        }));
        // The end is the last step queued: one more turn of the loop delivers it.
        PumpUntil([&] { return ras.ConnectionState() == RasState::Disconnected; });
        EXPECT_EQ(log.events, c.events);
        // A call that ended by itself keeps its handle until HangUp.
        EXPECT_NE(ras.Connection(), 0u);
        const QString text = service->ErrorText(c.error);
        EXPECT_FALSE(text.isEmpty());
        // A clean end is reported through OnDisconnect with the code and text; a failed step fires
        // no event and leaves the code in LastResult.
        if (c.events.contains(QStringLiteral("Disconnect"))) {
            ASSERT_EQ(log.disconnects.size(), 1);
            EXPECT_EQ(log.disconnects[0], std::make_pair(c.error, text));
        } else {
            EXPECT_EQ(ras.LastResult(), c.error);
            EXPECT_EQ(ras.GetErrorText(ras.LastResult()), text);
        }
        // HangUp on an ended but held call still fires exactly one Disconnect and nothing else.
        log.events.clear();
        ras.HangUp();
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Disconnect")});
    }
}

TEST_F(DialUpTest, CancellingADialEndsPppdAndDropsItsPendingSteps) {
    WriteStandIn({QStringLiteral("Serial connection established.")}, -1);
    const auto service = MakeService();
    TRAS ras(nullptr, service.get());
    EventLog log;
    log.Attach(ras);
    ras.SetEntryName(QStringLiteral("isp"));

    // Hung up before its first step is delivered: that step never fires.
    ASSERT_EQ(ras.Dial(), RasError::Success);
    // HangUp runs before the loop has turned once, so the first step is still queued when the call
    // is dropped.
    ras.HangUp();
    // One turn of the loop would deliver any step still queued; only the Disconnect from HangUp
    // may be in the log.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.events, QStringList{QStringLiteral("Disconnect")});

    log.events.clear();
    ASSERT_EQ(ras.Dial(), RasError::Success);
    // Waiting for DevConnected ensures the script has started and written its pid file before the
    // wait below.
    ASSERT_TRUE(PumpUntil([&] { return log.events.contains(QStringLiteral("DevConnected")); }));
    const pid_t pid = WaitForPidFile();
    ASSERT_TRUE(Alive(pid));
    EXPECT_EQ(ras.HangUp(), RasError::Success);
    EXPECT_TRUE(WaitEnded(pid));
    EXPECT_EQ(log.events.last(), QStringLiteral("Disconnect"));

    // HangUp with no call still tells its listener.
    log.events.clear();
    // With no call held, HangUp still returns Success and fires Disconnect, so a listener always
    // hears the end.
    EXPECT_EQ(ras.HangUp(), RasError::Success);
    EXPECT_EQ(log.events, QStringList{QStringLiteral("Disconnect")});
}

// A second Dial while a connected call is held ends the first pppd without firing Disconnect, and
// the new call's events start afresh.
TEST_F(DialUpTest, DialOverAHeldCallHangsTheOldOneUpSilently) {
    WriteStandIn(ConnectingLines, -1);
    const auto service = MakeService();
    TRAS ras(nullptr, service.get());
    EventLog log;
    log.Attach(ras);
    ras.SetEntryName(QStringLiteral("isp"));
    ASSERT_EQ(ras.Dial(), RasError::Success);
    ASSERT_TRUE(PumpUntil([&] { return log.events.contains(QStringLiteral("Connect")); }));
    const pid_t first = WaitForPidFile();
    const RasConn firstCall = ras.Connection();

    log.events.clear();
    ASSERT_EQ(ras.Dial(), RasError::Success);
    // The first process must end although no HangUp was called by the test.
    EXPECT_TRUE(WaitEnded(first));
    EXPECT_NE(ras.Connection(), firstCall);
    ASSERT_TRUE(PumpUntil([&] { return log.events.contains(QStringLiteral("Connect")); }));
    EXPECT_FALSE(log.events.contains(QStringLiteral("Disconnect")));
    // The first event after the redial is the new call's own first step, not a late step of the
    // old call.
    EXPECT_EQ(log.events.first(), QStringLiteral("AboutToOpenPort"));
    ras.HangUp();
}

// The link belongs to the service, not to the component: it outlives the component and is
// found and hung up as an established connection.
TEST_F(DialUpTest, DestroyingTheComponentLeavesTheCallUp) {
    WriteStandIn(ConnectingLines, -1);
    const auto service = MakeService();
    RasConn call = 0;
    {
        TRAS ras(nullptr, service.get());
        bool connected = false;
        ras.OnConnect = [&](QObject*) { connected = true; };
        ras.SetEntryName(QStringLiteral("isp"));
        ASSERT_EQ(ras.Dial(), RasError::Success);
        ASSERT_TRUE(PumpUntil([&] { return connected; }));
        call = ras.Connection();
    }
    // The process survives the destructor, and the service still lists it under the handle the
    // component had.
    const pid_t pid = WaitForPidFile();
    EXPECT_TRUE(Alive(pid));
    QList<RasConnection> connections;
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections[0].Handle, call);
    // The saved handle is enough to hang up through the service alone.
    EXPECT_EQ(service->HangUp(call), RasError::Success);
    EXPECT_TRUE(WaitEnded(pid));
}

// A link dialed before the program started: found by its pid file, hung up by its handle.
TEST_F(DialUpTest, EstablishedConnectionsAreThePidFilesOfLivePppds) {
    // The script is started outside the service and detached, as a link made before the program
    // ran would be; the service can find it only through its pid file.
    WriteStandIn(ConnectingLines, -1);
    QProcess standIn;
    standIn.setProgram(Program());
    standIn.setArguments({"call", "work", "nodetach", "linkname", "work"});
    standIn.setStandardOutputFile(QProcess::nullDevice());
    qint64 started = 0;
    ASSERT_TRUE(standIn.startDetached(&started));
    const pid_t pid = WaitForPidFile(QStringLiteral("work"));
    // The pid read from the pid file must be the one startDetached reported.
    ASSERT_EQ(pid, pid_t(started));

    // A pid file of a pppd that died, and one whose pid now belongs to another program.
    auto writePidFile = [&](const char* entry, qint64 filePid) {
        QFile file(Run() + QStringLiteral("/ppp-%1.pid").arg(QLatin1String(entry)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(filePid) + "\nppp1\n");
    };
    // Running "true" to its end yields the pid of a process that is already gone.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 deadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    writePidFile("stale", deadPid);
    // The test's own pid is alive but belongs to a program other than pppd, so its pid file must
    // not be listed either.
    writePidFile("reused", ::getpid());

    const auto service = MakeService();
    QList<RasConnection> connections;
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    // Only the detached pppd counts; the other two pid files are ignored.
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections[0].EntryName, QStringLiteral("work"));
    EXPECT_EQ(connections[0].DeviceName, QStringLiteral("ppp0"));
    RasConnStatus status;
    EXPECT_EQ(service->GetConnectStatus(connections[0].Handle, status), RasError::Success);
    EXPECT_EQ(status.State, RasState::Connected);
    EXPECT_EQ(status.DeviceName, QStringLiteral("ppp0"));

    EXPECT_EQ(service->HangUp(connections[0].Handle), RasError::Success);
    EXPECT_TRUE(WaitEnded(pid));
    // After the hang-up the handle is no longer valid and the list is empty.
    EXPECT_EQ(service->GetConnectStatus(connections[0].Handle, status), RasError::InvalidHandle);
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    EXPECT_TRUE(connections.isEmpty());
}

// Hanging up returns at once: pppd gets SIGTERM and time to run its scripts, or SIGKILL after
// the bound when it does not end. Meanwhile the call is forgotten for the caller and none of
// its steps arrives; its end is reaped.
TEST_F(DialUpTest, HangUpReturnsAtOnceAndThePppdEndsAndIsReapedAfterwards) {
    // One pppd ends by itself on SIGTERM; the other ignores it and is killed after the shortened
    // bound. cleanedUp says whether the pid file is gone afterwards.
    const struct {
        const char* name;
        OnTerm onTerm;
        int killMs;
        bool cleanedUp;
    } cases[] = {
        {"runs its scripts for a second", OnTerm::EndAfterCleanup, PppdDialUpService::HangUpKillMs,
         true},
        {"ignores SIGTERM: killed after the bound", OnTerm::Ignore, 200, false},
    };
    const QString pidFile = Run() + QStringLiteral("/ppp-isp.pid");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStandIn(ConnectingLines, -1, c.onTerm);
        const auto service = MakeService();
        // The bound is set before the dial, so the hang-up below uses it.
        service->SetHangUpKillMs(c.killMs);
        QList<int> states;
        DialParams params;
        params.EntryName = QStringLiteral("isp");
        RasConn call = 0;
        // The service is dialed directly, with a notifier lambda that records each state, to watch
        // what arrives after the hang-up.
        ASSERT_EQ(
            service->Dial(
                {}, params, nullptr, [&](RasConn, int state, int) { states.append(state); }, call),
            RasError::Success);
        ASSERT_TRUE(PumpUntil([&] { return states.contains(RasState::Connected); }));
        const pid_t pid = WaitForPidFile();

        // HangUp returns before the process ends: the process and its pid file are still there
        // right after the call.
        ASSERT_EQ(service->HangUp(call), RasError::Success);
        EXPECT_TRUE(Alive(pid));
        EXPECT_TRUE(QFile::exists(pidFile));
        QList<RasConnection> connections;
        EXPECT_EQ(service->EnumConnections(100, connections), RasError::Success);
        EXPECT_TRUE(connections.isEmpty());
        // Preset to Connected so the check shows the status call writes Disconnected even while it
        // returns InvalidHandle.
        RasConnStatus status;
        status.State = RasState::Connected;
        EXPECT_EQ(service->GetConnectStatus(call, status), RasError::InvalidHandle);
        EXPECT_EQ(status.State, RasState::Disconnected);
        // A second hang-up of the same handle fails, because the handle was dropped at the first
        // one.
        EXPECT_EQ(service->HangUp(call), RasError::InvalidHandle);

        states.clear();
        // WaitReaped waits until the ended process has been collected.
        EXPECT_TRUE(WaitReaped(pid));
        // One turn of the loop after the end: no state for the dropped call may arrive.
        QCoreApplication::processEvents();
        EXPECT_TRUE(states.isEmpty());
        // Only an end after SIGTERM lets the script remove its pid file; after SIGKILL it stays
        // behind.
        EXPECT_EQ(QFile::exists(pidFile), !c.cleanedUp);
        // The leftover pid file would otherwise be taken as a link by the next case.
        QFile::remove(pidFile);
    }
}

// A link found by its pid file is held through its process, not its pid: once that pppd has
// ended, a new pppd given the same pid is neither taken for it nor signalled by its hang-up.
TEST_F(DialUpTest, ALinkFoundByItsPidFileIsNeverTakenForAProcessThatReusesItsPid) {
    // The link is found by its pid file, then its process dies and a new pppd gets the same pid;
    // the handle must still mean the old process.
    WriteStandIn(ConnectingLines, -1);
    const QStringList arguments = {"call", "work", "nodetach", "linkname", "work"};
    QProcess firstPppd;
    firstPppd.setStandardOutputFile(QProcess::nullDevice());
    // Started as a child of the test, not of the service, so the service knows it only through its
    // pid file.
    firstPppd.start(Program(), arguments);
    ASSERT_TRUE(firstPppd.waitForStarted());
    const pid_t pid = WaitForPidFile(QStringLiteral("work"));
    ASSERT_EQ(pid, pid_t(firstPppd.processId()));
    const auto service = MakeService();
    QList<RasConnection> connections;
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    ASSERT_EQ(connections.size(), 1);
    // The handle is taken while the first process is alive.
    const RasConn link = connections[0].Handle;

    // That pppd dies without removing its pid file, and another pppd gets its pid.
    firstPppd.kill();
    ASSERT_TRUE(firstPppd.waitForFinished());
    // With the old record removed, its reappearance shows that the second process has started
    // under the same pid.
    ASSERT_TRUE(QFile::remove(Record(QStringLiteral("args.%1").arg(pid))));
    QProcess secondPppd;
    secondPppd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper is given the pid first, then the program and its arguments, and starts the
    // program under that pid.
    secondPppd.start(QStringLiteral(KIVRA_SPAWN_AT_PID),
                     QStringList({QString::number(pid), Program()}) + arguments);
    // The guard kills the pid whatever the outcome of the checks below, so no process outlives the
    // test.
    const auto stopSecond = qScopeGuard([&] {
        ::kill(pid, SIGKILL);
        secondPppd.waitForFinished();
    });
    // Waits until the new record appears or the helper ends, whichever comes first.
    ASSERT_TRUE(PumpUntil([&] {
        return QFile::exists(Record(QStringLiteral("args.%1").arg(pid))) ||
               secondPppd.state() == QProcess::NotRunning;
    }));
    // Exit code 125 from the helper means the pid could not be chosen here, so the test is skipped
    // instead of failing.
    if (secondPppd.state() == QProcess::NotRunning && secondPppd.exitCode() == 125)
        GTEST_SKIP() << "cannot choose a process's pid here";
    ASSERT_TRUE(QFile::exists(Record(QStringLiteral("args.%1").arg(pid))));

    RasConnStatus status;
    status.State = RasState::Connected;
    // The old link reports ConnectionEnded and sets the state to Disconnected; the new process is
    // not taken for it.
    EXPECT_EQ(service->GetConnectStatus(link, status), RasError::ConnectionEnded);
    EXPECT_EQ(status.State, RasState::Disconnected);
    // Its hang-up succeeds, yet the new process under that pid receives no signal and stays alive.
    EXPECT_EQ(service->HangUp(link), RasError::Success);
    EXPECT_TRUE(Alive(pid));
    // The new pppd is a link of its own.
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    ASSERT_EQ(connections.size(), 1);
    EXPECT_NE(connections[0].Handle, link);
}

// Re-entrance: HangUp inside a step event, and Dial inside the OnDisconnect it fires. The first
// pppd ends, none of its later steps is delivered, and the new call runs through.
TEST_F(DialUpTest, HangUpInsideAStepEventAndDialInsideItsOnDisconnect) {
    WriteStandIn(ConnectingLines, -1);
    const auto service = MakeService();
    TRAS ras(nullptr, service.get());
    EventLog log;
    log.Attach(ras);
    pid_t first = 0;
    // Replaces the handler Attach set, so it logs the name itself; on the first call it records
    // the pid and hangs up from inside the event.
    ras.OnAuthenticate = [&](QObject*) {
        log.events.append(QStringLiteral("Authenticate"));
        // first is nonzero from the second call on, so only the first call is hung up here.
        if (first != 0)
            return;
        // The pid is read while the first call is running; a missing file reads as 0, which the
        // check below rejects.
        first = ReadAll(Run() + QStringLiteral("/ppp-isp.pid")).split('\n').value(0).toInt();
        ras.HangUp();
    };
    bool redialed = false;
    // std::exchange makes only the first Disconnect redial, so the Disconnect of the final HangUp
    // below does not start another call.
    ras.OnDisconnect = [&](QObject*, int, const QString&) {
        log.events.append(QStringLiteral("Disconnect"));
        if (!std::exchange(redialed, true)) {
            EXPECT_EQ(ras.Dial(), RasError::Success);
        }
    };
    ras.SetEntryName(QStringLiteral("isp"));
    ASSERT_EQ(ras.Dial(), RasError::Success);
    ASSERT_TRUE(PumpUntil([&] { return log.events.contains(QStringLiteral("Connect")); }));
    // The first call stops after Authenticate; its later steps, Authenticated and Connect, must
    // not appear before the second call's own sequence.
    EXPECT_EQ(log.events,
              (QStringList{"AboutToOpenPort", "DevConnected", "AllDevsConnected", "Authenticate",
                           "Disconnect", "AboutToOpenPort", "DevConnected", "AllDevsConnected",
                           "Authenticate", "Authenticated", "Connect"}));
    ASSERT_GT(first, 0);
    EXPECT_TRUE(WaitReaped(first));

    // The second call rewrites the same pid file, now with a new pid.
    const pid_t second = WaitForPidFile();
    EXPECT_NE(second, first);
    EXPECT_TRUE(Alive(second));
    QList<RasConnection> connections;
    ASSERT_EQ(service->EnumConnections(100, connections), RasError::Success);
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections[0].Handle, ras.Connection());
    ras.HangUp();
    EXPECT_TRUE(WaitEnded(second));
}

TEST_F(DialUpTest, ADialThatCannotStartReturnsItsErrorAndFiresNothing) {
    WriteStandIn(ConnectingLines, -1);
    // Created without execute permission, so it exists but cannot be run.
    QFile notExecutable(Path(QStringLiteral("plain")));
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    struct Case {
        const char* name;
        QString program;
        QString entry;
        int result;
    };
    // "../pppd" leads out of the phonebook folder and is refused as EntryInvalid, like an empty
    // entry, while a name that stays inside but has no file gives EntryNotFound.
    const QList<Case> cases = {
        {"missing program", Path(QStringLiteral("no-pppd")), "isp", RasError::ProgramMissing},
        {"program not executable", notExecutable.fileName(), "isp", RasError::ProgramMissing},
        {"program a folder", Peers(), "isp", RasError::ProgramMissing},
        {"missing entry", Program(), "nowhere", RasError::EntryNotFound},
        {"entry outside the phonebook", Program(), "../pppd", RasError::EntryInvalid},
        {"no entry", Program(), "", RasError::EntryInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is built with the case's program path instead of the script.
        const auto service = MakeService(c.program);
        TRAS ras(nullptr, service.get());
        EventLog log;
        log.Attach(ras);
        ras.SetEntryName(c.entry);
        EXPECT_EQ(ras.Dial(), c.result);
        EXPECT_EQ(ras.LastResult(), c.result);
        // A dial that cannot start leaves no handle, and even one turn of the loop delivers no
        // event.
        EXPECT_EQ(ras.Connection(), 0u);
        EXPECT_FALSE(service->ErrorText(c.result).isEmpty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.events.isEmpty());
    }
}

TEST(PppdExitStatus, MapsToTheErrorCodesWhoseTextsFitTheStatusLine) {
    // The program path is never run; the service is used only for its error texts.
    const PppdDialUpService service(QStringLiteral("/nonexistent"));
    struct Case {
        int waitStatus;
        int error;
    };
    // W_EXITCODE takes the exit code and then the signal. SIGTERM counts as Success because
    // hanging up sends it, and both unlisted codes and other signals map to EndedUnexpectedly.
    const Case cases[] = {
        {W_EXITCODE(0, 0), RasError::Success},
        {W_EXITCODE(5, 0), RasError::Success},
        {W_EXITCODE(8, 0), RasError::PppdExit + 8},
        {W_EXITCODE(16, 0), RasError::PppdExit + 16},
        {W_EXITCODE(19, 0), RasError::AuthenticationFailed},
        {W_EXITCODE(20, 0), RasError::PppdExit + 20}, // traffic limit
        {W_EXITCODE(21, 0), RasError::PppdExit + 21}, // CNID authentication
        {W_EXITCODE(42, 0), RasError::EndedUnexpectedly},
        {W_EXITCODE(0, SIGTERM), RasError::Success},
        {W_EXITCODE(0, SIGKILL), RasError::EndedUnexpectedly},
        {W_EXITCODE(0, SIGSEGV), RasError::EndedUnexpectedly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PppdDialUpService::ErrorFromWaitStatus(c.waitStatus), c.error) << c.waitStatus;
        if (c.error != RasError::Success) {
            EXPECT_FALSE(service.ErrorText(c.error).isEmpty()) << c.error;
            // Each text must fit the status line, at most 100 characters, and every specific code
            // must read differently from the generic EndedUnexpectedly text.
            EXPECT_LE(service.ErrorText(c.error).size(), 100) << c.error;
            if (c.error != RasError::EndedUnexpectedly) {
                EXPECT_NE(service.ErrorText(c.error),
                          service.ErrorText(RasError::EndedUnexpectedly));
            }
        }
    }
    // A code the service does not know has an empty text.
    EXPECT_TRUE(service.ErrorText(12345).isEmpty());
}

// Debian's pppd is executable by the group dip only: a user outside it must learn that, not
// that pppd is missing. Only a non-root user meets the refusal, so the errno is handed in.
TEST(PppdExecFailure, APppdOthersMayRunSendsTheUserToTheGroupDip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString groupOnly = dir.filePath(QStringLiteral("pppd"));
    const QString plain = dir.filePath(QStringLiteral("plain"));
    for (const QString& path : {groupOnly, plain}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Owner and group may execute but others may not, so a refusal for this file points to the
    // group and not to a missing program.
    ASSERT_TRUE(QFile::setPermissions(groupOnly, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadGroup |
                                                     QFile::ExeGroup));
    struct Case {
        int execErrno;
        QString program;
        int error;
    };
    // Only EACCES on a file that others may not run but the group may gives NotInDialGroup; a file
    // with no execute bits, a folder, or ENOENT gives ProgramMissing, and any other errno gives
    // StartFailed.
    const Case cases[] = {
        {EACCES, groupOnly, RasError::NotInDialGroup},
        {EACCES, plain, RasError::ProgramMissing},
        {EACCES, dir.path(), RasError::ProgramMissing},
        {ENOENT, dir.filePath(QStringLiteral("none")), RasError::ProgramMissing},
        {E2BIG, groupOnly, RasError::StartFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PppdDialUpService::ErrorFromExecFailure(c.execErrno, c.program), c.error)
            << c.execErrno << " " << c.program.toStdString();
    }
    const PppdDialUpService service(QStringLiteral("/nonexistent"));
    const QString text = service.ErrorText(RasError::NotInDialGroup);
    EXPECT_TRUE(text.contains(QStringLiteral("group dip"))) << text.toStdString();
    EXPECT_LE(text.size(), 100);
}

// GetErrorText reads the text only while a call is held, and names codes without one.
TEST_F(DialUpTest, ErrorTextsNeedAHeldCallAndFallBackToStatusUnknown) {
    // No log lines and status -1: the script stays up, so a call is held while the texts are read.
    WriteStandIn({}, -1);
    const auto service = MakeService();
    TRAS ras(nullptr, service.get());
    // Without a held call the component returns an empty text even for a known code.
    EXPECT_EQ(ras.GetErrorText(RasError::AuthenticationFailed), QString());
    ras.SetEntryName(QStringLiteral("isp"));
    ASSERT_EQ(ras.Dial(), RasError::Success);
    EXPECT_EQ(ras.GetErrorText(RasError::AuthenticationFailed),
              service->ErrorText(RasError::AuthenticationFailed));
    // Through the component, a code the service has no text for becomes "Status Unknown" instead
    // of the service's empty text.
    EXPECT_EQ(ras.GetErrorText(12345), QStringLiteral("Status Unknown"));
    ras.HangUp();
}

// The component's limits on what it hands over, through a recording service.
TEST(TRASLimits, EachParameterIsCutToItsLimitAndRedialAttemptsDefaultsToOne) {
    // A service that only records the parameters it is given and returns success, so the
    // component's own cutting can be seen.
    struct Recorder : DialUpService {
        DialParams params;
        int EnumEntries(const QString&, int, QStringList&) override { return 0; }
        int Dial(const QString&, const DialParams& p, QObject*, DialNotifier,
                 RasConn& call) override {
            params = p;
            // Any nonzero handle makes the dial count as held.
            call = 1;
            return 0;
        }
        int HangUp(RasConn) override { return 0; }
        int GetConnectStatus(RasConn, RasConnStatus&) override { return 0; }
        int EnumConnections(int, QList<RasConnection>&) override { return 0; }
        QString ErrorText(int) const override { return {}; }
    } recorder;
    TRAS ras(nullptr, &recorder);
    // The component's default is one attempt; the manager is seen setting five.
    EXPECT_EQ(ras.RedialAttempts(), 1);
    // 300 characters exceed every limit checked below, so each field shows its own cut.
    const QString longText(300, QLatin1Char('x'));
    ras.SetEntryName(longText);
    ras.SetPhoneNumber(longText);
    ras.SetCallbackNumber(longText);
    ras.SetUserName(longText);
    ras.SetPassword(longText);
    ras.SetDomain(longText);
    ASSERT_EQ(ras.Dial(), 0);
    // Entry, user name and password are cut to 256 characters, both numbers to 128, and the domain
    // to 15.
    EXPECT_EQ(recorder.params.EntryName.size(), 256);
    EXPECT_EQ(recorder.params.PhoneNumber.size(), 128);
    EXPECT_EQ(recorder.params.CallbackNumber.size(), 128);
    EXPECT_EQ(recorder.params.UserName.size(), 256);
    EXPECT_EQ(recorder.params.Password.size(), 256);
    EXPECT_EQ(recorder.params.Domain.size(), 15);
}

} // namespace
