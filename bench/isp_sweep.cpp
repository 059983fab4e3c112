// The ISP Tree's sweep of a /24 against a name server that answers every query 20 ms late,
// beside nmap's list scan against the same server. Run by isp_sweep.sh inside a network
// namespace of its own, where dnsmasq answers on UPSTREAM and the system resolver asks LISTEN:
//     isp_sweep LISTEN_ADDRESS UPSTREAM_PORT SWEEP_ADDRESS
// This program listens on LISTEN_ADDRESS port 53, holds each query 20 ms and passes it on to
// dnsmasq on the same address, port UPSTREAM_PORT; answers come back at once. It prints the
// figures; it passes or fails on nothing.

#include "app/mainform.h"
#include "net/resolver.h"
#include "support/delaying_forwarder.h"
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr auto kDelay = std::chrono::milliseconds(20);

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

    kivra::test::DelayingForwarder forwarder(
        argv[1], 53, argv[1], std::atoi(argv[2]),
        [](const std::string&) -> std::chrono::milliseconds { return kDelay; });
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
        std::printf("nmap did not run: no figure to compare with\n");
    }
    return 0;
}
