#pragma once
// The last stop of an error that an application handler raised inside a network component's
// event (a readiness notice, a finished lookup) and that no handler of the component took. It
// must not cross the event loop, which is not built to unwind: it goes to the one handler the
// application installs, which shows it, and is dropped while none is installed. Main thread
// only, as every event of the components.

#include <QString>
#include <functional>

namespace kivra::net {

using UnhandledErrorHandler = std::function<void(const QString& message)>;

// Installs `handler` (empty: none) and returns the one it replaces.
UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler handler);

// Hands on the exception being handled: call inside a catch block only. The message is what()
// of a std::exception, "Unknown error" for anything else.
void ReportUnhandledError() noexcept;
void ReportUnhandledError(const QString& message) noexcept;

} // namespace kivra::net
