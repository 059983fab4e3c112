/*
 * Drives one unattended run of the program when KIVRA_TEST_DRIVE names a host. The constructor
 * starts a 50 ms timer that prints the text of any visible modal message box and rejects it. Start
 * queues Run behind the start-up on the event loop. Run reports whether the copy is portable,
 * pings once, adds the host to the list and saves it, and appends a log line. It then leaves
 * through Exit1Click; a failure in any step is printed and the next step still runs.
 */
#include "app/testdrive.h"

#include "antiidle/antiidle.h"
#include "app/mainform.h"
#include "net/ping.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace kivra::app {

namespace {

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushed at once because TMainForm::AbortProgram ends through std::_Exit, which does not
    // flush stdio buffers.
    std::fflush(stdout);
}

} // namespace

std::unique_ptr<TestDrive> TestDrive::FromEnvironment() {
    const QString host = qEnvironmentVariable("KIVRA_TEST_DRIVE");
    if (host.isEmpty())
        return nullptr;
    return std::unique_ptr<TestDrive>(new TestDrive(host));
}

TestDrive::TestDrive(const QString& host) : m_host(host) {
    m_boxWatch = new QTimer(this);
    m_boxWatch->setInterval(50);
    connect(m_boxWatch, &QTimer::timeout, this, [this] { DismissBoxes(); });
    m_boxWatch->start();
}

void TestDrive::DismissBoxes() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Say(QStringLiteral("box: ") + box->text());
    // Rejecting gives the escape answer, so an Abort-or-Ignore box goes on as Ignore.
    box->reject();
}

void TestDrive::Start(TMainForm& form) {
    // The form is captured by reference, so it must outlive the queued call.
    QTimer::singleShot(0, this, [this, &form] { Run(form); });
}

void TestDrive::Run(TMainForm& form) {
    Say(QStringLiteral("portable: ") +
        (form.Files().IsPortable() ? QStringLiteral("yes") : QStringLiteral("no")));
    try {
        net::TPing ping;
        ping.SetAddress(m_host);
        ping.SetTimeout(2000);
        const int replies = ping.Ping();
        // Reply() is read only after at least one reply.
        Say(replies > 0 ? QStringLiteral("ping: %1 replied in %2 ms")
                              .arg(m_host)
                              .arg(ping.Reply().RoundTripTime)
                        : QStringLiteral("ping: %1 failed: %2").arg(m_host, ping.ErrorString()));
    } catch (const std::exception& error) {
        Say(QStringLiteral("ping: ") + QString::fromUtf8(error.what()));
    }
    form.ListBox1->addItem(m_host);
    try {
        form.SaveServerList();
    } catch (const std::exception& error) {
        Say(QStringLiteral("server list: ") + QString::fromUtf8(error.what()));
    }
    QString error;
    if (!form.AntiIdle().Log().Append({QStringLiteral("test drive")}, &error))
        Say(QStringLiteral("log: ") + error);
    // Ends by the ordinary Exit path, so settings are saved as at any end.
    form.Exit1Click();
}

} // namespace kivra::app
