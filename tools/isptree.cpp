/*
 * Maps an address block. NameLookahead asks resolver threads for the names of prefix + 1 to prefix
 * + 255 ahead of time. TISPTreePanel's Sweep then walks those addresses in order, waiting on each
 * answer while window events run, and adds one tree item per named address. A map starts from Map
 * ISP or from Enter in the host field. A host name goes first through WSocket2's lookup, whose
 * done handler starts the sweep. Every map and every Close advance m_run, and each step after
 * events have run checks it, so a superseded sweep or lookup returns without touching the panel.
 */
#include "tools/isptree.h"

#include "net/resolver.h"
#include "net/wsockaddr.h"
#include "net/wsocket.h"
#include "ui/controls.h"
#include "ui/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSaveFile>
#include <QStyle>
#include <QTreeWidget>
#include <array>
#include <optional>
#include <stdexcept>

namespace kivra::tools {

namespace {
// The last byte swept. The arrays below are indexed by it, with index 0 unused.
constexpr int kLastHost = 255;
} // namespace

// The names of prefix + 1 ... prefix + 255, asked for on resolver threads ahead of the sweep,
// at most TISPTreePanel::kLookupsAhead unanswered at a time. Answers are kept until the sweep
// takes them, whatever order they come in. Lookups still out when it goes are cancelled, and
// their answers dropped.
class NameLookahead : public QObject {
public:
    // Asked is the default, so an address the lookahead has not reached yet also reads as Asked,
    // and the sweep waits for it just as for one in flight.
    enum class State { Asked, Answered, NotStarted };
    struct Answer {
        State state = State::Asked;
        bool named = false;
        QString name;
    };

    // The text of each address is parsed once here. The first AskAhead then puts up to
    // kLookupsAhead lookups out, e.g. hosts 1 to 64 when all parse and start.
    explicit NameLookahead(const QString& prefix) {
        for (int n = 1; n <= kLastHost; ++n)
            m_addresses[n] = net::InetAddr(prefix + QString::number(n));
        AskAhead();
    }
    // A nonzero entry in m_tasks marks a lookup still out; Answered zeroes it, so only unanswered
    // lookups are cancelled.
    ~NameLookahead() override {
        for (const net::LookupTask task : m_tasks) {
            if (task != 0)
                net::CancelAsyncRequest(task);
        }
    }

    const Answer& At(int n) const { return m_answers[n]; }

private:
    // Keeps the unanswered count at kLookupsAhead while addresses remain. Addresses answered at
    // once or not started don't count, so the loop moves straight past them.
    void AskAhead() {
        while (m_unanswered < TISPTreePanel::kLookupsAhead && m_next <= kLastHost) {
            const int n = m_next++;
            // Text that is no address has no name; nobody need be asked.
            if (m_addresses[n] == net::INADDR_NONE_NET) {
                m_answers[n].state = State::Answered;
                continue;
            }
            // The answer is delivered in the context of this object, and n is captured so that the
            // answer is filed under its own address whatever order answers come in.
            const net::LookupTask task = net::AsyncGetHostByAddr(
                m_addresses[n], this,
                [this, n](net::LookupTask, net::SocketErrorCode error,
                          const net::HostEntry& entry) { Answered(n, error, entry); });
            // A zero task means no resolver took the request. It is marked NotStarted, and the
            // sweep asks for that name itself, synchronously.
            if (task == 0) {
                m_answers[n].state = State::NotStarted;
                continue;
            }
            m_tasks[n] = task;
            ++m_unanswered;
        }
    }

    // Each answer frees one slot, which AskAhead fills with the next address: when host 1 answers
    // after 1 to 64 were asked, 65 is asked.
    void Answered(int n, net::SocketErrorCode error, const net::HostEntry& entry) {
        m_tasks[n] = 0;
        --m_unanswered;
        // A failed lookup still counts as answered, but unnamed, so the sweep moves on and reports
        // an invalid host rather than waiting.
        m_answers[n] = {State::Answered, error == 0, entry.name};
        AskAhead();
    }

    std::array<std::uint32_t, kLastHost + 1> m_addresses{};
    std::array<net::LookupTask, kLastHost + 1> m_tasks{};
    std::array<Answer, kLastHost + 1> m_answers{};
    int m_next = 1;
    int m_unanswered = 0;
};

namespace {

// Depth-first, with one tab per level before each entry's text. Called on the invisible root with
// level 0, top-level items get no tab and their children one.
void WriteEntries(const QTreeWidgetItem& parent, int level, QByteArray& text) {
    for (int i = 0; i < parent.childCount(); ++i) {
        const QTreeWidgetItem& entry = *parent.child(i);
        text += QByteArray(level, '\t') + entry.text(0).toUtf8() + "\r\n";
        WriteEntries(entry, level + 1, text);
    }
}

[[noreturn]] void ThrowWriteError(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Cannot create file %1. %2")
                                 .arg(QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

} // namespace

TISPTreePanel::TISPTreePanel(ToolHost& host, QWidget* parent)
    : QFrame(parent), m_host(host), m_socket(std::make_unique<net::TWSocket>()) {
    ui::SetUpTitledPanel(this, QStringLiteral("ISP Tree"), true);

    QLabel* hostCaption = ui::MakeLabel(this, QStringLiteral("Host:"), QRect(8, 24, 30, 16));
    edt_ISPHost = new QLineEdit(this);
    edt_ISPHost->setGeometry(40, 22, 150, 20);
    edt_ISPHost->setAccessibleName(QStringLiteral("Host"));
    hostCaption->setBuddy(edt_ISPHost);
    edt_ISPHost->installEventFilter(this);

    // Every command button is made the same way, and its click reaches the handler through
    // Guarded.
    const auto command = [this](const QString& caption, ui::pictures::Command picture, QPoint at,
                                int labelWidth, ui::TImageButton** button,
                                ui::TCaptionLabel** label, void (TISPTreePanel::*click)()) {
        *button = ui::MakeCommandButton(this, caption, ui::pictures::CommandButton(picture), at,
                                        labelWidth, label);
        connect(*button, &QAbstractButton::clicked, this, [this, click] { Guarded(click); });
    };
    command(QStringLiteral("Map ISP"), ui::pictures::Command::Go, QPoint(200, 21), 45, &btn_ISPMap,
            &lbl_ISPMap, &TISPTreePanel::btn_ISPMapClick);
    command(QStringLiteral("Cancel"), ui::pictures::Command::Cancel, QPoint(200, 47), 45,
            &btn_ISPCancel, &lbl_ISPCancel, &TISPTreePanel::btn_ISPCancelClick);

    // The names come from DNS: items show them as plain text.
    tv_ISP = new QTreeWidget(this);
    // Sized from the panel's width and height at this point, leaving room for the host row above
    // and the bottom buttons below.
    tv_ISP->setGeometry(4, 74, width() - 8, height() - 104);
    tv_ISP->setHeaderHidden(true);
    tv_ISP->setRootIsDecorated(false);
    tv_ISP->setIndentation(22);
    tv_ISP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv_ISP->setAccessibleName(QStringLiteral("ISP Tree"));
    QPalette white = tv_ISP->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    tv_ISP->setPalette(white);

    const int buttonsY = height() - 26;
    command(QStringLiteral("Save to File"), ui::pictures::Command::Save, QPoint(8, buttonsY), 70,
            &btn_IspSave, &lbl_IspSave, &TISPTreePanel::btn_IspSaveClick);
    command(QStringLiteral("Close"), ui::pictures::Command::Close, QPoint(120, buttonsY), 45,
            &btn_ISPClose, &lbl_ISPClose, &TISPTreePanel::btn_ISPCloseClick);

    // The gauge is the window's, not the panel's, which is why Close hides it explicitly.
    Gauge1 = &m_host.Gauge();

    // The socket's report reaches the handler through the host's RunGuarded, like the button
    // clicks do.
    m_socket->OnDnsLookupDone = [this](QObject* sender, net::SocketErrorCode error) {
        m_host.RunGuarded([=, this] { WSocket2DnsLookupDone(sender, error); });
    };

    hide();
}

TISPTreePanel::~TISPTreePanel() {
    // The socket reports nothing while it is being destroyed; a late report must not reach a
    // panel that is going all the same.
    m_socket->OnDnsLookupDone = nullptr;
}

void TISPTreePanel::Guarded(void (TISPTreePanel::*handler)()) {
    m_host.RunGuarded([this, handler] { (this->*handler)(); });
}

// run is the value of m_run the caller started with. The QPointer is tested before m_run is read,
// because the panel may be deleted during processEvents.
bool TISPTreePanel::LetEventsRun(int run) {
    const QPointer<TISPTreePanel> self(this);
    QCoreApplication::processEvents();
    return !self.isNull() && m_run == run;
}

// ---- Commands ----------------------------------------------------------------------------

void TISPTreePanel::ISPTree1Click() {
    m_host.ShowWideBackground();
    raise();
    show();
    edt_ISPHost->setFocus();
}

void TISPTreePanel::btn_ISPMapClick() {
    // A sweep or a name lookup of an earlier map, from which this one may have been started,
    // gives way to it.
    const int run = ++m_run;
    // The flag, the lookahead (whose destruction cancels its lookups) and the name lookup are all
    // dropped before the tree is cleared, so nothing from the earlier run adds to the new list.
    m_sweepActive = false;
    m_lookahead.reset();
    m_socket->CancelDnsLookup();
    tv_ISP->clear();
    const QString input = edt_ISPHost->text();
    m_host.SetStatus(QStringLiteral("Status: Looking up host ") + input + QStringLiteral("..."));
    // Text that already parses as an IPv4 address needs no lookup and is swept at once. Anything
    // else is looked up, and m_lookupRun ties the answer to this run.
    if (net::InetAddr(input) != net::INADDR_NONE_NET) {
        m_sweepAddress = input;
        m_sweepActive = true;
        Sweep();
        return;
    }
    m_lookupRun = run;
    m_socket->DnsLookup(input);
}

void TISPTreePanel::btn_ISPCancelClick() {
    // Only the flag changes. m_run stays as it is, so the sweep finishes the address it is on,
    // keeps its entries and stops at its next check.
    m_sweepActive = false;
}

void TISPTreePanel::btn_ISPCloseClick() {
    // Advancing m_run ends a running sweep or a pending lookup at its next check. The field and
    // the tree are cleared afterwards.
    ++m_run;
    m_sweepActive = false;
    m_lookahead.reset();
    m_socket->CancelDnsLookup();
    hide();
    Gauge1->hide();
    m_host.UpdateWideBackground();
    edt_ISPHost->clear();
    tv_ISP->clear();
}

void TISPTreePanel::btn_IspSaveClick() {
    // An empty path writes nothing.
    const QString path = m_host.ExecSaveDialog(SaveDialog1);
    if (!path.isEmpty())
        SaveTree(path);
}

void TISPTreePanel::SaveTree(const QString& path) const {
    QByteArray text;
    WriteEntries(*tv_ISP->invisibleRootItem(), 0, text);
    // The old file stays whole until the new one is: a write the disk refuses shows at once
    // (unbuffered) and leaves it untouched.
    QSaveFile file(path);
    // Each failure becomes a std::runtime_error carrying the native path and the file's own error
    // text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        ThrowWriteError(path, file.errorString());
    // A short write discards the temporary file before throwing, so the existing file stays as it
    // was.
    if (file.write(text) != text.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        ThrowWriteError(path, reason);
    }
    // Only commit replaces the target, and its failure throws too.
    if (!file.commit())
        ThrowWriteError(path, file.errorString());
}

// ---- The name lookup and the sweep -------------------------------------------------------

void TISPTreePanel::WSocket2DnsLookupDone(QObject*, int Error) {
    // A lookup that a later map or Close abandoned says nothing.
    const int run = m_run;
    // This guards the final LetEventsRun, since Sweep runs its own event passes and the panel may
    // be gone when it returns.
    const QPointer<TISPTreePanel> self(this);
    // The run must still be the one that started this lookup, both now and after pending events
    // have run.
    if (m_lookupRun != run || !LetEventsRun(run))
        return;
    const QString input = edt_ISPHost->text();
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: Unknown Host ") + input);
        m_sweepActive = false;
    } else {
        m_host.SetStatus(QStringLiteral("Status: Lookup complete: ") + input +
                         QStringLiteral(" (") + m_socket->DnsResult() + QStringLiteral(")"));
        // The sweep takes the resolved address, not the typed name, so the prefix it cuts is
        // numeric.
        m_sweepAddress = m_socket->DnsResult();
        m_sweepActive = true;
        Sweep();
    }
    if (!self.isNull())
        LetEventsRun(run);
}

void TISPTreePanel::Sweep() {
    if (!m_sweepActive)
        return;
    const int run = m_run;
    const QString prefix = m_sweepAddress.left(m_sweepAddress.lastIndexOf(QLatin1Char('.')) + 1);
    // The gauge runs up to 255, with one step per address, set once that address is done.
    Gauge1->setMaximum(kLastHost);
    Gauge1->SetProgress(1);
    Gauge1->show();
    Gauge1->raise();

    // Made anew for each sweep. Keeping it in m_lookahead lets a later map or Close cancel its
    // lookups even while this call is still on the stack.
    m_lookahead = std::make_unique<NameLookahead>(prefix);
    // After each event pass, m_run is checked before this reference is used again, and every path
    // that resets m_lookahead outside this loop also advances m_run.
    const NameLookahead& lookahead = *m_lookahead;
    const QPointer<TISPTreePanel> self(this);
    for (int n = 1; n <= kLastHost; ++n) {
        if (!LetEventsRun(run))
            return;
        if (!m_sweepActive) {
            m_lookahead.reset(); // cancelled: what was asked ahead is not needed
            return;
        }
        const QString address = prefix + QString::number(n);
        m_host.SetStatus(QStringLiteral("Status: Resolving ") + address + QStringLiteral("..."));
        if (!LetEventsRun(run))
            return;
        // A Cancel that comes meanwhile lets this address finish; Close or another map ends
        // the sweep at once.
        while (lookahead.At(n).state == NameLookahead::State::Asked) {
            // Answers arrive as events, so this blocks until one comes and then checks again.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (self.isNull() || m_run != run)
                return;
        }
        NameLookahead::Answer answer = lookahead.At(n);
        if (answer.state == NameLookahead::State::NotStarted) {
            // No resolver thread to be had: asked here, the window waiting.
            const std::optional<net::HostEntry> entry = net::WSocketHostByAddr(address);
            // An empty optional counts as unnamed.
            answer = {NameLookahead::State::Answered, entry.has_value(),
                      entry ? entry->name : QString()};
        }
        if (answer.named) {
            if (!LetEventsRun(run))
                return;
            const QString entry =
                answer.name + QStringLiteral(" (") + address + QStringLiteral(")");
            auto* item = new QTreeWidgetItem(tv_ISP, QStringList{entry});
            item->setIcon(0, style()->standardIcon(QStyle::SP_DriveNetIcon));
            m_host.SetStatus(QStringLiteral("Status: Lookup complete: ") + entry);
            if (!LetEventsRun(run))
                return;
        } else {
            // An unnamed address adds nothing to the tree, only this status.
            m_host.SetStatus(QStringLiteral("Status: Invalid Host/IP address."));
        }
        Gauge1->SetProgress(n);
    }
    // Reached only when all 255 addresses were taken, so the lookahead has nothing left to ask.
    m_sweepActive = false;
    m_lookahead.reset();
}

bool TISPTreePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt_ISPHost &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A release only restores the button's look and passes the key on; the map itself
            // starts on the press.
            if (event->type() == QEvent::KeyRelease) {
                btn_ISPMap->Press().Release();
                return QFrame::eventFilter(watched, event);
            }
            // The map runs here, inside the key event, and its sweep lets events run, so the panel
            // can be deleted before Guarded returns.
            btn_ISPMap->Press().Press();
            const QPointer<TISPTreePanel> self(this);
            Guarded(&TISPTreePanel::btn_ISPMapClick);
            // The key goes on to the field, unless the field went with the panel meanwhile.
            if (self.isNull())
                return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kivra::tools
