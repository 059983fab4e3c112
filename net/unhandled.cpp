#include "net/unhandled.h"

#include <exception>
#include <utility>

namespace kivra::net {

namespace {

UnhandledErrorHandler& Installed() {
    static UnhandledErrorHandler handler;
    return handler;
}

} // namespace

UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler handler) {
    return std::exchange(Installed(), std::move(handler));
}

void ReportUnhandledError() noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        ReportUnhandledError(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportUnhandledError(QStringLiteral("Unknown error"));
    }
}

void ReportUnhandledError(const QString& message) noexcept {
    try {
        if (const UnhandledErrorHandler& handler = Installed())
            handler(message);
    } catch (...) {
        // The handler is the last stop; what it raises has nowhere left to go.
    }
}

} // namespace kivra::net
