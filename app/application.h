#pragma once
// The application's error net. The general error handler itself (RunHandler, the error box)
// lives in ui/errors.h, where every folder's widgets reach it; this adds what only the
// application can do: give the network components' unhandled errors to the error box.

#include "ui/errors.h"

namespace kivra::app {

using ui::ErrorBoxText;
using ui::kProductCaption;
using ui::RunHandler;
using ui::ShowErrorBox;

// While it lives, an error that a handler raised inside a network component's event and that
// no handler of the component took (net/unhandled.h) is shown in the error box.
class NetworkErrorBox {
public:
    explicit NetworkErrorBox(ui::UiServices& services);
    ~NetworkErrorBox();
    NetworkErrorBox(const NetworkErrorBox&) = delete;
    NetworkErrorBox& operator=(const NetworkErrorBox&) = delete;
};

} // namespace kivra::app
