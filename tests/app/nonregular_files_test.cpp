// The program's files read only when they are regular files of bounded size: a FIFO once hung
// start-up or froze the window, and /dev/zero behind a name grew memory without end. Each reader
// gives the error it gives for any unreadable file, and nothing is written over what is there.

#include "app/inifile.h"
#include "app/mainform.h"
#include "support/recording_services.h"
#include "ui/boundedread.h"
#include "ui/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kivra {
namespace {

TEST(BoundedReadTest, ReadsARegularFileUpToItsLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
    }
    struct Case {
        QString path;
        qint64 limit;
        ui::ReadStatus status;
    };
    const Case cases[] = {
        {path, 100, ui::ReadStatus::Ok},
        {path, 99, ui::ReadStatus::TooLarge},
        {dir.filePath(QStringLiteral("missing")), 100, ui::ReadStatus::Missing},
        {dir.path(), 100, ui::ReadStatus::NotRegular},
        {QStringLiteral("/dev/zero"), 100, ui::ReadStatus::NotRegular},
    };
    for (const Case& c : cases) {
        const ui::FileContent content = ui::ReadRegularFile(c.path, c.limit);
        EXPECT_EQ(content.status, c.status) << c.path.toStdString() << " limit " << c.limit;
        EXPECT_EQ(content.bytes, c.status == ui::ReadStatus::Ok ? QByteArray(100, 'x') : "");
    }
}

// A FIFO with no writer, and a link to /dev/zero, behind every name the program reads.
TEST(NonRegularFilesTest, EveryReaderRefusesThemWithItsOwnError) {
    const char* names[] = {"kivra2.ini", "Servers.dat", "clspin.avi", "Help.hlp"};
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        QTemporaryDir dir;
        for (const char* name : names) {
            const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
            ASSERT_EQ(fifo ? ::mkfifo(path.constData(), 0600) : ::symlink("/dev/zero", path), 0);
        }
        const QString ini = dir.filePath(QStringLiteral("kivra2.ini"));
        const QString servers = dir.filePath(QStringLiteral("Servers.dat"));
        test::RecordingUiServices services;
        {
            app::TMainForm form(dir.path(), services);
            EXPECT_EQ(form.se_PngBytes->value(), 56) << "the settings are the defaults";
            EXPECT_EQ(form.ListBox1->count(), 0);
            EXPECT_EQ(services.MessageTexts(),
                      QStringList({QStringLiteral("Cannot open AVI."),
                                   QStringLiteral("Unable to read %1.").arg(servers)}));
            EXPECT_FALSE(ui::QtUiServices().ShowHelp(dir.filePath(QStringLiteral("Help.hlp"))));
        }
        // Its content unknown, the settings file is not replaced at shut-down.
        EXPECT_EQ(services.MessageTexts().value(2),
                  QStringLiteral("Unable to write to %1.").arg(ini));
        for (const char* name : names) {
            const QFileInfo info(dir.filePath(QString::fromLatin1(name)));
            EXPECT_TRUE(fifo ? !info.isFile() && info.exists() : info.isSymLink()) << name;
        }
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size(),
            4);
    }
}

// A settings file beyond the bound is not ours to read, nor to replace with one holding only
// our keys.
TEST(NonRegularFilesTest, SettingsFileBeyondTheBoundIsLeftAsItIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivra2.ini"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(app::kLargestSettingsFile + 1));
    }
    app::IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ping Options"), QStringLiteral("Bytes"), 56), 56);
    ini.WriteInteger(QStringLiteral("Ping Options"), QStringLiteral("Bytes"), 64);
    EXPECT_THROW(ini.Save(), app::EIniFileException);
    EXPECT_EQ(QFileInfo(path).size(), app::kLargestSettingsFile + 1);
}

} // namespace
} // namespace kivra
