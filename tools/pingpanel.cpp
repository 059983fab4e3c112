#include "tools/pingpanel.h"

#include "net/ping.h"
#include "ui/controls.h"
#include "ui/pictures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>

namespace kivra::tools {

namespace {

const QString kBullet = QStringLiteral("\u2022 ");
// What LetEventsRun's own loop returns when it ends by itself rather than by the program's exit.
constexpr int kPassDone = 1;

} // namespace

TPingPanel::TPingPanel(ToolHost& host, QWidget* parent) : QFrame(parent), m_host(host) {
    ui::SetUpTitledPanel(this, QStringLiteral("Ping"), true);

    QLabel* hostCaption = ui::MakeLabel(this, QStringLiteral("Host:"), QRect(8, 24, 30, 16));
    edt_PngHost = new QLineEdit(this);
    edt_PngHost->setGeometry(40, 22, 150, 20);
    edt_PngHost->setAccessibleName(QStringLiteral("Host"));
    hostCaption->setBuddy(edt_PngHost);
    edt_PngHost->installEventFilter(this);

    QLabel* timesCaption = ui::MakeLabel(this, QStringLiteral("Times:"), QRect(204, 24, 40, 16));
    se_PngTimes = new QSpinBox(this);
    se_PngTimes->setRange(1, 100);
    se_PngTimes->setValue(1);
    se_PngTimes->setGeometry(246, 22, 54, 20);
    se_PngTimes->setAccessibleName(QStringLiteral("Times"));
    timesCaption->setBuddy(se_PngTimes);

    const auto command = [this](const QString& caption, ui::pictures::Command picture, int x,
                                ui::TImageButton** button, ui::TCaptionLabel** label,
                                void (TPingPanel::*click)()) {
        *button = ui::MakeCommandButton(this, caption, ui::pictures::CommandButton(picture),
                                        QPoint(x, 48), 60, label);
        connect(*button, &QAbstractButton::clicked, this, [this, click] { Guarded(click); });
    };
    command(QStringLiteral("Ping"), ui::pictures::Command::Go, 40, &btn_PngYes, &lbl_PngPing,
            &TPingPanel::btn_PngYesClick);
    command(QStringLiteral("Cancel"), ui::pictures::Command::Cancel, 130, &btn_PngNo,
            &lbl_PngCancel, &TPingPanel::btn_PngNoClick);

    re_Ping = new QPlainTextEdit(this);
    re_Ping->setGeometry(4, 76, width() - 8, height() - 80);
    re_Ping->setReadOnly(true);
    re_Ping->setLineWrapMode(QPlainTextEdit::NoWrap);
    re_Ping->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_Ping->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_Ping->setAccessibleName(QStringLiteral("Ping output"));
    ui::PaintOutputBox(re_Ping);

    hide();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TPingPanel::EndRun);
}

TPingPanel::~TPingPanel() {
    // A lookup still pending reports its cancellation to a panel that is going: not heard.
    if (m_ping)
        m_ping->OnDnsLookupDone = nullptr;
}

void TPingPanel::Guarded(void (TPingPanel::*handler)()) {
    m_host.RunGuarded([this, handler] { (this->*handler)(); });
}

net::TPing& TPingPanel::Ping3() {
    if (!m_ping) {
        auto ping = std::make_unique<net::TPing>();
        ping->SetSize(56);
        ping->SetTimeout(15000);
        ping->SetTTL(64);
        ping->OnDnsLookupDone = [this](QObject* sender, int error) {
            m_host.RunGuarded([=, this] { Ping3DnsLookupDone(sender, error); });
        };
        ping->OnEchoRequest = [this](QObject* sender) { Ping3EchoRequest(sender); };
        ping->OnEchoReply = [this](QObject* sender, int error) { Ping3EchoReply(sender, error); };
        m_ping = std::move(ping);
    }
    return *m_ping;
}

bool TPingPanel::LetEventsRun() {
    const QPointer<TPingPanel> self(this);
    // Events run in a loop of their own that ends at once when the program is told to exit,
    // before or during it: the exit then ends the run. (Qt reports aboutToQuit only once the
    // main loop has returned, which a run inside it would put off until its last reply.)
    QEventLoop pass;
    QMetaObject::invokeMethod(
        &pass, [&pass] { pass.exit(kPassDone); }, Qt::QueuedConnection);
    const bool exiting = pass.exec() != kPassDone;
    if (self.isNull())
        return false;
    if (exiting)
        EndRun();
    return true;
}

void TPingPanel::EndRun() {
    ++m_run;
}

void TPingPanel::AddLine(const QString& text) {
    re_Ping->appendPlainText(text);
}

// ---- Switch and commands ---------------------------------------------------------------------

void TPingPanel::btn_PingClick() {
    if (!m_host.ToolRunning(Tool::Ping)) {
        m_host.ShowToolState(Tool::Ping, true);
        m_host.ShowOptionsArrow(Tool::Ping, false);
        m_host.ShowWideBackground();
        raise();
        show();
        edt_PngHost->setFocus();
        return;
    }
    ++m_run; // closing ends a run in progress
    m_host.ShowToolState(Tool::Ping, false);
    m_host.ShowOptionsArrow(Tool::Ping, true);
    hide();
    lower();
    m_host.UpdateWideBackground();
    m_host.SetStatus(QStringLiteral("Status:"));
    edt_PngHost->clear();
    re_Ping->clear();
}

void TPingPanel::btn_PngYesClick() {
    // A lookup still pending reports its end to the run it belongs to, before this one starts.
    if (m_ping)
        m_ping->CancelDnsLookup();
    ++m_run;
    re_Ping->clear();
    m_state = RunState();
    const int size = m_host.PingPacketSize();
    if (size >= 65536) {
        m_host.ShowWarning(QStringLiteral("Packet size cannot be greater than 65535 bytes."));
        m_host.SetPingPacketSize(65535);
        return;
    }
    net::TPing& ping = Ping3();
    ping.SetTimeout(m_host.PingTimeoutSeconds() * 1000);
    ping.SetSize(size);
    ping.DnsLookup(edt_PngHost->text());
}

void TPingPanel::btn_PngNoClick() {
    if (m_ping)
        m_ping->CancelDnsLookup();
}

// ---- Events of Ping3 -------------------------------------------------------------------------

void TPingPanel::Ping3DnsLookupDone(QObject*, int Error) {
    const int run = m_run;
    if (!LetEventsRun() || run != m_run)
        return;
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: Unknown Host ") + edt_PngHost->text());
        AddLine(kBullet + QStringLiteral("Unknown Host ") + edt_PngHost->text());
        return;
    }
    net::TPing& ping = Ping3();
    AddLine(kBullet + QStringLiteral("Lookup complete: ") + edt_PngHost->text() +
            QStringLiteral(" (") + ping.DnsResult() + QLatin1Char(')'));
    ping.SetAddress(ping.DnsResult());
    const int times = se_PngTimes->value();
    // A Ping, a close or an exit handled between the requests ends this run: the loop stops
    // rather than carry on with the state of the run that replaced it.
    for (int n = 1; n <= times; ++n) {
        if (!LetEventsRun() || run != m_run)
            return;
        m_state.replyNumber = n;
        ping.Ping();
        if (!LetEventsRun() || run != m_run)
            return;
    }
    LetEventsRun();
}

void TPingPanel::Ping3EchoRequest(QObject*) {
    m_host.SetStatus(QStringLiteral("Status: Sending %1 bytes to ").arg(Ping3().Size()) +
                     edt_PngHost->text());
}

void TPingPanel::Ping3EchoReply(QObject*, int Error) {
    // Read before events run: a run started meanwhile overwrites the component's reply.
    const int run = m_run;
    const int t = static_cast<int>(Ping3().Reply().RoundTripTime);
    const QString errorText = Error != 0 ? QString() : Ping3().ErrorString();
    if (!LetEventsRun() || run != m_run)
        return;
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: ") + edt_PngHost->text() +
                         QStringLiteral(" successfully pinged in %1 msecs").arg(t));
        AddLine(QStringLiteral("%1.) %2 msecs").arg(m_state.replyNumber).arg(t));
        m_state.sum += t;
        if (t < m_state.minimum)
            m_state.minimum = t;
        if (t > m_state.maximum)
            m_state.maximum = t;
        ++m_state.successes;
    } else {
        const QString error = edt_PngHost->text() + QStringLiteral(" : ") + errorText;
        m_host.SetStatus(QStringLiteral("Status: Error pinging ") + error);
        AddLine(kBullet + QStringLiteral("Error pinging ") + error);
        ++m_state.failures;
    }
    if (m_state.replyNumber == se_PngTimes->value())
        WriteSummary();
    re_Ping->moveCursor(QTextCursor::End);
    re_Ping->ensureCursorVisible();
    LetEventsRun();
}

void TPingPanel::WriteSummary() {
    const int times = se_PngTimes->value();
    const int minimum = m_state.minimum == kNoMinimum ? 0 : m_state.minimum;
    AddLine(kBullet + QStringLiteral("Ping finished."));
    AddLine(QStringLiteral("Successful Pings: %1/%2").arg(m_state.successes).arg(times));
    AddLine(QStringLiteral("Minimum Round Trip: %1 msecs.").arg(minimum));
    AddLine(QStringLiteral("Maximum Round Trip: %1 msecs.").arg(m_state.maximum));
    // The reply number equals Times here, so Times - failures counts the successes: never 0
    // outside the first branch.
    if (m_state.failures == times)
        AddLine(QStringLiteral("Average Round Trip: 0 msecs"));
    else
        AddLine(QStringLiteral("Average Round Trip: %1 msecs")
                    .arg(m_state.sum / (times - m_state.failures)));
}

bool TPingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt_PngHost &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (event->type() == QEvent::KeyRelease) {
                btn_PngYes->Press().Release();
            } else {
                btn_PngYes->Press().Press();
                Guarded(&TPingPanel::btn_PngYesClick);
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kivra::tools
