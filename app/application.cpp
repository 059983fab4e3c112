/*
 * Sends network components' unhandled errors to the error box while a NetworkErrorBox lives; its
 * destructor removes the handler.
 */
#include "app/application.h"

#include "net/unhandled.h"

namespace kivra::app {

NetworkErrorBox::NetworkErrorBox(ui::UiServices& services) {
    net::SetUnhandledErrorHandler(
        [&services](const QString& message) { ShowErrorBox(services, message); });
}

NetworkErrorBox::~NetworkErrorBox() {
    net::SetUnhandledErrorHandler(nullptr);
}

} // namespace kivra::app
