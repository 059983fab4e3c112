// The Anti-Idle HTTP method: a GET of the current server's root document, alternating between
// two clients, each writing into a scratch file of its own; the transfer
// rate it reports feeds the counters, the report and the graph.

#include "antiidle/antiidle.h"
#include "antiidle/transferrate.h"
#include "net/httpcli.h"
#include "net/supertimer.h"

#include <QDir>
#include <QFile>
#include <exception>

namespace kivra::antiidle {

namespace {

// A server's answer from this status on is an error.
constexpr int kFirstHttpError = 400;

} // namespace

void AntiIdleSession::MakeHttpClients() {
    for (std::size_t index = 0; index < m_http.size(); ++index) {
        auto client = std::make_unique<net::THttpCli>();
        client->NoCache = true;
        client->OnDocBegin = [this](QObject* sender) { HttpCli1DocBegin(sender); };
        client->OnDocEnd = [this](QObject* sender) { HttpCli1DocEnd(sender); };
        const bool first = index == 0;
        client->OnDocData = [this, first](QObject* sender, const char* buffer, int len) {
            if (first)
                HttpCli1DocData(sender, buffer, len);
            else
                HttpCli2DocData(sender, buffer, len);
        };
        client->OnRequestDone = [this, first](QObject* sender, net::THttpRequest rqType,
                                              net::SocketErrorCode error) {
            m_view.RunGuarded([=, this] {
                if (first)
                    HttpCli1RequestDone(sender, rqType, error);
                else
                    HttpCli2RequestDone(sender, rqType, error);
            });
        };
        m_http[index] = std::move(client);
    }
    HTTPTimer = new net::TSuperTimer(this);
    HTTPTimer->SetInterval(1);
    HTTPTimer->SetThreadPriority(net::tpTimeCritical);
}

QString AntiIdleSession::ScratchFile(int index) const {
    return m_scratchFiles.at(std::size_t(index));
}

void AntiIdleSession::StartHttpGet() {
    const bool connected = m_dialUp && m_dialUp->CheckConnection();
    if (!connected && !m_view.ProxyEnabled()) {
        m_view.SetStatus(QStringLiteral("Status: Connection and proxy disabled."));
        m_view.AddHistory(QStringLiteral("Connection or proxy disabled. Attempt to connect ") +
                          m_currentServer + QStringLiteral(" failed."));
        RecordFailure();
        return;
    }
    m_view.SetStatus(QStringLiteral("Status: Contacting ") + m_currentServer +
                     QStringLiteral("..."));

    // The client changes only when a GET succeeds, so a failing server is retried on the same.
    const int index = m_httpSuccessCount % 2 == 0 ? 1 : 0;
    net::THttpCli& client = *m_http[index];
    // A request still under way there (a silent server, or the server-list update) means this
    // cycle is skipped; the client's time-out ends such a request.
    if (client.State() != net::httpReady)
        return;

    HTTPTimer->SetEnabled(false);
    HTTPTimer->SetElapsedMs(0);
    client.ReceiveStream = nullptr;
    m_scratch[index].reset();
    // Truncated: a shorter document must not leave the end of a longer one behind it. The file
    // stays open until this client's next GET; unbuffered, what arrived is in it meanwhile.
    auto scratch = std::make_unique<QFile>(ScratchFile(index));
    if (!scratch->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // The cycle counts neither way; the user learns why nothing was fetched.
        const QString text =
            QStringLiteral("Cannot write %1: %2")
                .arg(QDir::toNativeSeparators(scratch->fileName()), scratch->errorString());
        m_view.SetStatus(QStringLiteral("Status: ") + text);
        m_view.AddHistory(text);
        return;
    }
    m_scratch[index] = std::move(scratch);
    client.ReceiveStream = m_scratch[index].get();
    m_httpSession[index] = m_session;
    m_httpStarted[index].start();

    HTTPTimer->SetEnabled(true);
    m_view.SetStatus(QStringLiteral("Status: Connecting to ") + m_currentServer);
    m_view.AddHistory(QStringLiteral("Connecting to ") + m_currentServer);
    try {
        client.GetAsync();
    } catch (const std::exception&) {
        // Only a busy client refuses, and that was ruled out above.
    }
}

void AntiIdleSession::HttpCli1DocBegin(QObject*) {
    m_view.SetStatus(QStringLiteral("Status: Receiving file..."));
}

void AntiIdleSession::HttpCli1DocEnd(QObject*) {
    m_view.SetStatus(QStringLiteral("Status: Retrieved file."));
}

void AntiIdleSession::HttpDocData(int index) {
    m_view.SetStatus(
        QStringLiteral("Status: Received %1 bytes...").arg(m_http[index]->ReceivedCount()));
}

void AntiIdleSession::HttpCli1DocData(QObject*, const char*, int) {
    HttpDocData(0);
}

void AntiIdleSession::HttpCli2DocData(QObject*, const char*, int) {
    HttpDocData(1);
}

void AntiIdleSession::HttpCli1RequestDone(QObject*, net::THttpRequest RqType,
                                          net::SocketErrorCode Error) {
    if (m_serverUpdatePending) {
        m_serverUpdatePending = false;
        return;
    }
    HttpRequestDone(0, RqType, Error);
}

void AntiIdleSession::HttpCli2RequestDone(QObject*, net::THttpRequest RqType,
                                          net::SocketErrorCode Error) {
    HttpRequestDone(1, RqType, Error);
}

void AntiIdleSession::HttpRequestDone(int index, net::THttpRequest RqType,
                                      net::SocketErrorCode Error) {
    if (RqType != net::httpGET)
        return;
    const net::THttpCli& client = *m_http[index];
    // A GET of a session since stopped is reported but recorded nowhere, and leaves the
    // current GET's timer alone.
    const bool counts = Counts(m_httpSession[index]);
    // The client reports a refused connection, an unknown host or an error status of the
    // server with error 0; none of them fetched anything, so each is a failure too.
    if (Error != 0 || client.StatusCode() >= kFirstHttpError) {
        const QString text = QStringLiteral("Transfer from ") + m_currentServer +
                             QStringLiteral(" failed. ") + client.ReasonPhrase();
        m_view.SetStatus(QStringLiteral("Status: ") + text);
        m_view.AddHistory(text);
        if (counts)
            RecordFailure();
        return;
    }

    if (counts) {
        HTTPTimer->SetEnabled(false);
        m_view.HidePingLight();
    }
    const std::int64_t bytes = client.ReceivedCount();
    // The transfer's own time on the monotonic clock, however busy the main thread was.
    const std::int64_t ms = m_httpStarted[index].elapsed();
    const QString received = QStringLiteral("Received %1 bytes from ").arg(bytes) +
                             m_currentServer + QStringLiteral(" in %1ms").arg(ms);
    m_view.SetStatus(QStringLiteral("Status: ") + received);
    m_view.AddHistory(received);
    if (counts)
        ++m_httpSuccessCount;
    const double rate = TransferRate(bytes, ms);
    m_view.SetStatus(QStringLiteral("Status: Retrieved file. (") + FormatRate(rate) +
                     QStringLiteral(" Kb/sec)"));
    if (counts)
        RecordSuccess(RateValue(rate), ui::GraphKind::Http);
}

} // namespace kivra::antiidle
