// Program entry: one copy per user, then the holder window with the tray icon, the main window,
// and the event loop until Exit.
#include "app/application.h"
#include "app/commandline.h"
#include "app/holdform.h"
#include "app/just1_32.h"
#include "app/mainform.h"
#include "app/testdrive.h"
#include "net/icmp_echo.h"
#include "ui/services.h"

#include <QApplication>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    const bool secureMode = kivra::app::RunsInSecureMode();
    if (secureMode)
        kivra::app::ClearCodeLoadingEnvironment();
    // --version and --help answer without a display.
    if (const auto status =
            kivra::app::HandleCommandLine(argc, argv, std::cout, std::cerr, secureMode))
        return *status;
    // At rest the window draws only its small animation. On X11, Qt hands each frame over in
    // shared memory and waits for the server's answer every time; for a few thousand pixels,
    // sending them in the request costs less.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    // Raw ICMP sockets come from the helper installed beside the executable, when this process
    // may not open them itself.
    kivra::net::IcmpSetSocketHelperFolder(QCoreApplication::applicationDirPath());
    kivra::ui::QtUiServices services;
    // Handlers that a network component calls from the event loop report to the error box too.
    const kivra::app::NetworkErrorBox networkErrors(services);

    // Decided before any window exists: a later start brings the running copy forward and ends
    // here, having run no start-up and touched no file of the program.
    kivra::app::TPreviousInstance previous(kivra::app::TPreviousInstance::DefaultName(),
                                           kivra::app::TPreviousInstance::DefaultFolder());
    kivra::app::TJustOne32 justOne(previous, services);
    if (previous.PreviousInstanceFound) {
        justOne.ActivatePrevious();
        return 0;
    }
    justOne.Listen();

    QApplication::setApplicationName(QString::fromLatin1(kivra::app::kProductCaption));
    // The main window only hides when closed; closing the holder window alone ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto testDrive = kivra::app::TestDrive::FromEnvironment();
    auto holder = std::make_unique<kivra::app::THoldForm>(services);
    // Ends the event loop outright. A quit request would first ask every window to close, and the
    // main window refuses (it only hides), which would cancel the end.
    QObject::connect(holder.get(), &kivra::app::THoldForm::Closed, &app,
                     [] { QCoreApplication::exit(0); });
    // Without a notification area, a later start is the way back to a hidden window.
    justOne.OnShowRequest = [&holder] { holder->ShowMainForm(); };

    auto form =
        std::make_unique<kivra::app::TMainForm>(QCoreApplication::applicationDirPath(), services);
    holder->SetMainForm(form.get());
    form->SetExitHandler([&holder] { holder->close(); });
    if (testDrive)
        testDrive->Start(*form);

    const int status = QApplication::exec();
    // Saving lets pending events run: a later start arriving now must not show a window that is
    // going away, and no click may reach it.
    justOne.OnShowRequest = nullptr;
    form->setEnabled(false);
    // The main window goes first and saves the settings; the holder then takes the icon away.
    form.reset();
    holder.reset();
    return status;
}
