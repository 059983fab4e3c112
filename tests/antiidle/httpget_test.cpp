// The Anti-Idle HTTP method and the server-list update, driven through the real window against
// real HTTP peers on the loopback: Debian's Python HTTP server, a silent port, a refusing port
// and a port that records the request as a proxy would receive it.

#include "antiidle/transferrate.h"
#include "antiidle_fixture.h"
#include "net/httpcli.h"
#include "net/winsock.h"
#include "support/event_loop.h"
#include "support/file_contents.h"
#include "support/http_peers.h"
#include "support/loopback_peer.h"

#include <QBuffer>
#include <QDir>
#include <QListWidget>
#include <QRegularExpression>
#include <chrono>
#include <climits>
#include <thread>

namespace kivra::antiidle {
namespace {

using test::ListeningPort;
using test::PumpUntil;
using test::PythonHttpServer;

using test::ReadFileContents;
using test::WriteFileContents;

// ---- The rate ------------------------------------------------------------------------------

TEST(TransferRateTest, RateTextValueAndGraphSample) {
    // 10240 bytes in 2000 ms: 5 KB/s, the value 945, the graph sample 945 / 40.
    const double rate = TransferRate(10240, 2000);
    EXPECT_EQ(FormatRate(rate), QStringLiteral("5"));
    EXPECT_EQ(RateValue(rate), 945);
    EXPECT_EQ(RateValue(rate) / 40, 23);

    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {1234.5, "1.23E+003"},  {12, "12"},        {0.5, "0.5"},
        {2.5, "2.5"},           {999.6, "1E+003"}, {99.96, "100"},
        {0.0012345, "0.00123"}, {0, "0"},          {1.5e-6, "1.5E-006"},
        {123456, "1.23E+005"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRate(c.rate), QString::fromLatin1(c.text)) << c.rate;

    // A transfer within the clock's first millisecond has a finite rate, and a rate beyond the
    // counters is held at their largest value.
    EXPECT_EQ(TransferRate(1024, 0), TransferRate(1024, 1));
    EXPECT_EQ(RateValue(1e300), INT_MAX);
}

// ---- The method in a session ---------------------------------------------------------------

class HttpGetTest : public AntiIdleTest {
protected:
    // A session of the HTTP method cycling through the server list: its first cycle fetches at
    // once, with no ping before it.
    ReportingForm& StartCycling(const QStringList& servers) {
        WriteServers(servers.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        ReportingForm& form = Start();
        Options(Method::HttpGets, QStringLiteral("1"), QString(), {Option::CycleServerList});
        return form;
    }

    bool HistoryHas(const QString& line) const {
        return History().contains(QStringLiteral("\u2022 ") + line);
    }
};

TEST_F(HttpGetTest, GetsAlternateClientsAndScratchFilesAndReportTheRealRate) {
    QTemporaryDir site;
    // Over a megabyte, in bytes of every value.
    QByteArray page(1536 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < page.size(); ++i)
        page[i] = static_cast<char>((i * 7919) >> 3);
    WriteFileContents(site.filePath(QStringLiteral("index.html")), page);
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.ok());
    const QString host = server.hostAndPort();
    ReportingForm& form = StartCycling({host});
    // A longer document of an earlier run must not survive behind the new one.
    WriteFileContents(File("temp2.dat"), QByteArray(30000, 'x'));

    Click();
    ASSERT_TRUE(PumpUntil([&] { return Engine().HttpSuccessCount() == 1; }));

    EXPECT_EQ(ReadFileContents(File("temp2.dat")), page);
    EXPECT_TRUE(HistoryHas(QStringLiteral("Connecting to ") + host));
    static const QRegularExpression receivedLine(
        QStringLiteral("^\u2022 Received %1 bytes from (.*) in (\\d+)ms$").arg(page.size()));
    QRegularExpressionMatch received;
    for (const QString& line : History())
        if (const auto match = receivedLine.match(line); match.hasMatch())
            received = match;
    ASSERT_TRUE(received.hasMatch()) << History().join(u'\n').toStdString();
    EXPECT_EQ(received.captured(1), host);
    const int ms = received.captured(2).toInt();
    const double rate = TransferRate(page.size(), ms);
    EXPECT_EQ(form.Status(),
              QStringLiteral("Status: Retrieved file. (") + FormatRate(rate) + " Kb/sec)");
    EXPECT_EQ(form.successRows, QList<int>{1});
    EXPECT_EQ(form.successValues, QList<int>{RateValue(rate)});
    EXPECT_FALSE(form.PingLight->isVisible());

    // After a success the other client fetches, into the other file.
    Engine().Timer3Timer();
    EXPECT_NE(Engine().HttpCli1().State(), net::httpReady);
    ASSERT_TRUE(PumpUntil([&] { return Engine().HttpSuccessCount() == 2; }));
    EXPECT_EQ(ReadFileContents(File("temp.dat")), page);
    EXPECT_EQ(form.successRows, (QList<int>{1, 1}));
}

TEST_F(HttpGetTest, ASilentServerFailsByTheTimeOutAndTheSameClientIsUsedAgain) {
    ListeningPort silent;
    ASSERT_TRUE(silent.ok());
    const QString host = silent.hostAndPort();
    ReportingForm& form = StartCycling({host});
    Engine().HttpCli2().SetTimeoutMs(300);

    Click();
    ASSERT_NE(Engine().HttpCli2().State(), net::httpReady);
    // A cycle that finds its client still busy is skipped without a word.
    const int historyBefore = form.HistoryLineCount();
    Engine().Timer3Timer();
    EXPECT_EQ(form.Status(), QStringLiteral("Status: Contacting ") + host + "...");
    EXPECT_EQ(form.HistoryLineCount(), historyBefore);

    ASSERT_TRUE(PumpUntil([&] { return !form.failureRows.isEmpty(); }));
    const QString reason = Engine().HttpCli2().ReasonPhrase();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(HistoryHas(QStringLiteral("Transfer from ") + host + " failed. " + reason))
        << History().join(u'\n').toStdString();
    EXPECT_EQ(form.Status(),
              QStringLiteral("Status: Transfer from ") + host + " failed. " + reason);
    EXPECT_EQ(form.failureRows, QList<int>{1});
    EXPECT_EQ(Engine().HttpSuccessCount(), 0);

    Engine().Timer3Timer();
    EXPECT_NE(Engine().HttpCli2().State(), net::httpReady);
    EXPECT_EQ(Engine().HttpCli1().State(), net::httpReady);
}

// A refused connection, an unknown host and an error status fetch nothing: each is a failure.
TEST_F(HttpGetTest, AGetThatFetchedNothingIsAFailure) {
    ListeningPort notFound;
    ASSERT_TRUE(notFound.ok());
    test::RefusingPort refusing;
    const QStringList servers = {QStringLiteral("127.0.0.1:") + refusing.port(), kUnresolvable,
                                 notFound.hostAndPort()};
    ReportingForm& form = StartCycling(servers);

    Click();
    for (int cycle = 0; cycle < servers.size(); ++cycle) {
        SCOPED_TRACE(servers.at(cycle).toStdString());
        if (cycle > 0)
            Engine().Timer3Timer();
        if (servers.at(cycle) == notFound.hostAndPort()) {
            ASSERT_FALSE(notFound.Request().isEmpty());
            notFound.Answer("HTTP/1.0 404 Not Found\r\n\r\n");
        }
        ASSERT_TRUE(PumpUntil([&] { return form.failureRows.size() == cycle + 1; }));
        const QString reason = Engine().HttpCli2().ReasonPhrase();
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(form.Status(), QStringLiteral("Status: Transfer from ") + servers.at(cycle) +
                                     " failed. " + reason);
    }
    EXPECT_EQ(form.failureRows, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(form.successRows.isEmpty());
    EXPECT_EQ(Engine().HttpSuccessCount(), 0);
}

// The milliseconds reported are the transfer's real time, even when the main thread was busy
// meanwhile and no tick of a timer could run; the value they give reaches the graph.
TEST_F(HttpGetTest, TheTransferTimeIsTheRealOneAndItsValueReachesTheGraph) {
    ListeningPort server;
    ASSERT_TRUE(server.ok());
    ReportingForm& form = StartCycling({server.hostAndPort()});
    Click();
    ASSERT_FALSE(server.Request().isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    server.Answer("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(10240, 'k'));
    ASSERT_TRUE(PumpUntil([&] { return Engine().HttpSuccessCount() == 1; }));

    static const QRegularExpression inMs(
        QStringLiteral("^Status: Received 10240 bytes .* in (\\d+)ms$"));
    QRegularExpressionMatch match;
    for (const QString& line : History())
        if (const auto m = inMs.match(QStringLiteral("Status: ") + line.mid(2)); m.hasMatch())
            match = m;
    ASSERT_TRUE(match.hasMatch()) << History().join(u'\n').toStdString();
    const int ms = match.captured(1).toInt();
    EXPECT_GE(ms, 2000);
    const int value = RateValue(TransferRate(10240, ms));
    EXPECT_EQ(form.successValues, QList<int>{value});
    EXPECT_EQ(form.Graph().GraphSamples().at(0), value / 40);
}

// The proxy boxes reach the clients at the session's start, and "Enable Proxy" lets cycles run
// with no dial-up connection.
TEST_F(HttpGetTest, ProxyBoxesCarryTheSessionsGets) {
    ListeningPort proxy;
    ASSERT_TRUE(proxy.ok());
    ReportingForm& form = StartCycling({QStringLiteral("server1")});
    m_dialUp.connected = false;
    form.cb_PxyEnable->setChecked(true);
    form.edt_PxyServer->setText(QStringLiteral("127.0.0.1"));
    form.edt_PxyPort->setText(QString::number(proxy.port()));
    form.edt_PxyUser->setText(QStringLiteral("u"));
    form.edt_PxyPass->setText(QStringLiteral("p"));

    Click();
    EXPECT_EQ(proxy.Request(), QByteArray("GET http://server1 HTTP/1.0\r\n"
                                          "Host: server1\r\n"
                                          "Pragma: no-cache\r\n"
                                          "Proxy-Authorization: Basic dTpw\r\n"
                                          "\r\n"));
    proxy.Answer("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello");
    ASSERT_TRUE(PumpUntil([&] { return Engine().HttpSuccessCount() == 1; }));
    EXPECT_EQ(ReadFileContents(File("temp2.dat")), QByteArray("hello"));
}

// ---- Update List -------------------------------------------------------------------------

class UpdateListTest : public HttpGetTest {
protected:
    const QByteArray m_oldList = "old1\r\nold2\r\nold3\r\n";

    void SetUp() override {
        HttpGetTest::SetUp();
        WriteServers(m_oldList);
        Start();
    }

    void Update(const QString& server) {
        m_form->SetUpdateServer(server);
        m_form->btn_SrvUpdateClick();
        // The request's completion reaches Anti-Idle after Get has returned.
        ASSERT_TRUE(PumpUntil([&] { return !Engine().ServerUpdatePending(); }));
    }

    QStringList Listed() const {
        QStringList hosts;
        for (int i = 0; i < m_form->ListBox1->count(); ++i)
            hosts.append(m_form->ListBox1->item(i)->text());
        return hosts;
    }

    // The program folder holds no file the update left behind.
    QStringList Leftovers() const {
        return QDir(m_dir.path())
            .entryList(QDir::Files)
            .filter(QRegularExpression(QStringLiteral("^(?!clspin\\.avi$|Servers\\.dat$)")));
    }
};

TEST_F(UpdateListTest, ASuccessfulUpdateReplacesTheListAndCountsNoAntiIdleGet) {
    QTemporaryDir site;
    WriteFileContents(site.filePath(QStringLiteral("servers20.dat")), "a\r\nb\r\n");
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.ok());

    Update(server.hostAndPort());

    EXPECT_EQ(ReadFileContents(File("Servers.dat")), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(m_form->Status(), QStringLiteral("Status: Received 6 bytes."));
    EXPECT_EQ(Listed(), (QStringList{"a", "b"}));
    EXPECT_EQ(Engine().HttpSuccessCount(), 0);
    EXPECT_TRUE(History().isEmpty());
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

TEST_F(UpdateListTest, AFailedUpdateKeepsThePreviousListByteForByte) {
    QTemporaryDir emptySite;
    PythonHttpServer server(emptySite.path());
    ASSERT_TRUE(server.ok());
    QTemporaryDir emptyListSite;
    WriteFileContents(emptyListSite.filePath(QStringLiteral("servers20.dat")), QByteArray());
    PythonHttpServer emptyListServer(emptyListSite.path());
    ASSERT_TRUE(emptyListServer.ok());
    test::RefusingPort refusing;
    ListeningPort silent;
    ASSERT_TRUE(silent.ok());

    const struct {
        const char* what;
        QString server;
        QString status;
    } cases[] = {
        {"missing document", server.hostAndPort(), "Status: Update failed. 404 File not found"},
        {"refused", QStringLiteral("127.0.0.1:") + refusing.port(),
         "Status: Update failed. 404 Connection refused (Error #10061)"},
        {"silent", silent.hostAndPort(),
         "Status: Update failed. 404 no answer from the server within 300 milliseconds"},
        {"empty list", emptyListServer.hostAndPort(),
         "Status: Update failed. 200 The server sent an empty list."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine().HttpCli1().SetTimeoutMs(300);
        Update(c.server);
        EXPECT_EQ(m_form->Status(), c.status);
        EXPECT_EQ(ReadFileContents(File("Servers.dat")), m_oldList);
        EXPECT_EQ(Listed(), (QStringList{"old1", "old2", "old3"}));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
        EXPECT_EQ(Engine().HttpCli1().State(), net::httpReady);
    }
}

// The update shares HttpCli1 with Anti-Idle: while a request runs there it is refused, and the
// running request keeps its destination, its proxy and its document.
TEST_F(UpdateListTest, AnUpdateWhileTheClientIsBusyIsRefused) {
    ListeningPort server;
    ASSERT_TRUE(server.ok());
    net::THttpCli& client = Engine().HttpCli1();
    QBuffer document;
    document.open(QIODevice::WriteOnly);
    client.URL = server.hostAndPort();
    client.ReceiveStream = &document;
    client.GetAsync();
    ASSERT_FALSE(server.Request().isEmpty());

    m_form->edt_PxyServer->setText(QStringLiteral("proxy.invalid"));
    m_form->SetUpdateServer(server.hostAndPort());
    m_form->btn_SrvUpdateClick();
    EXPECT_EQ(m_form->Status(), QStringLiteral("Status: Update failed. 1 HTTP component is busy"));
    EXPECT_FALSE(Engine().ServerUpdatePending());
    EXPECT_TRUE(client.Proxy.isEmpty());
    EXPECT_EQ(client.ReceiveStream, &document);

    server.Answer("HTTP/1.0 200 OK\r\n\r\nfirst-part;second-part");
    ASSERT_TRUE(PumpUntil([&] { return client.State() == net::httpReady; }));
    EXPECT_EQ(document.data(), QByteArray("first-part;second-part"));
    EXPECT_EQ(ReadFileContents(File("Servers.dat")), m_oldList);
}

} // namespace
} // namespace kivra::antiidle
