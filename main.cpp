// Program entry: wires the application object, the desktop services and the main window, and
// runs the event loop until Exit.
#include "app/application.h"
#include "app/mainform.h"
#include "ui/services.h"

#include <memory>

int main(int argc, char** argv) {
    kivra::app::KivraApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kivra::app::kProductCaption));
    // The main window only hides when closed; Exit alone ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    kivra::ui::QtUiServices services;
    app.SetUiServices(&services);

    auto form =
        std::make_unique<kivra::app::TMainForm>(QCoreApplication::applicationDirPath(), services);
    const int status = QApplication::exec();
    // Destroying the window saves the settings.
    form.reset();
    return status;
}
