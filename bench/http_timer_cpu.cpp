// Processor time the program uses while HTTPTimer runs: the real main window (on the platform
// QT_QPA_PLATFORM names, offscreen by default) starts an Anti-Idle session of HTTP GETs to a
// server on the loopback that takes the connection and never answers, so the GET's 1 ms timer
// stays enabled for the whole measurement (10 s, or the seconds given as the first argument).
// Prints the figures; passes or fails on nothing.

#include "antiidle/antiidle.h"
#include "app/mainform.h"
#include "net/supertimer.h"
#include "support/http_peers.h"
#include "ui/services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    const kivra::test::ListeningPort silent;
    if (!silent.ok()) {
        std::perror("listening on the loopback");
        return 1;
    }
    // The program's folder, with the animation a session shows and a list of the one server.
    QTemporaryDir folder;
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../clspin.avi"),
                folder.filePath(QStringLiteral("clspin.avi")));
    QFile servers(folder.filePath(QStringLiteral("Servers.dat")));
    if (!servers.open(QIODevice::WriteOnly) ||
        servers.write((silent.hostAndPort() + QStringLiteral("\r\n")).toLatin1()) < 0)
        return 1;
    servers.close();

    kivra::ui::QtUiServices services;
    kivra::app::TMainForm form(folder.path(), services);
    form.show();
    form.rg_AIMethod->SetItemIndex(0); // HTTP Gets
    form.edt_AIFreq->setText(QStringLiteral("60"));
    form.cb_AIOptions->SetChecked(0, true); // cycle through the server list
    form.cb_PxyEnable->setChecked(true);    // no dial-up connection needed

    kivra::antiidle::AntiIdleSession& antiIdle = form.AntiIdle();
    // Long enough to outlast the measurement: the GET waits for the silent server throughout.
    antiIdle.HttpCli2().SetTimeoutMs((seconds + 10) * 1000);
    form.btn_AntiIdle->click();
    if (!antiIdle.HTTPTimer->Enabled() || antiIdle.HTTPTimer->Interval() != 1) {
        std::fprintf(stderr, "the GET did not start: %s\n", qPrintable(form.Status()));
        return 1;
    }

    const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = Seconds(CLOCK_MONOTONIC);
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const double wall = Seconds(CLOCK_MONOTONIC) - wallStart;

    std::printf("Anti-Idle GET waiting %.3f s with HTTPTimer enabled at %d ms (ElapsedMs %d)\n",
                wall, antiIdle.HTTPTimer->Interval(), antiIdle.HTTPTimer->ElapsedMs());
    std::printf("program CPU %.3f s = %.2f %% of one core (animation and window included)\n", cpu,
                100.0 * cpu / wall);
    return 0;
}
