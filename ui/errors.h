#pragma once
// The program's general error handler. Every handler the toolkit calls into (a click, a menu
// command, a key, a timer, a tray callback, a local socket) runs through RunHandler, whichever
// folder its widget lives in: an error escaping the handler ends it there and is shown in the
// error box, and the program keeps running. Nothing is thrown through the toolkit's own code,
// which is not built to unwind.

#include <QString>
#include <functional>

namespace kivra::ui {

class UiServices;

inline constexpr char kProductCaption[] = "Kivra v2.1";

// The text of the general error box: a full stop is added when the last character's code is
// above that of the full stop (letters, digits, "?"), not after ".", "!" or a space.
QString ErrorBoxText(const QString& message);

// Shows an error that ended a handler: a box captioned with the product caption.
void ShowErrorBox(UiServices& services, const QString& message);

// Runs a handler; whatever it throws ends it and is shown in the error box.
void RunHandler(UiServices& services, const std::function<void()>& handler);

} // namespace kivra::ui
