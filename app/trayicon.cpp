#include "app/trayicon.h"

#include "app/text.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>

namespace kivra::app {

TTrayIcon::TTrayIcon(QObject* owner) : QObject(owner) {
    connect(&m_platform, &QSystemTrayIcon::activated, this, &TTrayIcon::PlatformActivated);
}

TTrayIcon::~TTrayIcon() {
    SetActive(false);
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    m_icon = icon;
    Update();
}

void TTrayIcon::SetHint(const QString& hint) {
    m_hint = FirstCharacters(hint, kMaxHintLength);
    Update();
}

void TTrayIcon::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        Update();
        // Where the desktop has no notification area this shows nothing, and the program runs
        // on without its icon.
        m_platform.show();
    } else {
        m_platform.hide();
    }
}

void TTrayIcon::Update() {
    if (!m_active)
        return;
    m_platform.setIcon(m_icon);
    m_platform.setToolTip(m_hint);
}

void TTrayIcon::PlatformActivated(QSystemTrayIcon::ActivationReason reason) {
    // A handler may end the program and take this component with it.
    const QPointer<TTrayIcon> alive(this);
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (OnClick)
            OnClick(this);
        break;
    case QSystemTrayIcon::DoubleClick:
        // The desktop reports the first click of a double click as a click of its own and the
        // second only as the double click; the second release is a click as well.
        if (OnDblClick)
            OnDblClick(this);
        if (alive && OnClick)
            OnClick(this);
        break;
    case QSystemTrayIcon::Context: {
        const QPoint position = QCursor::pos();
        if (m_popupMenu) {
            // Let the events that came with the click settle before the menu takes the pointer.
            QCoreApplication::processEvents();
            if (!alive)
                return;
            if (m_popupMenu)
                m_popupMenu->popup(position);
        }
        if (OnRightClick)
            OnRightClick(this, Qt::RightButton, position);
        break;
    }
    default:
        break;
    }
}

} // namespace kivra::app
