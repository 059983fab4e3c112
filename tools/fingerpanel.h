#pragma once
// The Finger panel: asks a finger server about "user@host" and shows its answer in re_finger as
// plain text. It pings the host with FingerPing first (where an echo socket can be opened),
// then runs the query with FingerCli whatever the ping gave. Its switch and lights live in the
// window, reached through ToolHost.

#include "tools/toolhost.h"

#include <QFrame>
#include <memory>

class QLineEdit;
class QPlainTextEdit;

namespace kivra::net {
class TFinger;
class TPing;
} // namespace kivra::net

namespace kivra::ui {
class TCaptionLabel;
class TImageButton;
} // namespace kivra::ui

namespace kivra::tools {

class TFingerPanel : public QFrame {
    Q_OBJECT
public:
    // The address the invalid-address box shows as an example.
    static constexpr char kSampleAddress[] = "user@example.com";
    // How long a step of the query may wait, in seconds.
    static constexpr int kQueryTimeOut = 10;

    TFingerPanel(ToolHost& host, QWidget* parent);
    ~TFingerPanel() override;

    // ---- Handlers ----
    // The switch and Tools > "&Finger": opens the panel, or closes it.
    void btn_FingerClick();
    // Query: checks the address, then looks up its host.
    void btn_FngYesClick();
    // Cancel, on the release of the mouse button: ends a lookup or a query in progress.
    void btn_FngNoMouseUp();
    void FingerPingDnsLookupDone(QObject* Sender, int Error);
    void FingerPingEchoReply(QObject* Sender, int Error);

    // The echo component, opened at the first query. Throws net::TICMPException when no ICMP
    // socket can be opened.
    net::TPing& FingerPing();
    net::TFinger& FingerCli() { return *m_finger; }

    // ---- Controls ----
    QLineEdit* edt_Finger = nullptr;
    ui::TImageButton* btn_FngYes = nullptr;
    ui::TCaptionLabel* lbl_fngQuery = nullptr;
    ui::TImageButton* btn_FngNo = nullptr;
    ui::TCaptionLabel* lbl_FngCancel = nullptr;
    QPlainTextEdit* re_finger = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lets pending events run; false when this panel went away meanwhile.
    bool LetEventsRun();
    void Guarded(void (TFingerPanel::*handler)());
    QString HostPart() const;

    // Whether the panel closed since the query now under way was started.
    bool Closed() const { return m_run != m_queryRun; }

    ToolHost& m_host;
    std::unique_ptr<net::TPing> m_ping;
    std::unique_ptr<net::TFinger> m_finger;
    // Increased whenever the panel closes: a query that was running then ends without a word.
    int m_run = 0;
    int m_queryRun = 0; // m_run when the current query started
};

} // namespace kivra::tools
