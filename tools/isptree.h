#pragma once
// The ISP Tree panel: maps the address block of a host. It takes the host's IPv4 address
// (through WSocket2 when a name is given), keeps all but its last byte and lists in tv_ISP,
// in address order, every address from .1 to .255 that has a name, as name + " (" + address +
// ")", with the window's progress bar Gauge1 following the sweep. The list can be saved as text.
//
// The sweep asks for the names ahead of where it stands, several at a time on resolver threads,
// and takes the answers strictly in address order, so that the entries, the status texts and
// the progress bar come exactly as one blocking lookup after another would give them, while
// the window goes on handling its events (which is how Cancel and Close reach the sweep).

#include "tools/toolhost.h"
#include "ui/services.h"

#include <QFrame>
#include <memory>

class QLineEdit;
class QTreeWidget;

namespace kivra::net {
class TWSocket;
} // namespace kivra::net

namespace kivra::ui {
class TCaptionLabel;
class TGauge;
class TImageButton;
} // namespace kivra::ui

namespace kivra::tools {

class NameLookahead;

class TISPTreePanel : public QFrame {
    Q_OBJECT
public:
    // How many names the sweep asks for ahead of the address it shows.
    static constexpr int kLookupsAhead = 64;

    // Gauge1 is the window's, beside the status line.
    TISPTreePanel(ToolHost& host, QWidget* parent);
    ~TISPTreePanel() override;

    // ---- Handlers ----
    // Tools > "&ISP Tree": opens the panel (it is never closed from the menu).
    void ISPTree1Click();
    // Map ISP: maps the block of the host in edt_ISPHost.
    void btn_ISPMapClick();
    // Cancel: the sweep stops before its next address; entries found so far stay.
    void btn_ISPCancelClick();
    void btn_IspSaveClick();
    void btn_ISPCloseClick();
    void WSocket2DnsLookupDone(QObject* Sender, int Error);

    net::TWSocket& WSocket2() { return *m_socket; }
    bool SweepActive() const { return m_sweepActive; }
    // Writes the entries to `path`, one line each, a tab per level of nesting, CR LF after each,
    // replacing the file only once everything is written. Throws std::runtime_error on failure.
    void SaveTree(const QString& path) const;

    // ---- Controls ----
    QLineEdit* edt_ISPHost = nullptr;
    ui::TImageButton* btn_ISPMap = nullptr;
    ui::TCaptionLabel* lbl_ISPMap = nullptr;
    ui::TImageButton* btn_ISPCancel = nullptr;
    ui::TCaptionLabel* lbl_ISPCancel = nullptr;
    QTreeWidget* tv_ISP = nullptr;
    ui::TImageButton* btn_IspSave = nullptr;
    ui::TCaptionLabel* lbl_IspSave = nullptr;
    ui::TImageButton* btn_ISPClose = nullptr;
    ui::TCaptionLabel* lbl_ISPClose = nullptr;
    const ui::SaveFileDialog SaveDialog1{QStringLiteral("Text Document (*.txt);;All Files (*)"),
                                         QStringLiteral("txt"), QStringLiteral("untitled"), true};
    // The window's progress bar beside the status line, which the sweep drives.
    ui::TGauge* Gauge1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Guarded(void (TISPTreePanel::*handler)());
    // Sweeps the block of m_sweepAddress while the sweep-active flag stays set.
    void Sweep();
    // Lets pending events run; false when the panel went away or the sweep of `run` was
    // superseded (by Close or another map) meanwhile.
    bool LetEventsRun(int run);

    ToolHost& m_host;
    std::unique_ptr<net::TWSocket> m_socket;
    QString m_sweepAddress;
    bool m_sweepActive = false;
    // Increased by every new map and by Close: a name lookup or a sweep of an earlier run ends
    // without touching the panel again.
    int m_run = 0;
    int m_lookupRun = 0; // m_run when the name lookup now pending was started
    // The names the running sweep asks for ahead. The panel holds it, not the sweep, so that a
    // new map or Close cancels its lookups at once, even while the sweep it served is still to
    // unwind from under the new one.
    std::unique_ptr<NameLookahead> m_lookahead;
};

} // namespace kivra::tools
