#pragma once
// The program's icon in the desktop's notification area: an icon with a tool tip, a popup menu
// on the right button and click events. Where the desktop has no notification area the
// component still holds its state and the program runs on without the icon.

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

namespace kivra::app {

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // The notification area shows no longer tool tips; a longer text is cut to this many
    // characters.
    static constexpr int kMaxHintLength = 62;

    explicit TTrayIcon(QObject* owner = nullptr);
    // Takes the icon out of the notification area when it is there.
    ~TTrayIcon() override;

    void SetIcon(const QIcon& icon);
    const QIcon& Icon() const { return m_icon; }
    void SetHint(const QString& hint);
    const QString& Hint() const { return m_hint; }
    // On: the icon is put into the notification area; off: it is taken out.
    void SetActive(bool active);
    bool Active() const { return m_active; }
    // The menu opened at the pointer by the right button; null for none.
    void SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    QMenu* PopupMenu() const { return m_popupMenu; }

    // The desktop's icon the component drives; its activations are the component's callback.
    QSystemTrayIcon* PlatformIcon() { return &m_platform; }

    // Events, fired only when assigned. A double click gives OnClick, OnDblClick, OnClick.
    std::function<void(QObject* sender)> OnClick;
    std::function<void(QObject* sender)> OnDblClick;
    std::function<void(QObject* sender, Qt::MouseButton button, const QPoint& position)>
        OnRightClick;

private:
    void Update();
    void PlatformActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_platform;
    QIcon m_icon;
    QString m_hint;
    bool m_active = false;
    QPointer<QMenu> m_popupMenu;
};

} // namespace kivra::app
