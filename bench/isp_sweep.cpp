// The ISP Tree's sweep of a /24 against a name server that answers every query 20 ms late,
// beside nmap's list scan against the same server. Run by isp_sweep.sh inside a network
// namespace of its own, where dnsmasq answers on UPSTREAM and the system resolver asks LISTEN:
//     isp_sweep LISTEN_ADDRESS UPSTREAM_PORT SWEEP_ADDRESS
// This program listens on LISTEN_ADDRESS port 53, holds each query 20 ms and passes it on to
// dnsmasq on the same address, port UPSTREAM_PORT; answers come back at once. It prints the
// figures; it passes or fails on nothing.

#include "app/mainform.h"
#include "net/resolver.h"
#include "tools/isptree.h"
#include "ui/services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDelay = std::chrono::milliseconds(20);

// Holds every query kDelay before handing it to the real server, under a query id of its own
// (clients choose theirs independently), and hands each answer back to its client at once.
class DelayingForwarder {
public:
    DelayingForwarder(const char* address, int upstreamPort) {
        m_listen = Bound(address, 53);
        m_upstream = Bound(address, 0);
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(static_cast<std::uint16_t>(upstreamPort));
        inet_pton(AF_INET, address, &m_server.sin_addr);
        if (m_listen >= 0 && m_upstream >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~DelayingForwarder() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
        close(m_upstream);
    }
    bool ok() const { return m_thread.joinable(); }

private:
    struct Held {
        Clock::time_point due;
        std::vector<unsigned char> packet;
        sockaddr_in client;
    };
    struct Asker {
        sockaddr_in client;
        std::uint16_t id; // the client's own, network order
    };

    static int Bound(const char* address, int port) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address, &at.sin_addr);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            std::perror("binding the forwarder");
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }

    void Run() {
        unsigned char buffer[4096];
        while (!m_stop) {
            int waitMs = 50;
            if (!m_held.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_held.front().due - Clock::now());
                waitMs = std::max<int>(0, static_cast<int>(left.count()));
            }
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_upstream, POLLIN, 0}};
            poll(fds, 2, waitMs);
            if (fds[0].revents & POLLIN) {
                Held held{Clock::now() + kDelay, {}, {}};
                socklen_t length = sizeof held.client;
                const ssize_t n = recvfrom(m_listen, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&held.client), &length);
                if (n >= 12) {
                    held.packet.assign(buffer, buffer + n);
                    m_held.push_back(std::move(held));
                }
            }
            while (!m_held.empty() && m_held.front().due <= Clock::now()) {
                Held& held = m_held.front();
                std::uint16_t clientId = 0;
                std::memcpy(&clientId, held.packet.data(), 2);
                const std::uint16_t ownId = htons(++m_lastId);
                m_askers[ownId] = {held.client, clientId};
                std::memcpy(held.packet.data(), &ownId, 2);
                sendto(m_upstream, held.packet.data(), held.packet.size(), 0,
                       reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
                m_held.pop_front();
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = recv(m_upstream, buffer, sizeof buffer, 0);
                std::uint16_t ownId = 0;
                if (n >= 12)
                    std::memcpy(&ownId, buffer, 2);
                const auto asker = m_askers.find(ownId);
                if (n >= 12 && asker != m_askers.end()) {
                    std::memcpy(buffer, &asker->second.id, 2);
                    sendto(m_listen, buffer, static_cast<std::size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(&asker->second.client),
                           sizeof asker->second.client);
                    m_askers.erase(asker);
                }
            }
        }
    }

    int m_listen = -1;
    int m_upstream = -1;
    sockaddr_in m_server{};
    std::deque<Held> m_held;
    std::unordered_map<std::uint16_t, Asker> m_askers;
    std::uint16_t m_lastId = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Boxes go to the standard error instead of waiting for a click.
class PrintingServices : public kivra::ui::QtUiServices {
public:
    void ShowMessage(const QString& caption, const QString& text, kivra::ui::MessageIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

double SecondsSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LISTEN_ADDRESS UPSTREAM_PORT SWEEP_ADDRESS\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString server = QString::fromLatin1(argv[1]);
    const QString sweepAddress = QString::fromLatin1(argv[3]);
    const QString prefix = sweepAddress.left(sweepAddress.lastIndexOf(QLatin1Char('.')) + 1);

    DelayingForwarder forwarder(argv[1], std::atoi(argv[2]));
    if (!forwarder.ok())
        return 1;

    // One lookup after another, as the sweep once ran: the time of a few, for all 255.
    constexpr int kSampled = 20;
    QElapsedTimer timer;
    timer.start();
    for (int n = 1; n <= kSampled; ++n) {
        kivra::net::HostEntry entry;
        kivra::net::GetHostByAddr(kivra::net::InetAddr(prefix + QString::number(n * 12)), &entry);
    }
    const double perQuery = SecondsSince(timer) / kSampled;

    // The ISP Tree in the real window, as a user maps the block.
    QTemporaryDir folder;
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../../clspin.avi"),
                folder.filePath(QStringLiteral("clspin.avi")));
    PrintingServices services;
    kivra::app::TMainForm form(folder.path(), services);
    form.show();
    form.ISPTree1Click();
    kivra::tools::TISPTreePanel& panel = *form.pnl_ISPTree;
    panel.edt_ISPHost->setText(sweepAddress);
    timer.restart();
    panel.btn_ISPMapClick(); // a dotted address: the whole sweep runs inside
    const double sweep = SecondsSince(timer);
    const int entries = panel.tv_ISP->topLevelItemCount();

    // nmap's list scan with reverse lookups of every address, against the same server.
    QProcess nmap;
    timer.restart();
    nmap.start(QStringLiteral("nmap"),
               {QStringLiteral("-sL"), QStringLiteral("-R"), QStringLiteral("--dns-servers"),
                server, prefix + QStringLiteral("0/24")});
    const bool nmapRan = nmap.waitForFinished(120000) && nmap.exitCode() == 0;
    const double nmapSeconds = SecondsSince(timer);
    // "Nmap scan report for NAME (ADDRESS)": the addresses that have a name.
    int nmapNamed = 0;
    const QRegularExpression named(QStringLiteral("scan report for \\S+ \\(\\d"));
    for (auto match = named.globalMatch(QString::fromLocal8Bit(nmap.readAllStandardOutput()));
         match.hasNext(); match.next())
        ++nmapNamed;

    std::printf("one lookup, one after another:  %.1f ms\n", perQuery * 1000);
    std::printf("sweep one after another (est.): %.2f s (255 x %.1f ms)\n", 255 * perQuery,
                perQuery * 1000);
    std::printf("ISP Tree sweep of %s0/24:  %.2f s, %d names (%d lookups ahead)\n",
                qPrintable(prefix), sweep, entries, kivra::tools::TISPTreePanel::kLookupsAhead);
    if (nmapRan) {
        std::printf("nmap -sL -R of the same block:  %.2f s, %d names\n", nmapSeconds, nmapNamed);
        std::printf("sweep / nmap:                   %.2f\n", sweep / nmapSeconds);
    } else {
        std::printf("nmap did not run (install it: apt-get install nmap)\n");
    }
    return 0;
}
