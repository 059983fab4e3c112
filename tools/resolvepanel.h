#pragma once
// The Resolve panel: a host name to its first IPv4 address through WSocket1's asynchronous
// lookup, a dotted address to its host name by a blocking reverse lookup, and, with an empty
// input, this machine's own name and address. Results go to edt_RsvHostRsv and the status line.
// Its menu item Tools > "&Resolve" lives in the window, which keeps the item's check mark with
// the panel through OpenChanged.

#include "tools/toolhost.h"

#include <QFrame>
#include <memory>

class QLineEdit;

namespace kivra::net {
class TWSocket;
} // namespace kivra::net

namespace kivra::ui {
class TCaptionLabel;
class TImageButton;
} // namespace kivra::ui

namespace kivra::tools {

class TResolvePanel : public QFrame {
    Q_OBJECT
public:
    // What the result field shows for a dotted address that has no name.
    static constexpr char kNoName[] = "invalid Host/IP address";

    TResolvePanel(ToolHost& host, QWidget* parent);
    ~TResolvePanel() override;

    // ---- Handlers ----
    // Tools > "&Resolve" and Close: opens the panel, or closes it.
    void Resolve1Click();
    void btn_RsvYesClick();
    // Cancel: ends a pending name lookup, which then reports an unknown host.
    void btn_RsvNoClick();
    void WSocket1DnsLookupDone(QObject* Sender, int Error);

    net::TWSocket& WSocket1() { return *m_socket; }

    // ---- Controls ----
    QLineEdit* edt_RsvHost = nullptr;
    ui::TImageButton* btn_RsvYes = nullptr;
    ui::TCaptionLabel* lbl_RsvResolve = nullptr;
    ui::TImageButton* btn_RsvNo = nullptr;
    ui::TCaptionLabel* lbl_RsvCancel = nullptr;
    QLineEdit* edt_RsvHostRsv = nullptr;
    ui::TImageButton* btn_RsvClose = nullptr;
    ui::TCaptionLabel* lbl_RsvClose = nullptr;

Q_SIGNALS:
    // The panel has opened (true) or closed (false).
    void OpenChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Guarded(void (TResolvePanel::*handler)());
    void ResolveLocalHost();
    void ResolveAddress(const QString& input);
    // Cancels a name lookup still under way without a word from it.
    void DropPendingLookup();

    ToolHost& m_host;
    std::unique_ptr<net::TWSocket> m_socket;
    // Set while a lookup is dropped: it reports nothing.
    bool m_dropping = false;
    // Increased by every Resolve and by Close: an answer being shown when either comes stops
    // there.
    int m_run = 0;
};

} // namespace kivra::tools
