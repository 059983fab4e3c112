/*
 * Runs the Traceroute panel. The switch opens or closes the panel together with the host's shared
 * gauge, lights and options arrow. Trace copies the options into the trace engine and starts it,
 * and the engine's test, data, finished and error events then drive the output box, status line
 * and gauge. The host field is disabled while a trace runs and is re-enabled by finish, error or
 * Cancel. Each engine event goes through the host's error handler, and the destructor clears all
 * four so none reaches a panel being destroyed.
 */
#include "tools/tracepanel.h"

#include "net/mstrace.h"
#include "ui/controls.h"
#include "ui/pictures.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <algorithm>

namespace kivra::tools {

namespace {

// A plain-text label at a fixed geometry, so captions are never read as rich text.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

// Where the hop number ends and the time begins, and where the host begins: the tab stops of
// the output fall under the header's columns.
constexpr int kHopColumn = 34;
constexpr int kTimeColumn = 54;
constexpr int kHostColumn = 300;
// The tab stop is the midpoint of the first two column widths: (34 + 54) / 2 = 44 pixels.
constexpr int kTabStop = (kHopColumn + kTimeColumn) / 2;

} // namespace

TTracePanel::TTracePanel(ToolHost& host, QWidget* parent) : QFrame(parent), m_host(host) {
    setGeometry(ui::kWideCentreArea);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Traceroute"));
    // Black panel with silver text; the output box below gets the same colours.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, ui::kSilver);
    setPalette(black);
    QLabel* title = MakeLabel(this, QStringLiteral("Traceroute"), QRect(6, 3, width() - 12, 14));
    title->setFont(ui::TahomaFont(11, true));

    QLabel* hostCaption = MakeLabel(this, QStringLiteral("Host:"), QRect(8, 24, 30, 16));
    edt_TrcHost = new QLineEdit(this);
    edt_TrcHost->setGeometry(40, 22, 150, 20);
    edt_TrcHost->setAccessibleName(QStringLiteral("Host"));
    hostCaption->setBuddy(edt_TrcHost);
    edt_TrcHost->installEventFilter(this);

    const auto command = [this](const QString& caption, ui::pictures::Command picture, int x,
                                ui::TImageButton** button, ui::TCaptionLabel** label,
                                void (TTracePanel::*click)()) {
        *button = ui::MakeCommandButton(this, caption, ui::pictures::CommandButton(picture),
                                        QPoint(x, 46), 60, label);
        connect(*button, &QAbstractButton::clicked, this, [this, click] { Guarded(click); });
    };
    command(QStringLiteral("Trace"), ui::pictures::Command::Go, 200, &btn_TrcYes, &lbl_TrcTrace,
            &TTracePanel::btn_TrcYesClick);
    command(QStringLiteral("Cancel"), ui::pictures::Command::Cancel, 250, &btn_TrcNo,
            &lbl_TrcCancel, &TTracePanel::btn_TrcNoClick);

    // The header is a separate widget over a three-column model with no rows. It only shows fixed,
    // unclickable captions above the plain-text output.
    auto* columns = new QStandardItemModel(0, 3, this);
    columns->setHorizontalHeaderLabels(
        {QStringLiteral("Hop"), QStringLiteral("Time (ms)"), QStringLiteral("Host")});
    columns->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignCenter);
    columns->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignCenter);
    columns->horizontalHeaderItem(2)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TraceHeader = new QHeaderView(Qt::Horizontal, this);
    TraceHeader->setModel(columns);
    TraceHeader->setSectionsClickable(false);
    TraceHeader->setSectionResizeMode(QHeaderView::Fixed);
    TraceHeader->resizeSection(0, kHopColumn);
    TraceHeader->resizeSection(1, kTimeColumn);
    TraceHeader->resizeSection(2, kHostColumn);
    TraceHeader->setGeometry(4, 72, width() - 8, 18);

    re_Trace = new QPlainTextEdit(this);
    // The output fills the panel below the header: its top at 90 is the header's top (72) plus its
    // height (18).
    re_Trace->setGeometry(4, 90, width() - 8, height() - 94);
    re_Trace->setReadOnly(true);
    re_Trace->setFrameShape(QFrame::NoFrame);
    re_Trace->setLineWrapMode(QPlainTextEdit::NoWrap);
    re_Trace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re_Trace->setTabStopDistance(kTabStop);
    re_Trace->setAccessibleName(QStringLiteral("Traceroute output"));
    QPalette output = re_Trace->palette();
    output.setColor(QPalette::Base, Qt::black);
    output.setColor(QPalette::Text, ui::kSilver);
    re_Trace->setPalette(output);

    // The gauge belongs to the host and is shared with other sweeping tools; the panel only keeps
    // a pointer to it.
    Gauge1 = &m_host.Gauge();

    m_trace = std::make_unique<net::TMSTrace>();
    // Defaults before the first Trace are a 15-second timeout, TTL 64, resolved names and a test
    // packet. Trace overwrites the packet size, test packet and timeout from the options.
    m_trace->SetTimeOut(15000);
    m_trace->SetTimeToLive(64);
    m_trace->Resolve = true;
    m_trace->SendTestPacket = true;
    m_trace->OnTest = [this](QObject* sender) {
        m_host.RunGuarded([=, this] { MSTrace1Test(sender); });
    };
    m_trace->OnData = [this](QObject* sender, int status) {
        m_host.RunGuarded([=, this] { MSTrace1Data(sender, status); });
    };
    m_trace->OnFinished = [this](QObject* sender) {
        m_host.RunGuarded([=, this] { MSTrace1Finished(sender); });
    };
    m_trace->OnError = [this](QObject* sender, int error, const QString& message) {
        m_host.RunGuarded([=, this] { MSTrace1Error(sender, error, message); });
    };

    hide();
}

TTracePanel::~TTracePanel() {
    // A probe still in flight is abandoned by the engine; its events must not reach a panel
    // that is going.
    m_trace->OnTest = nullptr;
    m_trace->OnData = nullptr;
    m_trace->OnFinished = nullptr;
    m_trace->OnError = nullptr;
}

void TTracePanel::Guarded(void (TTracePanel::*handler)()) {
    m_host.RunGuarded([this, handler] { (this->*handler)(); });
}

void TTracePanel::AddLine(const QString& text) {
    re_Trace->appendPlainText(text);
    re_Trace->moveCursor(QTextCursor::End);
    re_Trace->ensureCursorVisible();
}

// ---- Switch and commands ---------------------------------------------------------------------

void TTracePanel::btn_TraceClick() {
    // Not running: the gauge is reset to its minimum and shown, the lights are set to running and
    // the options arrow hidden. The wide background appears before the panel itself.
    if (!m_host.ToolRunning(Tool::Trace)) {
        Gauge1->SetProgress(Gauge1->minimum());
        Gauge1->show();
        Gauge1->raise();
        m_host.ShowToolState(Tool::Trace, true);
        m_host.ShowOptionsArrow(Tool::Trace, false);
        m_host.ShowWideBackground();
        raise();
        show();
        edt_TrcHost->setFocus();
        return;
    }
    // A running trace goes on and writes into the cleared box.
    Gauge1->hide();
    m_host.ShowToolState(Tool::Trace, false);
    m_host.ShowOptionsArrow(Tool::Trace, true);
    hide();
    lower();
    // Called after hide, so the background goes only when no other wide panel still uses it.
    m_host.UpdateWideBackground();
    m_host.SetStatus(QStringLiteral("Status:"));
    edt_TrcHost->clear();
    re_Trace->clear();
}

void TTracePanel::btn_TrcYesClick() {
    const QPointer<TTracePanel> self(this);
    // Pending events run first; if that destroys the panel, the click stops here.
    QCoreApplication::processEvents();
    if (!self)
        return;
    m_host.SetStatus(QStringLiteral("Status: Tracing to ") + edt_TrcHost->text());
    edt_TrcHost->setEnabled(false);
    re_Trace->clear();
    Gauge1->SetProgress(0);

    net::TMSTrace& trace = *m_trace;
    trace.SetPacketSize(m_host.TracePacketSize());
    trace.SendTestPacket = m_host.TraceTestPacket();
    // Seconds from the options become milliseconds; for example, 15 becomes 15000, matching the
    // constructor's default.
    trace.SetTimeOut(static_cast<std::uint32_t>(m_host.TraceTimeoutSeconds()) * 1000u);
    // Any index other than 0 or 1 reaches default, not only -1.
    switch (m_host.TraceModeIndex()) {
    case 0:
        trace.Mode = net::wsmAsync;
        break;
    case 1:
        trace.Mode = net::wsmBlocking;
        break;
    default:
        break; // no choice made: the mode stays as it was
    }
    trace.Start(edt_TrcHost->text());
}

void TTracePanel::btn_TrcNoClick() {
    // Does nothing unless the engine reports that it is busy.
    if (!m_trace->Busy())
        return;
    m_trace->Cancel();
    edt_TrcHost->setEnabled(true);
    m_host.SetStatus(QStringLiteral("Status: Routing halted."));
}

// ---- Events of MSTrace1 ----------------------------------------------------------------------

void TTracePanel::MSTrace1Test(QObject*) {
    // The test event's expected hop count becomes the gauge maximum. Data events then advance the
    // gauge by the current TTL: with 12 hops expected, TTL 6 shows half.
    const int expected = m_trace->ExpectedHops();
    m_host.SetStatus(QStringLiteral("Status: Tracing...  %1 hops expected").arg(expected));
    Gauge1->setMaximum(expected);
    Gauge1->SetProgress(0);
}

void TTracePanel::MSTrace1Data(QObject*, int) {
    AddLine(QStringLiteral("    ") + m_trace->HopText());
    // The gauge advances only when a test packet is sent, since the test event is what sets its
    // maximum to the expected hops.
    if (m_trace->SendTestPacket)
        Gauge1->SetProgress(m_trace->CurrentTTL());
}

void TTracePanel::MSTrace1Finished(QObject*) {
    const QString result = m_trace->ResultText();
    AddLine(result);
    m_host.SetStatus(QStringLiteral("Status: ") + result);
    // A finished trace fills the gauge whatever TTL it stopped at.
    Gauge1->SetProgress(Gauge1->maximum());
    edt_TrcHost->setEnabled(true);
}

void TTracePanel::MSTrace1Error(QObject*, int Error, const QString& Msg) {
    // The error is written into the output as well as summarised on the status line.
    AddLine(QStringLiteral("Error %1: ").arg(Error) + Msg);
    m_host.SetStatus(QStringLiteral("Status: Routing halted - Error."));
    edt_TrcHost->setEnabled(true);
}

bool TTracePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt_TrcHost &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Unlike the Resolve panel, Trace starts on the key release, after the button is shown
            // up, and events then run at once. The press only shows the button down, and both are
            // consumed.
            if (event->type() == QEvent::KeyPress) {
                btn_TrcYes->Press().Press();
                return true;
            }
            btn_TrcYes->Press().Release();
            Guarded(&TTracePanel::btn_TrcYesClick);
            QCoreApplication::processEvents();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kivra::tools
