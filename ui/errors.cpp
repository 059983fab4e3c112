/*
 * Turns a message into the error box's text and shows it through UiServices. RunHandler calls a
 * handler and catches whatever it throws, so an exception stops there and becomes an error box.
 */
#include "ui/errors.h"

#include "ui/services.h"

#include <exception>

namespace kivra::ui {

QString ErrorBoxText(const QString& message) {
    // For example, "Disk full" ends in "l", whose code is above ".", so it gets a full stop.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(UiServices& services, const QString& message) {
    services.ShowMessage(QString::fromLatin1(kProductCaption), ErrorBoxText(message),
                         MessageIcon::Error);
}

void RunHandler(UiServices& services, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(services, QString::fromUtf8(error.what()));
    } catch (...) {
        // Not one of ours, but it must not unwind into the toolkit either.
        ShowErrorBox(services, QStringLiteral("Unknown error"));
    }
}

} // namespace kivra::ui
