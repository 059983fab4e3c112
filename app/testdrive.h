#pragma once
// A run of the real program that the installation tests drive without a display or a person
// (built only with the CMake option KIVRA_TEST_HOOKS; otherwise FromEnvironment gives null):
// when the environment variable KIVRA_TEST_DRIVE names a host, message boxes are answered
// with their escape button and their text printed, and once the start-up has run the program
// pings that host once, writes its server list and a line of session log, prints what it saw
// and ends through Exit, saving its settings as at any end.

#include <QObject>
#include <QString>
#include <memory>

class QTimer;

namespace kivra::app {

class TMainForm;

class TestDrive : public QObject {
public:
    // Null when no test drive is asked for. Made before the main window, so that a box its
    // start-up shows is answered.
    static std::unique_ptr<TestDrive> FromEnvironment();

    // Runs the drive from the event loop, once the start-up of `form` is over.
    void Start(TMainForm& form);

private:
    explicit TestDrive(const QString& host);
    void DismissBoxes();
    void Run(TMainForm& form);

    QString m_host;
    QTimer* m_boxWatch = nullptr;
};

} // namespace kivra::app
