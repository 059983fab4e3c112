/*
 * Builds the never-seen holder window with its tray icon and popup menu, and routes every menu
 * item and tray click through RunHandler so their errors reach the error box. SetMainForm hands
 * over the main window later; its FormShow and FormHide signals then keep the first menu item's
 * Show/Hide label in step. Exit closes the holder, whose closeEvent emits Closed.
 */
#include "app/holdform.h"

#include "app/about.h"
#include "app/application.h"
#include "app/mainform.h"
#include "app/trayicon.h"
#include "ui/pictures.h"
#include "ui/services.h"

#include <QCloseEvent>
#include <QMenu>

namespace kivra::app {

THoldForm::THoldForm(ui::UiServices& services, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_services(services) {
    setWindowTitle(QString::fromLatin1(kProductCaption));
    // Never seen: no size, far off the screen.
    setGeometry(5000, 5000, 0, 0);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setAccessibleName(QString::fromLatin1(kProductCaption));
    ShowKivra1 = PopupMenu1->addAction(QStringLiteral("&Show Kivra"));
    Help3 = PopupMenu1->addAction(QStringLiteral("&Help"));
    About2 = PopupMenu1->addAction(QStringLiteral("&About..."));
    PopupMenu1->addSeparator();
    Exit2 = PopupMenu1->addAction(QStringLiteral("E&xit"));
    Bind(ShowKivra1, &THoldForm::ShowKivra1Click);
    Bind(Help3, &THoldForm::Help3Click);
    Bind(About2, &THoldForm::About2Click);
    Bind(Exit2, &THoldForm::Exit2Click);

    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->SetIcon(ui::pictures::ProgramIcons());
    TrayIcon1->SetHint(QString::fromLatin1(kProductCaption));
    TrayIcon1->SetPopupMenu(PopupMenu1);
    // A tray click only ever shows the main window; hiding it is left to the menu item.
    TrayIcon1->OnClick = [this](QObject*) { RunHandler(m_services, [this] { TrayIcon1Click(); }); };
    TrayIcon1->SetActive(true);
}

// The member-function pointer is captured by value, so one lambda shape serves every menu item.
void THoldForm::Bind(QAction* item, void (THoldForm::*handler)()) {
    connect(item, &QAction::triggered, this,
            [this, handler] { RunHandler(m_services, [this, handler] { (this->*handler)(); }); });
}

THoldForm::~THoldForm() {
    // The icon leaves the notification area with the holder.
    delete TrayIcon1;
    TrayIcon1 = nullptr;
}

void THoldForm::SetMainForm(TMainForm* form) {
    // Drops the old form's connections first, so a replaced form no longer relabels this menu.
    if (m_form)
        disconnect(m_form, nullptr, this, nullptr);
    m_form = form;
    if (!form)
        return;
    connect(form, &TMainForm::FormShow, this,
            [this] { RunHandler(m_services, [this] { FormShow(); }); });
    connect(form, &TMainForm::FormHide, this,
            [this] { RunHandler(m_services, [this] { FormHide(); }); });
    // The main window showed itself while it was being built, before anyone listened.
    if (form->isVisible())
        FormShow();
}

void THoldForm::ShowMainForm() {
    if (!m_form)
        return;
    m_form->show();
    // Clears only the minimized bit, keeping a maximized or full-screen state as it was.
    m_form->setWindowState(m_form->windowState() & ~Qt::WindowMinimized);
    m_form->raise();
    m_form->activateWindow();
}

void THoldForm::FormShow() {
    ShowKivra1->setText(QStringLiteral("Hide Kivra"));
}

void THoldForm::FormHide() {
    ShowKivra1->setText(QStringLiteral("Show Kivra"));
}

void THoldForm::TrayIcon1Click() {
    ShowMainForm();
}

void THoldForm::ShowKivra1Click() {
    if (!m_form)
        return;
    // Toggles by the form's actual visibility, so the item's label and its effect cannot disagree.
    if (m_form->isVisible()) {
        m_form->hide();
        FormHide();
    } else {
        m_form->show();
        FormShow();
    }
}

void THoldForm::Help3Click() {
    if (m_form)
        m_form->Help1Click();
}

void THoldForm::About2Click() {
    // m_form is null before SetMainForm or after the form is destroyed; the About box then has no
    // parent.
    ShowAboutBox(m_services, m_form);
}

void THoldForm::Exit2Click() {
    close();
}

void THoldForm::closeEvent(QCloseEvent* event) {
    // Accepting lets the holder close; whoever listens to Closed ends the program.
    event->accept();
    Q_EMIT Closed();
}

} // namespace kivra::app
