#pragma once
// The Ping panel: pings one host a chosen number of times with Ping3 and writes each reply and
// a summary into re_Ping. Its switch, lights and options live in the window, reached through
// ToolHost.

#include "tools/toolhost.h"

#include <QFrame>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kivra::net {
class TPing;
} // namespace kivra::net

namespace kivra::ui {
class TCaptionLabel;
class TImageButton;
} // namespace kivra::ui

namespace kivra::tools {

class TPingPanel : public QFrame {
    Q_OBJECT
public:
    // What a run keeps, reset by each Ping command. Times in milliseconds.
    struct RunState {
        int replyNumber = 0;
        int sum = 0;
        int maximum = 0;
        int minimum = kNoMinimum;
        int successes = 0;
        int failures = 0;
    };
    // The minimum before any reply; the summary shows it as 0.
    static constexpr int kNoMinimum = 10000000;

    TPingPanel(ToolHost& host, QWidget* parent);
    ~TPingPanel() override;

    // ---- Handlers ----
    // The switch and Tools > "&Ping": opens the panel, or closes it.
    void btn_PingClick();
    // Ping: starts a run.
    void btn_PngYesClick();
    // Cancel: abandons a pending name lookup.
    void btn_PngNoClick();
    void Ping3DnsLookupDone(QObject* Sender, int Error);
    void Ping3EchoRequest(QObject* Sender);
    void Ping3EchoReply(QObject* Sender, int Error);

    // The echo component, opened at the first run. Throws net::TICMPException when no ICMP
    // socket can be opened.
    net::TPing& Ping3();
    const RunState& State() const { return m_state; }
    // Ends a run in progress: its handlers stop at their next pass of events.
    void EndRun();

    // ---- Controls ----
    QLineEdit* edt_PngHost = nullptr;
    ui::TImageButton* btn_PngYes = nullptr;
    ui::TCaptionLabel* lbl_PngPing = nullptr;
    ui::TImageButton* btn_PngNo = nullptr;
    ui::TCaptionLabel* lbl_PngCancel = nullptr;
    QSpinBox* se_PngTimes = nullptr;
    QPlainTextEdit* re_Ping = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddLine(const QString& text);
    void WriteSummary();
    // Lets pending events run, as the run does between its steps; false when this panel went
    // away meanwhile.
    bool LetEventsRun();
    void Guarded(void (TPingPanel::*handler)());

    ToolHost& m_host;
    std::unique_ptr<net::TPing> m_ping;
    RunState m_state;
    // Increased by every start and by whatever ends a run; a handler that let events run carries
    // on only while it is unchanged.
    int m_run = 0;
};

} // namespace kivra::tools
