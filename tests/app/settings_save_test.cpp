// Saving the settings and the server list from the window: every control survives a save and
// a fresh start, and no save loses what the files held before, whatever goes wrong during it.

#include "app/mainform.h"
#include "support/file_contents.h"
#include "support/netns.h"
#include "support/program_folder.h"
#include "support/recording_services.h"
#include "ui/controls.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace kivra::app {
namespace {

using namespace std::chrono_literals;

class SettingsSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { m_form.reset(); }

    // A program folder with the animation in it, so that start-up reports nothing.
    QString Folder(const QString& name) const {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        test::PutProgramData(folder);
        return folder;
    }

    TMainForm& Start(const QString& folder) {
        m_form = std::make_unique<TMainForm>(folder, m_services);
        return *m_form;
    }
    // Shut-down as Exit performs it: the window is destroyed and saves the settings.
    void Stop() { m_form.reset(); }

    QTemporaryDir m_dir;
    test::RecordingUiServices m_services;
    std::unique_ptr<TMainForm> m_form;
};

using test::ReadFileContents;
using test::WriteFileContents;

void GiveDialUpEntries(TMainForm& form) {
    form.cb_RasConnect->clear();
    form.cb_RasConnect->addItems({"first", "second", "third"});
}

// Every control the settings file feeds, away from its default. `variant` 0 and 1 differ in
// every number and text, so a file holding keys of both is told apart from either.
void SetEveryControl(TMainForm& form, int variant) {
    const QString v = QString::number(variant);
    GiveDialUpEntries(form);
    form.rg_AIMethod->SetItemIndex(1 + variant);
    form.edt_AIFreq->setText(QString::number(15 + variant));
    form.edt_AIHost->setText(QStringLiteral("gw%1.example").arg(v));
    for (int i = 0; i < 4; ++i)
        form.cb_AIOptions->SetChecked(i, i % 2 == variant);
    form.edt_LatHost->setText(QStringLiteral("isp%1.example").arg(v));
    form.se_LatTO->setValue(7 + variant);
    form.se_LatInterval->setValue(1234 + variant);
    form.se_PngBytes->setValue(1000 + variant);
    form.se_PngTO->setValue(9 + variant);
    form.se_TrcBytes->setValue(2000 + variant);
    form.se_TrcTO->setValue(11 + variant);
    form.cb_TrcTestPack->setChecked(false);
    form.rg_TrcMode->SetItemIndex(1);
    form.cb_RasConnect->setCurrentIndex(1 + variant);
    form.edt_RasUserName->setText(QStringLiteral("user%1").arg(v));
    form.edt_RasPassword->setText(QStringLiteral("dial secret %1").arg(v));
    form.cb_RasCnctOnStrt->setChecked(true);
    form.cb_RasAIStrt->setChecked(true);
    form.cb_RasRCID->setChecked(true);
    form.cb_RasDisc->setChecked(true);
    form.se_RasDisc->setValue(90 + variant);
    form.cb_PxyEnable->setChecked(true);
    form.edt_PxyServer->setText(QStringLiteral("proxy%1.example").arg(v));
    form.edt_PxyPort->setText(QString::number(8080 + variant));
    form.edt_PxyUser->setText(QStringLiteral("pxuser%1").arg(v));
    form.edt_PxyPass->setText(QStringLiteral("proxy secret %1").arg(v));
    form.StayOnTop1->setChecked(false);
}

// What every control of the settings file shows, one entry per key in file order.
QStringList EveryControl(const TMainForm& form) {
    QString options;
    for (int i = 0; i < form.cb_AIOptions->count(); ++i)
        options += form.cb_AIOptions->Checked(i) ? u'x' : u'-';
    auto flag = [](bool checked) { return checked ? QStringLiteral("on") : QStringLiteral("off"); };
    return {
        QString::number(form.rg_AIMethod->ItemIndex()),
        form.edt_AIFreq->text(),
        form.edt_AIHost->text(),
        options,
        form.edt_LatHost->text(),
        QString::number(form.se_LatTO->value()),
        QString::number(form.se_LatInterval->value()),
        QString::number(form.se_PngBytes->value()),
        QString::number(form.se_PngTO->value()),
        QString::number(form.se_TrcBytes->value()),
        QString::number(form.se_TrcTO->value()),
        flag(form.cb_TrcTestPack->isChecked()),
        QString::number(form.rg_TrcMode->ItemIndex()),
        QString::number(form.cb_RasConnect->currentIndex()),
        form.edt_RasUserName->text(),
        form.edt_RasPassword->text(),
        flag(form.cb_RasCnctOnStrt->isChecked()),
        flag(form.cb_RasAIStrt->isChecked()),
        flag(form.cb_RasRCID->isChecked()),
        flag(form.cb_RasDisc->isChecked()),
        QString::number(form.se_RasDisc->value()),
        flag(form.cb_PxyEnable->isChecked()),
        form.edt_PxyServer->text(),
        form.edt_PxyPort->text(),
        form.edt_PxyUser->text(),
        form.edt_PxyPass->text(),
        flag(form.StayOnTop1->isChecked()),
    };
}

TEST_F(SettingsSaveTest, EveryControlSurvivesASaveAndAFreshWindow) {
    const QStringList defaults = EveryControl(Start(Folder(QStringLiteral("defaults"))));
    const QString folder = Folder(QStringLiteral("saved"));
    TMainForm& form = Start(folder);
    SetEveryControl(form, 1);
    const QStringList set = EveryControl(form);
    ASSERT_EQ(set.size(), defaults.size());
    for (qsizetype i = 0; i < set.size(); ++i)
        EXPECT_NE(set[i], defaults[i]) << "control " << i << " left at its default";
    form.SaveSettings();
    Stop();

    // The dial-up entries are filled at start-up; with them there, the stored index selects.
    TMainForm& fresh = Start(folder);
    GiveDialUpEntries(fresh);
    fresh.LoadSettings();
    EXPECT_EQ(EveryControl(fresh), set);
    EXPECT_TRUE(m_services.messages.isEmpty())
        << m_services.MessageTexts().join(u'\n').toStdString();
}

// The save once let pending window events run; a handler then ran in the middle of a save, even
// from the window's destructor.
TEST_F(SettingsSaveTest, SavingRunsNoPendingEvent) {
    TMainForm& form = Start(Folder(QStringLiteral("events")));
    bool ran = false;
    QMetaObject::invokeMethod(
        &form, [&] { ran = true; }, Qt::QueuedConnection);
    form.SaveSettings();
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// A CR or zero byte inside a stored value once reached its field and made every later save stop
// at that key. The stray part is dropped on reading: the save is the one of the clean file.
TEST_F(SettingsSaveTest, StrayCrOrZeroByteInAValueIsDroppedOnReading) {
    const QByteArray clean = "[Anti-Idle Options]\r\nHost=a\r\n";
    const QByteArray strays[] = {
        "[Anti-Idle Options]\r\nHost=a\rFrequecy=5\r\n",
        QByteArray("[Anti-Idle Options]\r\nHost=a\0Frequecy=5\r\n", 40),
    };
    auto savedFrom = [&](const QString& name, const QByteArray& content) {
        const QString folder = Folder(name);
        WriteFileContents(folder + QStringLiteral("/kivra2.ini"), content);
        TMainForm& form = Start(folder);
        EXPECT_EQ(form.edt_AIHost->text(), QStringLiteral("a"));
        EXPECT_EQ(form.edt_AIFreq->text(), QString());
        Stop();
        return ReadFileContents(folder + QStringLiteral("/kivra2.ini"));
    };
    const QByteArray expected = savedFrom(QStringLiteral("clean"), clean);
    int folder = 0;
    for (const QByteArray& stray : strays)
        EXPECT_EQ(savedFrom(QStringLiteral("stray%1").arg(++folder), stray), expected);
    EXPECT_TRUE(m_services.messages.isEmpty())
        << m_services.MessageTexts().join(u'\n').toStdString();
}

// A line break pasted into a text field once stopped every save at that key, losing every
// change, at shut-down too. The value ends at the break, as it would when read back.
TEST_F(SettingsSaveTest, PastedLineBreaksEndTheirValueAndTheRestIsSaved) {
    const QString folder = Folder(QStringLiteral("pasted"));
    TMainForm& form = Start(folder);
    form.img_AIArrowClick();
    SetEveryControl(form, 1);
    struct Pasted {
        QLineEdit* field;
        QString text;
        QString stored;
    };
    const Pasted pasted[] = {
        {form.edt_AIHost, QStringLiteral("gw.example\r\nsecond line"),
         QStringLiteral("gw.example")},
        {form.edt_LatHost, QStringLiteral("isp.example\rFrequecy=5"),
         QStringLiteral("isp.example")},
        {form.edt_PxyServer, QStringLiteral("proxy.example\nPort=1"),
         QStringLiteral("proxy.example")},
        {form.edt_PxyUser, QString::fromUtf16(u"pxuser\0x", 8), QStringLiteral("pxuser")},
    };
    for (const Pasted& p : pasted) {
        p.field->clear();
        QGuiApplication::clipboard()->setText(p.text);
        p.field->paste();
        ASSERT_EQ(p.field->text(), p.text) << "the field dropped the line break itself";
    }
    for (const Pasted& p : pasted)
        p.field->setText(p.stored);
    const QStringList expected = EveryControl(form);
    for (const Pasted& p : pasted)
        p.field->setText(p.text);
    form.btn_YesClick();
    EXPECT_TRUE(m_services.messages.isEmpty())
        << m_services.MessageTexts().join(u'\n').toStdString();
    Stop();

    TMainForm& fresh = Start(folder);
    GiveDialUpEntries(fresh);
    fresh.LoadSettings();
    EXPECT_EQ(EveryControl(fresh), expected);
}

// Saving once committed the file key by key: killed in between, it left some keys old and some
// new. A child saves two sets of values in turn until it is killed at a random moment; nothing
// but the program's files stays in the folder.
TEST_F(SettingsSaveTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
    if (const QString loop = qEnvironmentVariable("KIVRA_SAVE_LOOP_DIR"); !loop.isEmpty()) {
        TMainForm& form = Start(loop);
        for (int round = 0;; ++round) {
            SetEveryControl(form, (round + 1) % 2);
            form.SaveSettings();
            if (round == 0)
                WriteFileContents(loop + QStringLiteral("/ready"), "1");
        }
    }

    const QString folder = Folder(QStringLiteral("killed"));
    const QString ini = folder + QStringLiteral("/kivra2.ini");
    TMainForm& form = Start(folder);
    SetEveryControl(form, 0);
    form.SaveSettings();
    const QByteArray first = ReadFileContents(ini);
    SetEveryControl(form, 1);
    form.SaveSettings();
    const QByteArray second = ReadFileContents(ini);
    Stop();
    ASSERT_NE(first, second);

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    for (int round = 0; round < 12; ++round) {
        WriteFileContents(ini, first);
        QFile::remove(folder + QStringLiteral("/ready"));
        test::Daemon child({"env", "KIVRA_SAVE_LOOP_DIR=" + folder.toStdString(),
                            QCoreApplication::applicationFilePath().toStdString(), filter});
        const QDeadlineTimer deadline(60s);
        while (!QFile::exists(folder + QStringLiteral("/ready")) && child.running() &&
               !deadline.hasExpired())
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(child.running()) << "the saving child ended early:\n" << child.Log();
        ASSERT_FALSE(deadline.hasExpired()) << "the saving child never saved";
        std::this_thread::sleep_for(
            std::chrono::microseconds(QRandomGenerator::global()->bounded(20000)));
        ::kill(child.pid(), SIGKILL);
        child.Stop();
        const QByteArray after = ReadFileContents(ini);
        EXPECT_TRUE(after == first || after == second) << "round " << round << ":\n"
                                                       << after.toStdString();
    }
    // A killed save once left its hidden temporary file, scrambled passwords and all. Only a
    // kill in the instant between naming it and the rename can, and the next save removes that.
    Start(folder).SaveSettings();
    Stop();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot,
                                     QDir::Name),
              QStringList({QStringLiteral("clspin.avi"), QStringLiteral("kivra2.ini"),
                           QStringLiteral("ready")}));
}

// A full disk once cut both files short and reported nothing. On a tiny file system of its own,
// with room for the temporary file to start but not to finish, each save must fail loudly and
// leave the old file as it was. The mount lives in a private mount namespace: the test runs
// itself again under unshare(1).
TEST_F(SettingsSaveTest, FullDiskLeavesBothFilesByteForByteAndSaysSo) {
    KIVRA_RUN_WITH_PRIVATE_MOUNTS();

    const QString disk = m_dir.filePath(QStringLiteral("disk"));
    ASSERT_EQ(test::MountTinyDisk(disk.toStdString()), "");
    const QString ini = disk + QStringLiteral("/kivra2.ini");
    const QString servers = disk + QStringLiteral("/Servers.dat");
    QByteArray settings = "; the user's own notes\n[Extra]\n";
    for (int i = 0; i < 400; ++i)
        settings += "key" + QByteArray::number(i) + "=value\n";
    QByteArray list;
    for (int i = 0; i < 600; ++i)
        list += "host" + QByteArray::number(i) + ".example\r\n";
    WriteFileContents(ini, settings);
    WriteFileContents(servers, list);

    // A new copy of either file starts but cannot finish.
    ASSERT_EQ(test::FillAllButOnePage(disk.toStdString()), "");
    ASSERT_GT(settings.size(), 4096);
    ASSERT_GT(list.size(), 4096);

    {
        TMainForm& form = Start(disk);
        m_services.messages.clear(); // no animation on this disk
        SetEveryControl(form, 0);
        form.ServerList1Click();
        form.edt_SrvHost->setText(QStringLiteral("added.example"));
        form.btn_SrvAddClick();
        QTest::mouseClick(form.btn_SrvClose, Qt::LeftButton);
        EXPECT_EQ(m_services.MessageTexts(),
                  QStringList{QStringLiteral("Unable to write to %1.").arg(servers)});
        EXPECT_EQ(ReadFileContents(servers), list);
        Stop();
        EXPECT_EQ(m_services.MessageTexts().value(1),
                  QStringLiteral("Unable to write to %1.").arg(ini));
        EXPECT_EQ(ReadFileContents(ini), settings);
    }
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "a temporary file was left: "
        << QDir(disk).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
}

} // namespace
} // namespace kivra::app
