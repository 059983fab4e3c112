#include "app/application.h"

#include "ui/services.h"

#include <exception>

namespace kivra::app {

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

KivraApplication::KivraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void ShowErrorBox(ui::UiServices& services, const QString& message) {
    services.ShowMessage(QString::fromLatin1(kProductCaption), ErrorBoxText(message),
                         ui::MessageIcon::Error);
}

bool KivraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (m_services)
            ShowErrorBox(*m_services, QString::fromUtf8(error.what()));
    }
    return false;
}

} // namespace kivra::app
