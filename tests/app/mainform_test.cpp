// The main window driven as a user drives it: built on a temporary program folder, clicked and
// typed into, and judged by its controls and the files it writes.

#include "app/application.h"
#include "app/inifile.h"
#include "app/mainform.h"
#include "app/password.h"
#include "app/tikclock.h"
#include "net/ping.h"
#include "net/wsocket.h"
#include "support/event_loop.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/recording_services.h"
#include "ui/animate.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace kivra::app {
namespace {

// Each test gets a fresh temporary program folder and a services object that records what the
// window shows or opens instead of showing it. Start builds the window over that folder. TearDown
// destroys it so its shut-down save runs while m_services and m_dir still exist. The member order,
// with the form declared last, keeps that true even where TearDown is skipped.
class MainFormTest : public ::testing::Test {
protected:
    // A folder that could not be made stops the test here, before Start builds a window over a
    // missing path.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Destroying the form runs the same shut-down save that Stop runs, so a test that never calls
    // Stop still writes kivra2.ini.
    void TearDown() override { m_form.reset(); }

    // Every file a test touches lives in the temporary folder; names are plain Latin-1 literals.
    QString File(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // WriteOnly truncates, so this replaces any earlier content. The ASSERT inside this void
    // helper ends only the helper, not the test that called it.
    void WriteFile(const char* name, const QByteArray& content) {
        QFile file(File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A missing or unreadable file reads as an empty array, so tests that must tell "absent" from
    // "empty" check QFile::exists as well.
    QByteArray ReadFile(const char* name) const {
        QFile file(File(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The new window is built before the old one, if any, is released by the assignment. For a
    // moment both exist, and the old one's shut-down save lands after the new one has read the
    // settings. Tests that restart therefore reset m_form first.
    TMainForm& Start() {
        m_form = std::make_unique<TMainForm>(m_dir.path(), m_services);
        return *m_form;
    }

    // Shut-down as Exit performs it: the window is destroyed and saves the settings.
    void Stop() { m_form.reset(); }

    // The start-up test expects the animation to be running. Another test removes clspin.avi to
    // make it fail, so the folder is expected to hold that file from the start.
    test::ProgramFolder m_dir;
    // Collects messages (caption and text), help requests and opened URLs for the tests to
    // inspect.
    test::RecordingUiServices m_services;
    // Null until Start; reset by Stop, TearDown or a test that restarts the window.
    std::unique_ptr<TMainForm> m_form;
};

// ---- Start-up -------------------------------------------------------------------------------

TEST_F(MainFormTest, StartsWithTheDefaultsWhenThereIsNoSettingsFile) {
    TMainForm& form = Start();

    // With no kivra2.ini every control takes its built-in default, starting with the first
    // anti-idle method.
    EXPECT_EQ(form.rg_AIMethod->ItemIndex(), 0);
    EXPECT_EQ(form.rg_AIMethod->Item(0), QStringLiteral("HTTP Gets"));
    EXPECT_EQ(form.edt_AIFreq->text(), QString());
    // All four anti-idle option items start unchecked.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(form.cb_AIOptions->Checked(i)) << i;
    // Time-outs default to 5, the latency interval to 500, and both packet sizes to 56.
    EXPECT_EQ(form.se_LatTO->value(), 5);
    EXPECT_EQ(form.se_LatInterval->value(), 500);
    EXPECT_EQ(form.se_PngBytes->value(), 56);
    EXPECT_EQ(form.se_PngTO->value(), 5);
    EXPECT_EQ(form.se_TrcBytes->value(), 56);
    EXPECT_EQ(form.se_TrcTO->value(), 5);
    EXPECT_TRUE(form.cb_TrcTestPack->isChecked());
    EXPECT_EQ(form.rg_TrcMode->ItemIndex(), 0);
    EXPECT_EQ(form.rg_TrcMode->Item(0), QStringLiteral("Asynchronous"));
    for (QCheckBox* box : {form.cb_RasCnctOnStrt, form.cb_RasAIStrt, form.cb_RasRCID,
                           form.cb_RasDisc, form.cb_PxyEnable})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    EXPECT_EQ(form.se_RasDisc->value(), 60);
    // Stay on Top starts checked, and the window flag agrees with the menu item.
    EXPECT_TRUE(form.StayOnTop1->isChecked());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kivra v2.1"));
    // The client area has a fixed size at start-up.
    EXPECT_EQ(form.client->size(), QSize(449, 249));
    EXPECT_TRUE(form.pnl_History->isVisible());
    // The start-up's connection check has the last word.
    EXPECT_EQ(form.Status(), QStringLiteral("Status: No connection was detected."));
    // No question is pending, so the No button stays hidden.
    EXPECT_TRUE(form.btn_No->isHidden());
    EXPECT_TRUE(form.anm_CL->Active());
    EXPECT_TRUE(m_services.messages.isEmpty());
    // Start-up reads the settings but must not write them; only Yes or shut-down does.
    EXPECT_FALSE(QFile::exists(File("kivra2.ini"))) << "start-up only reads the settings";
}

// Each case writes one small settings file and checks how the window reads it. Section and key
// names are matched regardless of case ("[PING OPTIONS] bytes" is read like "[Ping Options]
// Bytes"). A 0x prefix is read as hexadecimal, so 0x0A gives 10. A value that is not a number
// leaves the default (abc gives 5).
TEST_F(MainFormTest, StoredValuesAreDecodedAsTheFileHoldsThem) {
    struct Case {
        QByteArray file;
        std::function<void(TMainForm&)> check;
    };
    const Case cases[] = {
        {"[Anti-Idle Options]\nOptions=31\n",
         [](TMainForm& f) {
             // The stored number 31 turns into items 1 and 3 checked and items 0 and 2 unchecked;
             // this pattern fixes how the reader maps the number to the four items.
             EXPECT_FALSE(f.cb_AIOptions->Checked(0));
             EXPECT_TRUE(f.cb_AIOptions->Checked(1));
             EXPECT_FALSE(f.cb_AIOptions->Checked(2));
             EXPECT_TRUE(f.cb_AIOptions->Checked(3));
         }},
        {"[Latency Test]\nTime-out=0x0A\n",
         [](TMainForm& f) { EXPECT_EQ(f.se_LatTO->value(), 10); }},
        {"[Latency Test]\nTime-out=abc\n", [](TMainForm& f) { EXPECT_EQ(f.se_LatTO->value(), 5); }},
        {"[PING OPTIONS]\nbytes=1000\n",
         [](TMainForm& f) { EXPECT_EQ(f.se_PngBytes->value(), 1000); }},
        {"[Traceroute Options]\nTest Packet=0\nMode=1\n",
         [](TMainForm& f) {
             // Test Packet=0 clears the check box, and Mode=1 selects the second traceroute mode.
             EXPECT_FALSE(f.cb_TrcTestPack->isChecked());
             EXPECT_EQ(f.rg_TrcMode->ItemIndex(), 1);
         }},
        {"[General]\nStay on Top=0\n",
         [](TMainForm& f) {
             // Stay on Top=0 clears both the menu check and the window flag at start-up.
             EXPECT_FALSE(f.StayOnTop1->isChecked());
             EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
         }},
        // No dial-up entries exist, so any stored connection selects nothing.
        {"[Dial-Up Options]\nConnection=0\nUsername=joe\n",
         [](TMainForm& f) {
             // The user name is still read even though the stored connection index matches no
             // entry.
             EXPECT_EQ(f.cb_RasConnect->currentIndex(), -1);
             EXPECT_EQ(f.edt_RasUserName->text(), QStringLiteral("joe"));
         }},
    };
    // Each case gets its own fresh window, so defaults from one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        WriteFile("kivra2.ini", c.file);
        c.check(Start());
        // Resetting runs the shut-down save, which rewrites kivra2.ini. The next case's WriteFile
        // then overwrites it, so each case starts from its own text only.
        m_form.reset();
    }
}

// A missing animation file produces one message and stops the animation. Reading the settings and
// the server list still happens after it.
TEST_F(MainFormTest, MissingAnimationIsReportedAndStartUpGoesOn) {
    QFile::remove(File("clspin.avi"));
    WriteFile("kivra2.ini", "[Ping Options]\nBytes=77\n");
    // A single CRLF-terminated line gives exactly one server entry.
    WriteFile("Servers.dat", "a.example\r\n");

    TMainForm& form = Start();

    ASSERT_EQ(m_services.messages.size(), 1);
    // Error boxes carry the program's title as their caption.
    EXPECT_EQ(m_services.messages[0].caption, QStringLiteral("Kivra v2.1"));
    EXPECT_EQ(m_services.messages[0].text, QStringLiteral("Cannot open AVI."));
    EXPECT_FALSE(form.anm_CL->Active());
    EXPECT_EQ(form.se_PngBytes->value(), 77);
    EXPECT_EQ(form.ListBox1->count(), 1);
}

// A directory named Servers.dat cannot be read as a file. The error names the full path, and the
// window still opens with an empty list.
TEST_F(MainFormTest, AnUnreadableServerListIsReportedAndTheWindowStaysUp) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Servers.dat")));
    TMainForm& form = Start();
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_TRUE(m_services.messages[0].text.contains(File("Servers.dat")))
        << m_services.messages[0].text.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ListBox1->count(), 0);
}

// ---- Options panels -------------------------------------------------------------------------

TEST_F(MainFormTest, EachOptionsPanelAsksItsQuestion) {
    // Each case opens a panel through its handler, called through a member-function pointer, and
    // then answers No. Every panel asks its own question, clears the status text to "Status:" and
    // shows Yes and No. Only the anti-idle and dial-up panels hide the history.
    TMainForm& form = Start();
    struct Case {
        void (TMainForm::*open)();
        QWidget* panel;
        const char* question;
        bool hidesHistory;
    };
    const Case cases[] = {
        {&TMainForm::img_AIArrowClick, form.sb_AI, "Save changes to Anti-Idle Options?", true},
        {&TMainForm::img_LatArrowClick, form.pnl_Latency, "Save changes to Latency Options?",
         false},
        {&TMainForm::img_PngArrowClick, form.pnl_PingOptions, "Save changes to Ping Options?",
         false},
        {&TMainForm::img_TrcArrowClick, form.pnl_traceOptions,
         "Save changes to Traceroute Options?", false},
        {&TMainForm::DialUpOptions1Click, form.pnl_DialUp, "Save changes to Dial-Up Options?",
         true},
        {&TMainForm::ProxySettings1Click, form.pnl_Proxy, "Save changes to Proxy Settings?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        // Setting a busy status first proves that opening the panel resets it.
        form.SetStatus(QStringLiteral("Status: busy"));
        (form.*c.open)();
        EXPECT_TRUE(c.panel->isVisible());
        EXPECT_EQ(form.lbl_Question->text(), QString::fromLatin1(c.question));
        EXPECT_EQ(form.Status(), QStringLiteral("Status:"));
        EXPECT_TRUE(form.btn_Yes->isVisible());
        EXPECT_TRUE(form.btn_No->isVisible());
        EXPECT_EQ(form.pnl_History->isHidden(), c.hidesHistory);

        // No closes the panel, brings the history back and clears the question and both buttons.
        form.btn_NoClick();
        EXPECT_TRUE(c.panel->isHidden());
        EXPECT_TRUE(form.pnl_History->isVisible());
        EXPECT_EQ(form.lbl_Question->text(), QString());
        EXPECT_TRUE(form.btn_Yes->isHidden());
        EXPECT_TRUE(form.btn_No->isHidden());
    }
    // Answering No on every panel must leave no settings file behind.
    EXPECT_FALSE(QFile::exists(File("kivra2.ini"))) << "No saves nothing";
}

// No closes the panel without rolling the controls back. The next panel to open reloads every
// control from the stored file, so the edit of 200 is replaced by the stored 100.
TEST_F(MainFormTest, NoKeepsTheEditUntilTheNextPanelReloadsTheStoredValues) {
    WriteFile("kivra2.ini", "[Ping Options]\nBytes=100\n");
    TMainForm& form = Start();

    form.img_PngArrowClick();
    form.se_PngBytes->setValue(200);
    form.btn_NoClick();
    EXPECT_EQ(form.se_PngBytes->value(), 200) << "No does not restore the controls";

    form.img_LatArrowClick();
    EXPECT_EQ(form.se_PngBytes->value(), 100);
}

// The edits made before the panel opens are discarded by its reload. Yes then writes the whole
// file, every section and key in a fixed order, not just the open panel's section.
TEST_F(MainFormTest, YesOnOnePanelWritesEveryKeyInOrder) {
    TMainForm& form = Start();
    form.cb_AIOptions->SetChecked(0, true);
    form.cb_AIOptions->SetChecked(3, true);
    form.edt_AIHost->setText(QStringLiteral("gw.example"));
    form.cb_RasCnctOnStrt->setChecked(true);
    form.StayOnTop1->setChecked(false);

    form.ProxySettings1Click(); // reloads: the edits above are gone
    form.edt_PxyServer->setText(QStringLiteral("proxy.example"));
    form.edt_PxyPass->setText(QStringLiteral("secret"));
    form.cb_AIOptions->SetChecked(2, true);
    // Only the proxy fields and anti-idle item 2 differ from the reloaded values. Item 2 alone is
    // stored as Options=2.
    form.btn_YesClick();

    // The key spelled "Frequecy" is the exact key the writer uses and must stay as written.
    // Connection=-1 means no entry is selected. Stay on Top=1 because the reload undid the
    // unchecking. The proxy password is stored scrambled, not as typed.
    const QByteArray expected = "[Anti-Idle Options]\n"
                                "Method=0\n"
                                "Frequecy=\n"
                                "Host=\n"
                                "Options=2\n"
                                "[Latency Test]\n"
                                "Host=\n"
                                "Time-out=5\n"
                                "Interval=500\n"
                                "[Ping Options]\n"
                                "Bytes=56\n"
                                "Time-out=5\n"
                                "[Traceroute Options]\n"
                                "Bytes=56\n"
                                "Time-out=5\n"
                                "Test Packet=1\n"
                                "Mode=0\n"
                                "[Dial-Up Options]\n"
                                "Connection=-1\n"
                                "Username=\n"
                                "Password=\n"
                                "Connect On Start=0\n"
                                "Start AI=0\n"
                                "Re-connect=0\n"
                                "Disconnect=0\n"
                                "Disconnect Time=60\n"
                                "[Proxy Options]\n"
                                "Enabled=0\n"
                                "Server=proxy.example\n"
                                "Port=\n"
                                "User=\n"
                                "Pass=\x79\xB2\x39\x4E\x74\x2F\n"
                                "[General]\n"
                                "Stay on Top=1\n";
    EXPECT_EQ(ReadFile("kivra2.ini"), expected);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(File("kivra2.ini")).constData(), &info), 0);
    // Only the owner may read or write the file, since it holds passwords.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds passwords";
}

TEST_F(MainFormTest, PasswordsSurviveShutDownAndTheNextStart) {
    TMainForm& form = Start();
    // Scrambled, this one holds a zero, CR or LF byte, which a line of the file cannot carry.
    QString awkward;
    // Tries up to 100000 candidates "pw0", "pw1" and so on, stopping at the first whose scrambled
    // bytes contain a NUL, CR or LF. Such a value breaks a naive one-line-per-key format, so the
    // round trip must survive it.
    for (int i = 0; i < 100000 && awkward.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("pw%1").arg(i);
        const QByteArray scrambled = ScramblePassword(candidate.toUtf8());
        if (scrambled.contains('\0') || scrambled.contains('\r') || scrambled.contains('\n'))
            awkward = candidate;
    }
    // If no candidate had such a byte, the round trip below would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(awkward.isEmpty());
    form.edt_RasPassword->setText(awkward);
    // Non-ASCII letters check that the password's text encoding survives the save.
    form.edt_PxyPass->setText(QStringLiteral("pr\u00f6xy p\u00e4ss"));
    // Stop runs the shut-down save; the next Start reads both passwords back.
    Stop();

    TMainForm& again = Start();
    EXPECT_EQ(again.edt_RasPassword->text(), awkward);
    EXPECT_EQ(again.edt_PxyPass->text(), QStringLiteral("pr\u00f6xy p\u00e4ss"));
}

// The first arrow click opens the latency panel and switches its arrow to image 1. A second arrow
// click, made while the question is pending, only acts as No: the latency panel closes, the ping
// panel does not open, both arrows show image 0, and nothing is written. Only a further click
// opens the ping panel.
TEST_F(MainFormTest, ArrowWhileAQuestionIsPendingOnlyAnswersNo) {
    TMainForm& form = Start();
    form.img_LatArrowClick();
    EXPECT_EQ(form.img_LatArrow->Picture().toImage(), form.il_Arrows.Image(1).toImage());

    form.img_PngArrowClick();
    EXPECT_TRUE(form.pnl_Latency->isHidden());
    EXPECT_TRUE(form.pnl_PingOptions->isHidden());
    EXPECT_TRUE(form.btn_No->isHidden());
    EXPECT_EQ(form.img_LatArrow->Picture().toImage(), form.il_Arrows.Image(0).toImage());
    EXPECT_EQ(form.img_PngArrow->Picture().toImage(), form.il_Arrows.Image(0).toImage());
    EXPECT_FALSE(QFile::exists(File("kivra2.ini")));

    form.img_PngArrowClick();
    EXPECT_TRUE(form.pnl_PingOptions->isVisible());
}

// A menu command, unlike an arrow, opens its panel on top of a pending question. The newest
// question replaces the old one, and a single Yes closes both panels and saves.
TEST_F(MainFormTest, MenuPanelsOpenOverAPendingQuestion) {
    TMainForm& form = Start();
    form.img_AIArrowClick();
    form.ProxySettings1Click();
    EXPECT_TRUE(form.sb_AI->isVisible());
    EXPECT_TRUE(form.pnl_Proxy->isVisible());
    EXPECT_EQ(form.lbl_Question->text(), QStringLiteral("Save changes to Proxy Settings?"));
    form.btn_YesClick();
    EXPECT_TRUE(form.sb_AI->isHidden());
    EXPECT_TRUE(form.pnl_Proxy->isHidden());
    EXPECT_TRUE(QFile::exists(File("kivra2.ini")));
}

// The file is made owner-read-only so that saving fails.
TEST_F(MainFormTest, SettingsThatCannotBeWrittenAreReportedWithThePath) {
    const QByteArray before = "[Ping Options]\nBytes=99\n";
    WriteFile("kivra2.ini", before);
    ASSERT_TRUE(QFile::setPermissions(File("kivra2.ini"), QFileDevice::ReadOwner));
    TMainForm& form = Start();

    form.img_PngArrowClick();
    form.se_PngBytes->setValue(12);
    // Clicked as a user clicks, the error reaches the application's error box.
    QTest::mouseClick(form.btn_Yes, Qt::LeftButton);

    // Exactly one message, with the full settings path, and the file keeps its earlier content.
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_EQ(m_services.messages[0].caption, QStringLiteral("Kivra v2.1"));
    EXPECT_EQ(m_services.messages[0].text,
              QStringLiteral("Unable to write to %1.").arg(form.SettingsPath()));
    EXPECT_EQ(ReadFile("kivra2.ini"), before);

    // Shut-down reports the same failure and still ends.
    Stop();
    // The failed save at shut-down adds a second message, and the file is still untouched.
    EXPECT_EQ(m_services.messages.size(), 2);
    EXPECT_EQ(ReadFile("kivra2.ini"), before);
}

// The full stop depends only on the last character. Letters, digits and '?' get one appended
// ("Really?" becomes "Really?."). A trailing '.', '!' or space is left alone. An empty message
// stays empty.
TEST_F(MainFormTest, ErrorBoxAddsAFullStopOnlyAfterLettersDigitsAndTheLike) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open AVI", "Cannot open AVI."},
        {"Error 42", "Error 42."},
        {"Really?", "Really?."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Trailing ", "Trailing "},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromLatin1(message)), QString::fromLatin1(shown));
}

// A name-lookup handler once ran bare inside the resolver's event, and the socket's caught only
// standard exceptions: what they raise reaches the error box, and both go on working.
TEST_F(MainFormTest, LookupHandlersThatRaiseShowTheErrorAndTheComponentsGoOn) {
    // While errorBox is alive, the test expects exceptions thrown by the components' lookup
    // handlers to end up as messages in m_services.
    const NetworkErrorBox errorBox(m_services);
    net::TPing ping;
    net::TWSocket socket;
    std::vector<int> reports;
    // The first ping report throws a standard exception; later reports only record their error
    // code.
    ping.OnDnsLookupDone = [&](QObject*, int error) {
        reports.push_back(error);
        if (reports.size() == 1)
            throw std::runtime_error("Ping handler failed");
    };
    // The second report overall, which comes from the socket, throws an int so that the
    // non-standard branch is exercised.
    socket.OnDnsLookupDone = [&](QObject*, net::SocketErrorCode error) {
        reports.push_back(error);
        if (reports.size() == 2)
            throw 42; // not a standard exception
    };
    ping.DnsLookup(QStringLiteral("localhost"));
    // The lookups run one after another, so the first report is certainly the ping's and the
    // second the socket's.
    ASSERT_TRUE(test::PumpUntil([&] { return reports.size() == 1; }));
    socket.DnsLookup(QStringLiteral("localhost"));
    ASSERT_TRUE(test::PumpUntil([&] { return reports.size() == 2; }));
    // A standard exception shows its what() text with a full stop added; anything else shows
    // "Unknown error.".
    EXPECT_EQ(m_services.MessageTexts(), QStringList({QStringLiteral("Ping handler failed."),
                                                      QStringLiteral("Unknown error.")}));
    EXPECT_EQ(m_services.messages.value(0).caption, QStringLiteral("Kivra v2.1"));

    // Both components run a second lookup after throwing, showing that neither was left stuck.
    ping.DnsLookup(QStringLiteral("localhost"));
    socket.DnsLookup(QStringLiteral("localhost"));
    ASSERT_TRUE(test::PumpUntil([&] { return reports.size() == 4; }));
    // All four reports carry error code 0. The results assume localhost resolves to 127.0.0.1.
    EXPECT_EQ(reports, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ping.DnsResult(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(socket.DnsResult(), QStringLiteral("127.0.0.1"));
    // The second round raises nothing, so no further message appears.
    EXPECT_EQ(m_services.messages.size(), 2);
}

// Each check box must be at least as wide as its size hint, so its caption is not clipped. The
// four dial-up boxes must share one pixel size, and no two direct children of the ping, traceroute
// or latency panel may overlap.
TEST_F(MainFormTest, OptionsPanelsShowEveryCaptionWholeAndNeighboursAlike) {
    TMainForm& form = Start();
    const QList<QCheckBox*> dialUp = {form.cb_RasCnctOnStrt, form.cb_RasAIStrt, form.cb_RasRCID,
                                      form.cb_RasDisc};
    for (QCheckBox* check : dialUp + QList<QCheckBox*>{form.cb_TrcTestPack, form.cb_PxyEnable})
        EXPECT_LE(check->sizeHint().width(), check->width()) << check->text().toStdString();
    for (QCheckBox* check : dialUp)
        EXPECT_EQ(check->font().pixelSize(), dialUp.first()->font().pixelSize())
            << check->text().toStdString();

    // No control of an options panel covers another one, unit captions included.
    for (QFrame* panel : {form.pnl_PingOptions, form.pnl_traceOptions, form.pnl_Latency}) {
        // Only direct children are compared; the accessible names make a failure message say which
        // pair overlaps.
        const QList<QWidget*> controls = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << panel->accessibleName().toStdString() << ": "
                    << controls[i]->accessibleName().toStdString() << " / "
                    << controls[j]->accessibleName().toStdString();
    }

    // The Anti-Idle options list shows its items whole, with no sideways scrolling.
    form.img_AIArrowClick();
    // The list is checked only after its panel is open, when the viewport has its real size.
    ui::TCheckListBox* list = form.cb_AIOptions;
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_LE(list->sizeHintForColumn(0), list->viewport()->width());
    // All rows stacked must fit the viewport height, so every item shows without scrolling.
    EXPECT_LE(list->sizeHintForRow(0) * list->count(), list->viewport()->height());
}

// Grabs each traceroute radio item and samples the grey level at the centre of its indicator. The
// checked item must be light (at least 0xA0) and the unchecked one dark (at most 0x40).
TEST_F(MainFormTest, TheSelectedRadioItemShowsASolidDot) {
    TMainForm& form = Start();
    form.img_TrcArrowClick();
    form.rg_TrcMode->SetItemIndex(0);
    // The mode group is expected to hold exactly its two radio items.
    const QList<QRadioButton*> items = form.rg_TrcMode->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 2);
    for (QRadioButton* item : items) {
        SCOPED_TRACE(item->text().toStdString());
        QStyleOptionButton option;
        option.initFrom(item);
        const QRect mark =
            item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, item);
        const int centre = qGray(item->grab().toImage().pixel(mark.center()));
        if (item->isChecked())
            EXPECT_GE(centre, 0xA0);
        else
            EXPECT_LE(centre, 0x40);
    }
}

// ---- Server list ----------------------------------------------------------------------------

class ServerListTest : public MainFormTest {
protected:
    // Writes the given list before start-up, then opens the server-list panel, which is where the
    // list is shown.
    TMainForm& StartWith(const QByteArray& list) {
        WriteFile("Servers.dat", list);
        TMainForm& form = Start();
        form.ServerList1Click();
        return form;
    }

    // Reads the entries in display order.
    static QStringList Entries(const TMainForm& form) {
        QStringList entries;
        for (int i = 0; i < form.ListBox1->count(); ++i)
            entries.append(form.ListBox1->item(i)->text());
        return entries;
    }

    // Returns -1 when nothing is selected, otherwise the row of the first selected item.
    static int Selected(const TMainForm& form) {
        const auto selected = form.ListBox1->selectedItems();
        return selected.isEmpty() ? -1 : form.ListBox1->row(selected.first());
    }
};

// Add with an empty host field changes nothing. With text it appends, even a duplicate, and clears
// the field.
TEST_F(ServerListTest, AddAppendsEvenDuplicatesAndIgnoresAnEmptyField) {
    TMainForm& form = StartWith("a\r\nb\r\n");
    EXPECT_TRUE(form.pnl_Servers->isVisible());
    EXPECT_TRUE(form.img_Bg2->isVisible());

    form.btn_SrvAddClick();
    EXPECT_EQ(Entries(form), QStringList({QStringLiteral("a"), QStringLiteral("b")}));

    form.edt_SrvHost->setText(QStringLiteral("a"));
    // Return in the host field adds just as the button does.
    QTest::keyClick(form.edt_SrvHost, Qt::Key_Return);
    EXPECT_EQ(Entries(form),
              QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(form.edt_SrvHost->text(), QString());
    // Add changes only the list on screen; the file keeps what was stored.
    EXPECT_EQ(ReadFile("Servers.dat"), QByteArray("a\r\nb\r\n")) << "Add does not write";

    // Reopened without Close: the list as stored.
    form.ServerList1Click();
    EXPECT_EQ(Entries(form), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

// Edit removes the selected entry, puts its text in the host field, disables the list and moves
// focus to the field. Add later puts the edited text at the end, not back in its old row.
TEST_F(ServerListTest, EditTakesTheEntryOutUntilAddPutsItAtTheEnd) {
    TMainForm& form = StartWith("1\r\n2\r\n3\r\n4\r\n5\r\n");
    // The window must be active for focusWidget to report the host field.
    form.activateWindow();
    form.ListBox1->setCurrentRow(2);
    form.ListBox1->setFocus();
    form.btn_SrvEditClick();
    EXPECT_EQ(Entries(form), QStringList({"1", "2", "4", "5"}));
    EXPECT_FALSE(form.ListBox1->isEnabled());
    EXPECT_EQ(form.focusWidget(), form.edt_SrvHost) << "typing goes on in the host field";
    EXPECT_EQ(form.edt_SrvHost->text(), QStringLiteral("3"));
    EXPECT_EQ(Selected(form), -1);

    // Until Add, Edit and Delete find nothing selected and lose nothing.
    form.btn_SrvEditClick();
    form.btn_SrvDeleteClick();
    EXPECT_EQ(Entries(form), QStringList({"1", "2", "4", "5"}));
    EXPECT_EQ(form.edt_SrvHost->text(), QStringLiteral("3"));

    // Add with the edited text appends it and enables the list again.
    form.edt_SrvHost->setText(QStringLiteral("3b"));
    form.btn_SrvAddClick();
    EXPECT_EQ(Entries(form), QStringList({"1", "2", "4", "5", "3b"}));
    EXPECT_TRUE(form.ListBox1->isEnabled());
}

// Disabling must change how the list is drawn; comparing two grabs catches a style that ignores
// the disabled state.
TEST_F(ServerListTest, TheDisabledListLooksDisabled) {
    TMainForm& form = StartWith("one.example\r\ntwo.example\r\n");
    const QImage enabled = form.ListBox1->grab().toImage();
    form.ListBox1->setEnabled(false);
    const QImage disabled = form.ListBox1->grab().toImage();
    EXPECT_NE(enabled, disabled);
}

// Lines separated by bare LF are read as entries too. Delete saves at once, with CRLF endings, and
// selects the row that moved into the deleted one's place. Deleting the last row leaves nothing
// selected.
TEST_F(ServerListTest, DeleteSavesAndSelectsTheEntryThatFollowed) {
    TMainForm& form = StartWith("1\n2\n3\n");
    form.btn_SrvDeleteClick(); // nothing selected: nothing happens
    EXPECT_EQ(Entries(form).size(), 3);

    form.ListBox1->setCurrentRow(0);
    form.btn_SrvDeleteClick();
    EXPECT_EQ(Entries(form), QStringList({"2", "3"}));
    EXPECT_EQ(Selected(form), 0);
    EXPECT_EQ(ReadFile("Servers.dat"), QByteArray("2\r\n3\r\n"));

    form.ListBox1->setCurrentRow(1);
    form.btn_SrvDeleteClick();
    EXPECT_EQ(Entries(form), QStringList({"2"}));
    EXPECT_EQ(Selected(form), -1);
}

// A bare CR also separates entries, and the last line needs no line end. Close saves with CRLF. An
// entry taken out by Edit and not added back is lost, so "x" is gone from the file.
TEST_F(ServerListTest, CloseSavesWithCrLfAndHidesTheWideBackground) {
    TMainForm& form = StartWith("x\ry");
    EXPECT_EQ(Entries(form), QStringList({"x", "y"}));
    form.edt_SrvHost->setText(QStringLiteral("z"));
    form.btn_SrvAddClick();
    form.ListBox1->setCurrentRow(0);
    form.btn_SrvEditClick(); // "x" lives only in the host field now

    form.btn_SrvCloseClick();
    EXPECT_EQ(ReadFile("Servers.dat"), QByteArray("y\r\nz\r\n"));
    EXPECT_TRUE(form.pnl_Servers->isHidden());
    EXPECT_TRUE(form.img_Bg2->isHidden());
}

// The ISP tree also uses the wide background. Closing the server list while that panel is open
// must not hide it.
TEST_F(ServerListTest, CloseKeepsTheBackgroundWhileAnotherWidePanelIsInUse) {
    TMainForm& form = StartWith("");
    form.ISPTree1Click();
    form.ServerList1Click();
    form.btn_SrvCloseClick();
    EXPECT_TRUE(form.img_Bg2->isVisible());
}

// Opening the panel with no file leaves it absent. Close writes an empty file.
TEST_F(ServerListTest, AMissingListCreatesNoFileUntilClose) {
    TMainForm& form = Start();
    form.ServerList1Click();
    EXPECT_EQ(form.ListBox1->count(), 0);
    EXPECT_FALSE(QFile::exists(File("Servers.dat")));
    form.btn_SrvCloseClick();
    EXPECT_EQ(ReadFile("Servers.dat"), QByteArray());
    EXPECT_TRUE(QFile::exists(File("Servers.dat")));
}

// ---- Keys and Edit commands -----------------------------------------------------------------

TEST_F(MainFormTest, CtrlAInATextFieldRunsTheToolsItemNeverSelectAll) {
    // In a text field Ctrl+A runs the Anti-Idle tools command, never Select All. When that command
    // is disabled the key does nothing at all, and the field's text and selection stay as they
    // were.
    TMainForm& form = Start();
    form.ServerList1Click();
    form.activateWindow();
    form.edt_SrvHost->setText(QStringLiteral("host.example"));
    form.edt_SrvHost->setFocus();
    form.edt_SrvHost->deselect();
    QSignalSpy antiIdle(form.AntiIdle1, &QAction::triggered);
    QSignalSpy selectAll(form.SelectAll1, &QAction::triggered);

    QTest::keyClick(form.edt_SrvHost, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(antiIdle.count(), 1);
    EXPECT_EQ(selectAll.count(), 0);
    EXPECT_FALSE(form.edt_SrvHost->hasSelectedText());

    form.AntiIdle1->setEnabled(false);
    QTest::keyClick(form.edt_SrvHost, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(antiIdle.count(), 1);
    EXPECT_EQ(selectAll.count(), 0);
    EXPECT_FALSE(form.edt_SrvHost->hasSelectedText());
    EXPECT_EQ(form.edt_SrvHost->text(), QStringLiteral("host.example"));

    // From the menu, Select All does select.
    form.SelectAll1->trigger();
    EXPECT_EQ(form.edt_SrvHost->selectedText(), QStringLiteral("host.example"));
}

// Alt+E opens the Edit menu while the field keeps its selection. The item's mnemonic then copies
// or cuts "isp", the first three characters. The menu closes and focus returns to the field.
TEST_F(MainFormTest, CutAndCopyFromTheMenuOpenedByKeyboardActOnTheFieldsSelection) {
    struct Case {
        const char* what;
        Qt::Key item; // the mnemonic within the Edit menu
        const char* left;
    };
    const Case cases[] = {
        {"Edit > Copy", Qt::Key_C, "isp.example"},
        {"Edit > Cut", Qt::Key_T, ".example"},
    };
    TMainForm& form = Start();
    // A popup menu opens from the keyboard only in an active window, so the test waits for
    // activation.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.img_LatArrowClick(); // focuses the ISP Host field
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clipboard is cleared each time so that the check below reflects only this case.
        QGuiApplication::clipboard()->clear();
        form.edt_LatHost->setText(QStringLiteral("isp.example"));
        form.edt_LatHost->setSelection(0, 3);
        QTest::keyClick(form.edt_LatHost, Qt::Key_E, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr) << "Alt+E opened no menu";
        EXPECT_EQ(form.edt_LatHost->selectedText(), QStringLiteral("isp"))
            << "the open menu took the selection";
        QTest::keyClick(menu, c.item);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("isp"));
        EXPECT_EQ(form.edt_LatHost->text(), QString::fromLatin1(c.left));
        EXPECT_EQ(form.focusWidget(), form.edt_LatHost);
    }
}

// Walks the menu bar and every submenu recursively. Each item's accessible name must equal its
// caption with the '&' mnemonic marks removed.
TEST_F(MainFormTest, MenuItemsReadOutTheirCaptionsWithoutMnemonicMarks) {
    TMainForm& form = Start();
    QStringList heard;
    // Every menu and every item in it, the menu bar's own items included.
    const std::function<void(QWidget*)> listen = [&](QWidget* menu) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(accessible, nullptr);
        const QList<QAction*> actions = menu->actions();
        // Separators also count as accessible children, which keeps index i aligned with actions;
        // they are skipped only when the names are compared.
        ASSERT_EQ(accessible->childCount(), actions.size());
        for (int i = 0; i < actions.size(); ++i) {
            if (actions[i]->isSeparator())
                continue;
            const QString name = accessible->child(i)->text(QAccessible::Name);
            heard.append(name);
            EXPECT_EQ(name, QString(actions[i]->text()).remove(u'&'))
                << actions[i]->text().toStdString();
            if (QMenu* submenu = actions[i]->menu())
                listen(submenu);
        }
    };
    listen(form.menuBar());
    // Two known captions confirm that the walk reached into the submenus.
    EXPECT_TRUE(heard.contains(QStringLiteral("Dial-Up Options")))
        << heard.join(u'|').toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("Select All")));
}

// Delete empties the whole focused field, not just the selected three characters. Ctrl+Delete
// empties even the read-only history.
TEST_F(MainFormTest, DeleteEmptiesTheWholeFocusedField) {
    TMainForm& form = Start();
    form.activateWindow();
    form.img_LatArrowClick(); // focuses the ISP Host field
    form.edt_LatHost->setText(QStringLiteral("isp.example"));
    form.edt_LatHost->setSelection(0, 3);
    form.Delete1Click();
    EXPECT_EQ(form.edt_LatHost->text(), QString());

    form.AddHistory(QStringLiteral("one"));
    form.re_History->setFocus();
    QTest::keyClick(form.re_History, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(form.re_History->toPlainText(), QString()) << "read-only fields too";
}

// Each history line gets a bullet and a space in front. After 60 lines the view is scrolled to the
// bottom, so the newest line is visible.
TEST_F(MainFormTest, HistoryLinesCarryTheBulletAndTheNewestStaysInView) {
    TMainForm& form = Start();
    for (int i = 0; i < 60; ++i)
        form.AddHistory(QStringLiteral("line %1").arg(i));
    const QStringList lines = form.re_History->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 60);
    EXPECT_EQ(lines.first(), QStringLiteral("\u2022 line 0"));
    QScrollBar* bar = form.re_History->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// ---- Chronometer ----------------------------------------------------------------------------

TEST_F(MainFormTest, SessionTimerShowsElapsedTimeAndBlinksTheSequence) {
    // The clock starts as a chronometer. Idle mode stops it ticking by itself, so each Tick below
    // is one second that the test controls.
    TMainForm& form = Start();
    TTickingClock& clock = *form.TickingClock1;
    EXPECT_EQ(clock.Mode(), tcmChronoMeter);
    clock.SetMode(tcmIdle); // the test moves time itself
    clock.Reset();
    form.ModeLBL->show();

    const QString caption = form.TimeLBL->text();
    clock.Tick();
    // Before Enabled is set, a tick changes nothing on the display.
    EXPECT_EQ(form.TimeLBL->text(), caption) << "a disabled clock leaves the display alone";

    clock.Reset();
    clock.Enabled = true;
    // After four ticks the mode label is still shown. The fifth shows 00:00:05 and hides the
    // label, and the sixth shows it again, so the label blinks on that sequence.
    for (int i = 0; i < 4; ++i)
        clock.Tick();
    EXPECT_FALSE(form.ModeLBL->isHidden());
    clock.Tick();
    EXPECT_EQ(form.TimeLBL->text(), QStringLiteral("00:00:05"));
    EXPECT_TRUE(form.ModeLBL->isHidden());
    clock.Tick();
    EXPECT_FALSE(form.ModeLBL->isHidden());

    // One tick past 23:59:59 wraps the display to 00:00:00.
    clock.SetElapsed(23, 59, 59);
    clock.Tick();
    EXPECT_EQ(form.TimeLBL->text(), QStringLiteral("00:00:00"));
}

// ---- Window commands ------------------------------------------------------------------------

TEST_F(MainFormTest, CloseBoxHidesAndOnlyShutDownSavesOnce) {
    // The close box and Hide both only hide the window, and neither saves. Only the shut-down
    // writes the file, once, with the edited ping time-out of 9.
    TMainForm& form = Start();
    form.close();
    EXPECT_TRUE(form.isHidden());
    EXPECT_FALSE(QFile::exists(File("kivra2.ini")));
    form.show();
    form.HideKivra1Click();
    EXPECT_TRUE(form.isHidden());

    form.se_PngTO->setValue(9);
    Stop();
    EXPECT_TRUE(ReadFile("kivra2.ini").contains("[Ping Options]\nBytes=56\nTime-out=9\n"));
}

// Unchecking Stay on Top clears the menu check and stores 0 at shut-down, but the running window
// keeps its topmost flag.
TEST_F(MainFormTest, UncheckingStayOnTopLeavesTheWindowTopmost) {
    TMainForm& form = Start();
    ASSERT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form.StayOnTop1->trigger();
    EXPECT_FALSE(form.StayOnTop1->isChecked());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    Stop();
    EXPECT_TRUE(ReadFile("kivra2.ini").contains("[General]\nStay on Top=0\n"));
}

// With no help file the window shows "Help File Not Found!" yet still passes the path on as a
// request. Once the file exists no message appears. The two home-page commands open URLs on one
// host, with paths "/" and "/kivra".
TEST_F(MainFormTest, HelpAndWebLinks) {
    TMainForm& form = Start();
    form.Help1Click();
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_EQ(m_services.messages[0].text, QStringLiteral("Help File Not Found!"));
    EXPECT_EQ(m_services.helpRequests, QStringList({File("Help.hlp")}));

    WriteFile("Help.hlp", "<html><body>Kivra</body></html>");
    form.Help1Click();
    EXPECT_EQ(m_services.messages.size(), 1);

    form.OrvaneHomePage1Click();
    form.KivraHomePage1Click();
    ASSERT_EQ(m_services.urls.size(), 2);
    EXPECT_EQ(m_services.urls[0].path(), QStringLiteral("/"));
    EXPECT_EQ(m_services.urls[1].path(), QStringLiteral("/kivra"));
    EXPECT_EQ(m_services.urls[0].host(), m_services.urls[1].host());
}

// A right-button release on the status line with Shift, Alt and Ctrl held starts a 2000 ms timer.
// The first line and four timer steps give five different lines, and a further step clears the
// status and stops the timer. Without Alt the release does nothing.
TEST_F(MainFormTest, StatusLineEasterEggCyclesFiveLinesThenClears) {
    TMainForm& form = Start();
    const QPoint inside(5, 5);
    QTest::mouseRelease(form.StatusLBL, Qt::RightButton,
                        Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, inside);
    EXPECT_TRUE(form.EggTimer->isActive());
    EXPECT_EQ(form.EggTimer->interval(), 2000);
    QStringList shown{form.Status()};
    for (int i = 0; i < 4; ++i) {
        form.EggTimerTimer();
        shown.append(form.Status());
    }
    shown.removeDuplicates();
    EXPECT_EQ(shown.size(), 5);
    form.EggTimerTimer();
    EXPECT_EQ(form.Status(), QString());
    EXPECT_FALSE(form.EggTimer->isActive());

    QTest::mouseRelease(form.StatusLBL, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier,
                        inside);
    EXPECT_FALSE(form.EggTimer->isActive());
}

// A pressed image button moves one pixel right and down, and returns on release. Return in the
// host field gives the Add button the same effect.
TEST_F(MainFormTest, ImageButtonsMoveOnePixelWhilePressed) {
    TMainForm& form = Start();
    form.ServerList1Click();
    const QPoint button = form.btn_SrvAdd->pos();
    QTest::mousePress(form.btn_SrvAdd, Qt::LeftButton);
    EXPECT_EQ(form.btn_SrvAdd->pos(), button + QPoint(1, 1));
    QTest::mouseRelease(form.btn_SrvAdd, Qt::LeftButton);
    EXPECT_EQ(form.btn_SrvAdd->pos(), button);

    // Enter in the host field presses the Add button too.
    form.edt_SrvHost->setText(QStringLiteral("h"));
    QTest::keyPress(form.edt_SrvHost, Qt::Key_Return);
    EXPECT_EQ(form.btn_SrvAdd->pos(), button + QPoint(1, 1));
    QTest::keyRelease(form.edt_SrvHost, Qt::Key_Return);
    EXPECT_EQ(form.btn_SrvAdd->pos(), button);

    // The tool switches have no press effect.
    const QPoint toolSwitch = form.btn_Ping->pos();
    // The tool switches keep their place while pressed.
    QTest::mousePress(form.btn_Ping, Qt::LeftButton);
    EXPECT_EQ(form.btn_Ping->pos(), toolSwitch);
    QTest::mouseRelease(form.btn_Ping, Qt::LeftButton);
}

// Image buttons report the Button role. The list and the history report their own roles, and each
// exposes its caption as its accessible name. "Update  List" keeps both spaces exactly.
TEST_F(MainFormTest, ControlsExposeTheirTextsToAssistiveTechnology) {
    TMainForm& form = Start();
    form.ServerList1Click();
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
    };
    const Case cases[] = {
        {form.btn_SrvAdd, QAccessible::Button, "Add Host"},
        {form.btn_SrvUpdate, QAccessible::Button, "Update  List"},
        {form.btn_AntiIdle, QAccessible::Button, "Anti-Idle"},
        {form.img_PngArrow, QAccessible::Button, "Ping Options"},
        {form.btn_Yes, QAccessible::Button, "Yes"},
        {form.ListBox1, QAccessible::List, "Server list"},
        {form.re_History, QAccessible::EditableText, "History"},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(accessible, nullptr) << c.name;
        EXPECT_EQ(accessible->role(), c.role) << c.name;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(c.name));
    }
    // The status line's accessible name follows the text set on it.
    form.SetStatus(QStringLiteral("Status: ready"));
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(form.StatusLBL);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status: ready"));
}

} // namespace
} // namespace kivra::app
