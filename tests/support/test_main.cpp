// One QApplication for the whole test program, on the offscreen platform, so that widget
// tests run headless and nothing waits on a display.
#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

// A test program whose code needs the program's own application object defines this; the
// others get a plain QApplication.
__attribute__((weak)) QApplication* CreateTestApplication(int& argc, char** argv) {
    return new QApplication(argc, argv);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime =
            QDir::tempPath() + QStringLiteral("/kivra-test-runtime-") + QString::number(getuid());
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app(CreateTestApplication(argc, argv));
    return RUN_ALL_TESTS();
}
