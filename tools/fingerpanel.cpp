#include "tools/fingerpanel.h"

#include "net/finger.h"
#include "net/icmp.h"
#include "net/ping.h"
#include "ui/controls.h"
#include "ui/pictures.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace kivra::tools {

TFingerPanel::TFingerPanel(ToolHost& host, QWidget* parent)
    : QFrame(parent), m_host(host), m_finger(std::make_unique<net::TFinger>()) {
    m_finger->SetTimeOut(kQueryTimeOut);
    ui::SetUpTitledPanel(this, QStringLiteral("Finger"), true);

    QLabel* userCaption = ui::MakeLabel(this, QStringLiteral("User:"), QRect(8, 24, 30, 16));
    edt_Finger = new QLineEdit(this);
    edt_Finger->setGeometry(40, 22, 200, 20);
    edt_Finger->setAccessibleName(QStringLiteral("User"));
    userCaption->setBuddy(edt_Finger);
    edt_Finger->installEventFilter(this);

    const auto command = [this](const QString& caption, ui::pictures::Command picture, int x,
                                ui::TImageButton** button, ui::TCaptionLabel** label) {
        *button = ui::MakeCommandButton(this, caption, ui::pictures::CommandButton(picture),
                                        QPoint(x, 48), 60, label);
    };
    command(QStringLiteral("Query"), ui::pictures::Command::Go, 40, &btn_FngYes, &lbl_fngQuery);
    command(QStringLiteral("Cancel"), ui::pictures::Command::Cancel, 130, &btn_FngNo,
            &lbl_FngCancel);
    connect(btn_FngYes, &QAbstractButton::clicked, this,
            [this] { Guarded(&TFingerPanel::btn_FngYesClick); });
    // Cancel acts when the mouse button goes up, wherever it is then; a click adds nothing.
    // The label's own release reaches the button as a click as well: a second cancel is
    // harmless.
    connect(btn_FngNo, &QAbstractButton::released, this,
            [this] { Guarded(&TFingerPanel::btn_FngNoMouseUp); });
    connect(lbl_FngCancel, &ui::TCaptionLabel::released, this,
            [this] { Guarded(&TFingerPanel::btn_FngNoMouseUp); });

    // Plain text: the answer is the server's, never markup of ours.
    re_finger = new QPlainTextEdit(this);
    re_finger->setGeometry(4, 76, width() - 8, height() - 80);
    re_finger->setReadOnly(true);
    re_finger->setLineWrapMode(QPlainTextEdit::NoWrap);
    re_finger->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_finger->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_finger->setAccessibleName(QStringLiteral("Finger output"));
    ui::PaintOutputBox(re_finger);

    hide();
}

TFingerPanel::~TFingerPanel() {
    // The window goes only after its event loop has ended, and that ends every wait of a query
    // (it gives way as if cancelled): FingerCli is never destroyed inside its own wait.
    Q_ASSERT(!m_finger->Busy());
    // A lookup still pending reports its cancellation to a panel that is going: not heard.
    if (m_ping)
        m_ping->OnDnsLookupDone = nullptr;
}

void TFingerPanel::Guarded(void (TFingerPanel::*handler)()) {
    m_host.RunGuarded([this, handler] { (this->*handler)(); });
}

net::TPing& TFingerPanel::FingerPing() {
    if (!m_ping) {
        auto ping = std::make_unique<net::TPing>();
        ping->SetSize(56);
        ping->SetTimeout(10000);
        ping->SetTTL(64);
        ping->OnDnsLookupDone = [this](QObject* sender, int error) {
            m_host.RunGuarded([=, this] { FingerPingDnsLookupDone(sender, error); });
        };
        ping->OnEchoReply = [this](QObject* sender, int error) {
            FingerPingEchoReply(sender, error);
        };
        m_ping = std::move(ping);
    }
    return *m_ping;
}

bool TFingerPanel::LetEventsRun() {
    const QPointer<TFingerPanel> self(this);
    QCoreApplication::processEvents();
    return !self.isNull();
}

QString TFingerPanel::HostPart() const {
    const QString input = edt_Finger->text();
    return input.mid(input.indexOf(QLatin1Char('@')) + 1);
}

// ---- Switch and commands ---------------------------------------------------------------------

void TFingerPanel::btn_FingerClick() {
    if (!m_host.ToolRunning(Tool::Finger)) {
        m_host.ShowToolState(Tool::Finger, true);
        m_host.ShowWideBackground();
        raise();
        show();
        edt_Finger->setFocus();
        return;
    }
    // A lookup or a query in progress ends with the panel, and says nothing more.
    ++m_run;
    if (m_ping)
        m_ping->CancelDnsLookup();
    m_finger->Cancel();
    m_host.ShowToolState(Tool::Finger, false);
    hide();
    lower();
    m_host.UpdateWideBackground();
    m_host.SetStatus(QStringLiteral("Status:"));
    edt_Finger->clear();
    re_finger->clear();
}

void TFingerPanel::btn_FngYesClick() {
    // One query at a time: a second one would take the first one's connection over.
    if (m_finger->Busy())
        return;
    re_finger->clear();
    const QString input = edt_Finger->text();
    if (!input.contains(QLatin1Char('@'))) {
        m_host.ShowWarning(QStringLiteral("Invalid address!\r\n\r\nThe address must in the form "
                                          "of:\r\n") +
                           QString::fromLatin1(kSampleAddress));
        return;
    }
    m_host.SetStatus(QStringLiteral("Status: Query started..."));
    m_queryRun = m_run;
    net::TPing* ping = nullptr;
    try {
        ping = &FingerPing();
    } catch (const net::TICMPException&) {
        // No echo service here: the query itself is plain TCP and resolves the host on its own.
    }
    if (ping == nullptr) {
        FingerPingEchoReply(nullptr, 0);
        return;
    }
    ping->DnsLookup(HostPart());
}

void TFingerPanel::btn_FngNoMouseUp() {
    if (m_ping)
        m_ping->CancelDnsLookup();
    m_finger->Cancel();
}

// ---- Events of FingerPing --------------------------------------------------------------------

void TFingerPanel::FingerPingDnsLookupDone(QObject*, int Error) {
    if (!LetEventsRun() || Closed())
        return;
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: Unknown Host ") + HostPart());
        return;
    }
    net::TPing& ping = FingerPing();
    ping.SetAddress(ping.DnsResult());
    ping.Ping();
    LetEventsRun();
}

void TFingerPanel::FingerPingEchoReply(QObject*, int) {
    // The panel may have closed while the ping waited.
    if (Closed())
        return;
    // The query follows whatever the ping gave: a host may drop pings and still answer.
    m_finger->Results.clear();
    m_finger->SetQuery(edt_Finger->text());
    try {
        m_finger->RunQuery();
    } catch (...) {
        if (Closed())
            return;
        throw;
    }
    if (Closed())
        return;
    re_finger->setPlainText(m_finger->Results.join(QLatin1Char('\n')));
    if (!re_finger->toPlainText().isEmpty())
        m_host.SetStatus(QStringLiteral(" Status: Successfully fingered ") + m_finger->Query());
    else
        m_host.SetStatus(QStringLiteral(" Status: Server returned no data for user."));
}

bool TFingerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt_Finger &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (event->type() == QEvent::KeyRelease) {
                btn_FngYes->Press().Release();
            } else {
                btn_FngYes->Press().Press();
                Guarded(&TFingerPanel::btn_FngYesClick);
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kivra::tools
