#pragma once
// The holder window: created first and never seen, it is the program's principal window (closing
// it ends the program) and carries the notification-area icon with its menu, through which the
// main window is shown and hidden.

#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

namespace kivra::ui {
class UiServices;
}

namespace kivra::app {

class TMainForm;
class TTrayIcon;

class THoldForm : public QWidget {
    Q_OBJECT
public:
    explicit THoldForm(ui::UiServices& services, QWidget* parent = nullptr);
    ~THoldForm() override;

    // The window the tray commands act on. The holder exists before it, so it is handed over
    // once built; the tray menu then follows its visibility.
    void SetMainForm(TMainForm* form);

    // Shows the main window in its normal state and brings it to the front.
    void ShowMainForm();

    // ---- Handlers ----
    void TrayIcon1Click();
    void ShowKivra1Click();
    void Help3Click();
    void About2Click();
    void Exit2Click();

    TTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ShowKivra1 = nullptr;
    QAction* Help3 = nullptr;
    QAction* About2 = nullptr;
    QAction* Exit2 = nullptr;

Q_SIGNALS:
    // The holder was closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs the menu item's handler through the application's general error handler.
    void Bind(QAction* item, void (THoldForm::*handler)());
    void FormShow();
    void FormHide();

    ui::UiServices& m_services;
    QPointer<TMainForm> m_form;
};

} // namespace kivra::app
