// The ISP Tree panel as a user works it: maps of a provider's block against a DNS server of the
// test's own, named and dotted input, Cancel, Close and a new map in the middle of a sweep, and
// saving the tree, also on a full disk.

#include "isp_zone.h"
#include "net/resolver.h"
#include "support/event_loop.h"
#include "support/file_contents.h"
#include "tools/isptree.h"
#include "tools_fixture.h"
#include "ui/controls.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>

namespace kivra::tools {
namespace {

// The names of the block up to its address .last, in address order, as the tree lists them.
QStringList EntriesUpTo(int last) {
    QStringList entries;
    for (const auto& [n, name] : test::kIspNames) {
        if (n <= last)
            entries.append(name + " (" + test::kIspBlock + QString::number(n) + ")");
    }
    return entries;
}

// The status texts of a sweep of the block that reaches the address .last.
QStringList SweepStatuses(int last) {
    QStringList statuses;
    for (int n = 1; n <= last; ++n) {
        const QString address = test::kIspBlock + QString::number(n);
        statuses.append("Status: Resolving " + address + "...");
        QString named;
        for (const auto& [k, name] : test::kIspNames) {
            if (k == n)
                named = name;
        }
        statuses.append(named.isEmpty()
                            ? QStringLiteral("Status: Invalid Host/IP address.")
                            : "Status: Lookup complete: " + named + " (" + address + ")");
    }
    return statuses;
}

class IspTreeTest : public ToolsTest {
protected:
    TISPTreePanel& Panel() { return *Form().pnl_ISPTree; }

    QStringList Entries() {
        QStringList entries;
        for (int i = 0; i < Panel().tv_ISP->topLevelItemCount(); ++i)
            entries.append(Panel().tv_ISP->topLevelItem(i)->text(0));
        return entries;
    }

    // Opens the panel and maps `input` by Enter in the host field.
    void Map(const QString& input) {
        Form().ISPTree1->trigger();
        Panel().edt_ISPHost->setText(input);
        Form().statuses.clear();
        QTest::keyClick(Panel().edt_ISPHost, Qt::Key_Return);
    }

    // Runs `act` from the event loop once the sweep shows that it is resolving `address`.
    void WhenResolving(const QString& address, std::function<void()> act) {
        Form().onStatus = [this, address, act, fired = false](const QString& status) mutable {
            if (!fired && status == "Status: Resolving " + address + "...") {
                fired = true;
                QTimer::singleShot(0, &Form(), act);
            }
        };
    }

    QString SavePath() const { return m_dir.filePath(QStringLiteral("isp.txt")); }
};

TEST_F(IspTreeTest, AMapListsTheNamedAddressesOfTheBlockInOrder) {
    KIVRA_RUN_IN_ISP_ZONE();
    struct Case {
        QString input;
        QStringList lookup; // the status texts before the sweep
    };
    const Case cases[] = {
        {test::kIspHost,
         {"Status: Looking up host " + test::kIspHost + "...",
          "Status: Lookup complete: " + test::kIspHost + " (" + test::kIspBlock + "40)"}},
        // A dotted address is swept at once, without a name lookup.
        {test::kIspBlock + "40", {"Status: Looking up host " + test::kIspBlock + "40..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        Panel().tv_ISP->clear();
        new QTreeWidgetItem(Panel().tv_ISP, QStringList{QStringLiteral("earlier map")});
        Map(c.input);
        const QStringList expected = c.lookup + SweepStatuses(255);
        ASSERT_TRUE(
            test::PumpUntil([&] { return Form().statuses.size() >= expected.size(); }, 60000))
            << Form().statuses.join('\n').toStdString();
        EXPECT_EQ(Form().statuses, expected);
        EXPECT_EQ(Entries(), EntriesUpTo(255));
        EXPECT_FALSE(Panel().SweepActive());
        EXPECT_TRUE(Form().Gauge1->isVisible());
        EXPECT_EQ(Form().Gauge1->maximum(), 255);
        EXPECT_EQ(Form().Gauge1->value(), 255);
    }
    EXPECT_TRUE(m_services.messages.isEmpty());
    EXPECT_TRUE(Form().HistoryLines().isEmpty()) << "the tool writes nothing to the history";
}

TEST_F(IspTreeTest, CancelKeepsTheEntriesFoundSoFarAndSaveWritesExactlyThem) {
    KIVRA_RUN_IN_ISP_ZONE();
    WhenResolving(test::kIspBlock + "8",
                  [this] { QTest::mouseClick(Panel().btn_ISPCancel, Qt::LeftButton); });
    Map(test::kIspBlock + "40");
    // The address under way when Cancel came is finished; the sweep stops before the next.
    const QStringList expected =
        QStringList{"Status: Looking up host " + test::kIspBlock + "40..."} + SweepStatuses(8);
    EXPECT_EQ(Form().statuses, expected);
    EXPECT_EQ(Entries(), EntriesUpTo(8));
    EXPECT_EQ(Form().Gauge1->value(), 8);
    // The lookups asked ahead are dropped.
    ASSERT_TRUE(test::PumpUntil([] { return net::LookupsRunning() == 0; }));
    test::PumpFor(100);
    EXPECT_EQ(Form().statuses, expected);
    EXPECT_EQ(Entries(), EntriesUpTo(8));

    m_services.saveFileName = SavePath();
    QTest::mouseClick(Panel().lbl_IspSave, Qt::LeftButton);
    EXPECT_EQ(test::ReadFileContents(SavePath()),
              QByteArray("gw.isp.test (10.200.60.1)\r\nmail.isp.test (10.200.60.7)\r\n"));
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// Close, or a new map, in the middle of a sweep ends it there: nothing more reaches the tree or
// the status line from it.
TEST_F(IspTreeTest, CloseOrANewMapEndsTheSweepAtOnce) {
    KIVRA_RUN_IN_ISP_ZONE();
    StatusRecordingForm& form = Form();
    const QString interrupted = "Status: Resolving " + test::kIspBlock + "41...";

    WhenResolving(test::kIspBlock + "41", [this] { Panel().btn_ISPClose->click(); });
    Map(test::kIspBlock + "40");
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_TRUE(form.Gauge1->isHidden());
    EXPECT_TRUE(form.img_Bg2->isHidden());
    EXPECT_TRUE(Panel().edt_ISPHost->text().isEmpty());
    ASSERT_TRUE(test::PumpUntil([] { return net::LookupsRunning() == 0; }));
    test::PumpFor(100);
    EXPECT_EQ(Entries(), QStringList());
    EXPECT_EQ(form.statuses.last(), interrupted);

    // The menu only ever opens the panel.
    form.ISPTree1->trigger();
    form.ISPTree1->trigger();
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_FALSE(form.img_Bg2->isHidden());
    EXPECT_EQ(form.focusWidget(), Panel().edt_ISPHost);

    WhenResolving(test::kIspBlock + "41", [this] {
        Panel().edt_ISPHost->setText(test::kUnknownIspName);
        Panel().btn_ISPMap->click();
    });
    Map(test::kIspBlock + "40");
    ASSERT_TRUE(test::PumpUntil(
        [&] { return form.statuses.last().startsWith(QStringLiteral("Status: Unknown Host")); }));
    test::PumpFor(200);
    EXPECT_EQ(form.statuses.mid(form.statuses.indexOf(interrupted)),
              (QStringList{interrupted, "Status: Looking up host " + test::kUnknownIspName + "...",
                           "Status: Unknown Host " + test::kUnknownIspName}));
    EXPECT_EQ(Entries(), QStringList());
    EXPECT_FALSE(Panel().SweepActive());
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// Enter held down in the host field maps again and again while the sweep waits on a slow server.
// Each map leaves the one before it for good: a superseded sweep asks for no further names (its
// look-ahead ran on, block after block, beside the new one), and the last map lists the block as
// any other.
TEST_F(IspTreeTest, RepeatedMapsDuringASweepLeaveTheSupersededSweepsAskingNoMore) {
    KIVRA_RUN_IN_ISP_ZONE();
    test::SlowIspServer server([](const std::string&) { return std::chrono::milliseconds(20); });
    ASSERT_TRUE(server.ok());
    constexpr int kRepeats = 3;
    int repeats = 0;
    Form().onStatus = [&](const QString& status) {
        if (repeats < kRepeats && status == "Status: Resolving " + test::kIspBlock + "2...") {
            ++repeats;
            QTimer::singleShot(0, &Form(),
                               [this] { QTest::keyClick(Panel().edt_ISPHost, Qt::Key_Return); });
        }
    };
    Map(test::kIspBlock + "40");
    ASSERT_EQ(repeats, kRepeats);
    const QString lookingUp = "Status: Looking up host " + test::kIspBlock + "40...";
    EXPECT_EQ(Form().statuses.count(lookingUp), kRepeats + 1);
    EXPECT_EQ(Form().statuses.mid(Form().statuses.lastIndexOf(lookingUp)),
              QStringList{lookingUp} + SweepStatuses(255));
    EXPECT_EQ(Entries(), EntriesUpTo(255));
    EXPECT_FALSE(Panel().SweepActive());
    ASSERT_TRUE(test::PumpUntil([] { return net::LookupsRunning() == 0; }));
    // A superseded sweep had asked at most its look-ahead, and as many again for the answers
    // that came in before it gave way; one that runs on asks the whole block.
    EXPECT_LE(server.Queries(), 255 + kRepeats * 2 * TISPTreePanel::kLookupsAhead);
    EXPECT_TRUE(m_services.messages.isEmpty());
}

// The answers come in whatever order the server gives them: the sweep holds on to the later
// addresses' names while an earlier one is pending, lists all of them in address order, and the
// window goes on handling its events meanwhile.
TEST_F(IspTreeTest, AnAnswerHeldBackStillComesInAddressOrderWhileTheWindowRuns) {
    KIVRA_RUN_IN_ISP_ZONE();
    const std::string held = "1.60.200.10.in-addr.arpa";
    test::SlowIspServer server([&](const std::string& question) {
        return std::chrono::milliseconds(question == held ? 300 : 0);
    });
    ASSERT_TRUE(server.ok());
    const QString waiting = "Status: Resolving " + test::kIspBlock + "1...";
    int ticksWhileWaiting = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!Form().statuses.isEmpty() && Form().statuses.last() == waiting)
            ++ticksWhileWaiting;
    });
    ticker.start(20);
    Map(test::kIspBlock + "40");
    EXPECT_EQ(Form().statuses, QStringList{"Status: Looking up host " + test::kIspBlock + "40..."} +
                                   SweepStatuses(255));
    EXPECT_EQ(Entries(), EntriesUpTo(255));
    EXPECT_GT(ticksWhileWaiting, 0);
}

TEST_F(IspTreeTest, SaveWritesATabPerLevelAndCrLfAndAnEmptyTreeAsAnEmptyFile) {
    Form().ISPTree1->trigger();
    struct Case {
        QStringList topLevel;
        QString childOfFirst; // empty: none
        QByteArray written;
    };
    const Case cases[] = {
        {{QStringLiteral("a.example (10.0.0.1)"), QStringLiteral("b.example (10.0.0.2)")},
         QStringLiteral("under a"),
         "a.example (10.0.0.1)\r\n\tunder a\r\nb.example (10.0.0.2)\r\n"},
        {{}, QString(), ""},
    };
    m_services.saveFileName = SavePath();
    for (const Case& c : cases) {
        test::WriteFileContents(SavePath(), "an older and longer file\r\n");
        Panel().tv_ISP->clear();
        for (const QString& text : c.topLevel)
            new QTreeWidgetItem(Panel().tv_ISP, QStringList{text});
        if (!c.childOfFirst.isEmpty())
            new QTreeWidgetItem(Panel().tv_ISP->topLevelItem(0), QStringList{c.childOfFirst});
        QTest::mouseClick(Panel().btn_IspSave, Qt::LeftButton);
        EXPECT_EQ(test::ReadFileContents(SavePath()), c.written);
    }
    ASSERT_EQ(m_services.saveDialogs.size(), 2);
    const ui::SaveFileDialog& dialog = m_services.saveDialogs[0];
    EXPECT_EQ(dialog.filter, QStringLiteral("Text Document (*.txt);;All Files (*)"));
    EXPECT_EQ(dialog.defaultSuffix, QStringLiteral("txt"));
    EXPECT_EQ(dialog.fileName, QStringLiteral("untitled"));
    EXPECT_TRUE(dialog.confirmOverwrite);

    // Cancelled: nothing is written.
    m_services.saveFileName.clear();
    QTest::mouseClick(Panel().btn_IspSave, Qt::LeftButton);
    EXPECT_EQ(test::ReadFileContents(SavePath()), QByteArray());
    EXPECT_TRUE(m_services.messages.isEmpty());

    // A file that cannot be created goes to the general error box.
    m_services.saveFileName = SavePath() + QStringLiteral("/inside-a-file.txt");
    QTest::mouseClick(Panel().btn_IspSave, Qt::LeftButton);
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_EQ(m_services.messages[0].caption, QStringLiteral("Kivra v2.1"));
    EXPECT_EQ(m_services.messages[0].icon, ui::MessageIcon::Error);
    EXPECT_TRUE(m_services.messages[0].text.startsWith("Cannot create file " +
                                                       m_services.saveFileName + ". "))
        << m_services.messages[0].text.toStdString();
}

// On a tiny file system of its own, with room for the new file to start but not to finish, the
// save must fail loudly and leave the old file as it was. The mount lives in a private mount
// namespace: the test runs itself again under unshare(1).
TEST_F(IspTreeTest, AFullDiskLeavesTheOldFileAndSaysSo) {
    KIVRA_RUN_WITH_PRIVATE_MOUNTS();
    const QString disk = m_dir.filePath(QStringLiteral("disk"));
    ASSERT_EQ(test::MountTinyDisk(disk.toStdString()), "");
    const QString saved = disk + QStringLiteral("/isp.txt");
    QByteArray old;
    for (int i = 1; i <= 255; ++i)
        old +=
            "old-" + QByteArray::number(i) + ".example (10.0.0." + QByteArray::number(i) + ")\r\n";
    ASSERT_GT(old.size(), 4096);
    test::WriteFileContents(saved, old);
    ASSERT_EQ(test::FillAllButOnePage(disk.toStdString()), "");

    Form().ISPTree1->trigger();
    for (int i = 1; i <= 255; ++i)
        new QTreeWidgetItem(Panel().tv_ISP,
                            QStringList{QStringLiteral("new-%1.example (10.0.0.%1)").arg(i)});
    m_services.saveFileName = saved;
    QTest::mouseClick(Panel().btn_IspSave, Qt::LeftButton);
    ASSERT_EQ(m_services.messages.size(), 1);
    EXPECT_TRUE(m_services.messages[0].text.startsWith("Cannot create file " + saved))
        << m_services.messages[0].text.toStdString();
    EXPECT_EQ(test::ReadFileContents(saved), old);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("filler"), QStringLiteral("isp.txt")}));
}

} // namespace
} // namespace kivra::tools
