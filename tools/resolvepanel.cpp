/*
 * Runs the Resolve panel. Resolve chooses one of three paths from the input: an empty field looks
 * up this machine, text that InetAddr accepts as an address gets a blocking reverse lookup, and
 * any other text starts the socket's asynchronous name lookup, whose answer arrives through
 * WSocket1DnsLookupDone. Every Resolve and every Close bumps m_run and drops any pending lookup,
 * so an older answer stops before it writes anything. Results go to edt_RsvHostRsv and to the
 * host's status line.
 */
#include "tools/resolvepanel.h"

#include "net/resolver.h"
#include "net/wsockaddr.h"
#include "net/wsocket.h"
#include "ui/controls.h"
#include "ui/pictures.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <arpa/inet.h>
#include <optional>

namespace kivra::tools {

TResolvePanel::TResolvePanel(ToolHost& host, QWidget* parent)
    : QFrame(parent), m_host(host), m_socket(std::make_unique<net::TWSocket>()) {
    ui::SetUpTitledPanel(this, QStringLiteral("Resolve IP/Host"), false);

    // Each field is a caption label 16 pixels above its line edit, spanning the panel's width less
    // margins. The caption minus its last character (the colon) names the edit for accessibility,
    // and the panel filters the edit's keys to catch Enter.
    const auto field = [this](const QString& caption, int y, QLineEdit** edit) {
        QLabel* label = ui::MakeLabel(this, caption, QRect(8, y, width() - 12, 14));
        *edit = new QLineEdit(this);
        (*edit)->setGeometry(8, y + 16, width() - 16, 20);
        (*edit)->setAccessibleName(caption.chopped(1));
        label->setBuddy(*edit);
        (*edit)->installEventFilter(this);
    };
    field(QStringLiteral("Host/IP (Leave blank for local host):"), 24, &edt_RsvHost);
    field(QStringLiteral("Resolved Host/IP:"), 100, &edt_RsvHostRsv);

    const auto command = [this](const QString& caption, ui::pictures::Command picture, QPoint at,
                                ui::TImageButton** button, ui::TCaptionLabel** label,
                                void (TResolvePanel::*click)()) {
        *button = ui::MakeCommandButton(this, caption, ui::pictures::CommandButton(picture), at, 50,
                                        label);
        // Clicks pass through Guarded, so the host's general error handler sees anything a handler
        // throws.
        connect(*button, &QAbstractButton::clicked, this, [this, click] { Guarded(click); });
    };
    command(QStringLiteral("Resolve"), ui::pictures::Command::Go, QPoint(8, 66), &btn_RsvYes,
            &lbl_RsvResolve, &TResolvePanel::btn_RsvYesClick);
    command(QStringLiteral("Cancel"), ui::pictures::Command::Cancel, QPoint(86, 66), &btn_RsvNo,
            &lbl_RsvCancel, &TResolvePanel::btn_RsvNoClick);
    command(QStringLiteral("Close"), ui::pictures::Command::Close, QPoint(8, 150), &btn_RsvClose,
            &lbl_RsvClose, &TResolvePanel::Resolve1Click);

    // The socket's report takes the same guarded route, with sender and error copied into the
    // inner lambda.
    m_socket->OnDnsLookupDone = [this](QObject* sender, net::SocketErrorCode error) {
        m_host.RunGuarded([=, this] { WSocket1DnsLookupDone(sender, error); });
    };

    hide();
}

TResolvePanel::~TResolvePanel() {
    // The socket reports nothing while it is being destroyed; a late report must not reach a
    // panel that is going all the same.
    m_socket->OnDnsLookupDone = nullptr;
}

void TResolvePanel::Guarded(void (TResolvePanel::*handler)()) {
    m_host.RunGuarded([this, handler] { (this->*handler)(); });
}

void TResolvePanel::Resolve1Click() {
    // Toggle: a hidden panel comes to the front, focuses the host field and signals that it is
    // open; a shown one closes below.
    if (isHidden()) {
        raise();
        show();
        edt_RsvHost->setFocus();
        Q_EMIT OpenChanged(true);
        return;
    }
    // A name lookup still under way would fill the fields of a closed panel: it ends unheard.
    ++m_run;
    DropPendingLookup();
    hide();
    lower();
    if (parentWidget() != nullptr)
        parentWidget()->update();
    m_host.SetStatus(QStringLiteral("Status:"));
    edt_RsvHost->clear();
    edt_RsvHostRsv->clear();
    Q_EMIT OpenChanged(false);
}

void TResolvePanel::DropPendingLookup() {
    // m_dropping is true only while CancelDnsLookup runs, so a report delivered from inside the
    // cancel returns at once. Reports that come later are stopped by m_run instead.
    m_dropping = true;
    m_socket->CancelDnsLookup();
    m_dropping = false;
}

void TResolvePanel::btn_RsvYesClick() {
    // A name lookup of an earlier Resolve would overwrite this one's result when it ends.
    ++m_run;
    DropPendingLookup();
    const QString input = edt_RsvHost->text();
    edt_RsvHostRsv->clear();
    m_host.SetStatus(QStringLiteral("Status: Looking up host ") + input + QStringLiteral("..."));
    // Empty input means this machine's own name and address.
    if (input.isEmpty()) {
        ResolveLocalHost();
        return;
    }
    // Text that InetAddr accepts goes to the blocking reverse lookup; anything else is treated as
    // a name for the socket.
    if (net::InetAddr(input) != net::INADDR_NONE_NET) {
        ResolveAddress(input);
        return;
    }
    m_socket->DnsLookup(input);
}

void TResolvePanel::ResolveLocalHost() {
    net::HostEntry entry;
    // Loopback in network byte order is the fallback when the local name fails to resolve or lists
    // no address; otherwise the first listed address wins.
    std::uint32_t address = htonl(INADDR_LOOPBACK);
    if (net::GetHostByName(net::GetHostName(), &entry) == 0 && !entry.addresses.isEmpty())
        address = entry.addresses.first();
    const QString dotted = net::InetNtoa(address);
    edt_RsvHostRsv->setText(dotted);
    net::HostEntry named;
    // The host field is overwritten with the machine's name, or with the dotted address when the
    // reverse lookup fails.
    edt_RsvHost->setText(net::GetHostByAddr(address, &named) == 0 ? named.name : dotted);
    m_host.SetStatus(QStringLiteral("Status: Local host lookup complete"));
}

void TResolvePanel::ResolveAddress(const QString& input) {
    const std::optional<net::HostEntry> entry = net::WSocketHostByAddr(input);
    // No entry means the result field shows kNoName and the status calls the address invalid.
    if (!entry) {
        edt_RsvHostRsv->setText(QString::fromLatin1(kNoName));
        m_host.SetStatus(QStringLiteral("Status: Invalid Host/IP address."));
        return;
    }
    edt_RsvHostRsv->setText(entry->name);
    m_host.SetStatus(QStringLiteral("Status: Lookup complete: ") + input + QStringLiteral(" (") +
                     entry->name + QStringLiteral(")"));
}

void TResolvePanel::btn_RsvNoClick() {
    // Unlike DropPendingLookup, this leaves m_dropping false, so any report the cancelled lookup
    // makes reaches WSocket1DnsLookupDone as usual.
    m_socket->CancelDnsLookup();
}

void TResolvePanel::WSocket1DnsLookupDone(QObject*, int Error) {
    if (m_dropping)
        return;
    // The run number and a guarded pointer are taken before events run. For example, if m_run is 3
    // here and the user presses Resolve during processEvents, m_run becomes 4 and this stale
    // answer returns unwritten; the same happens if the panel is destroyed.
    const int run = m_run;
    const QPointer<TResolvePanel> self(this);
    QCoreApplication::processEvents();
    if (self.isNull() || m_run != run)
        return;
    // On error only the status changes; the result field stays as Resolve cleared it.
    if (Error != 0) {
        m_host.SetStatus(QStringLiteral("Status: Unknown Host ") + edt_RsvHost->text());
    } else {
        const QString result = m_socket->DnsResult();
        m_host.SetStatus(QStringLiteral("Status: Lookup complete: ") + edt_RsvHost->text() +
                         QStringLiteral(" (") + result + QStringLiteral(")"));
        edt_RsvHostRsv->setText(result);
    }
    QCoreApplication::processEvents();
}

bool TResolvePanel::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == edt_RsvHost || watched == edt_RsvHostRsv) &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return or Enter in either field mimics the Resolve button: the press shows it down and
        // starts the lookup, the release shows it up. Both are consumed so the edit never sees
        // them, and other keys pass on.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (event->type() == QEvent::KeyRelease) {
                btn_RsvYes->Press().Release();
            } else {
                btn_RsvYes->Press().Press();
                Guarded(&TResolvePanel::btn_RsvYesClick);
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kivra::tools
