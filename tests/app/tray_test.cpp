// The holder window with its tray icon and menu, driven together with a real main window, and
// the About box. The notification area's clicks arrive as the desktop reports them: through the
// platform icon's activation signal.

#include "app/about.h"
#include "app/holdform.h"
#include "app/mainform.h"
#include "app/trayicon.h"
#include "support/program_folder.h"
#include "support/recording_services.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace kivra::app {
namespace {

// Builds the holder and the main window over one program folder with shared recording services.
// The main window's exit handler closes the holder, which is how Exit from either menu ends the
// program.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Created in the program's order: the holder first, then the main window.
        m_holder = std::make_unique<THoldForm>(m_services);
        m_form = std::make_unique<TMainForm>(m_dir.path(), m_services);
        // The holder needs the main window to show, hide and exit it from the tray menu.
        m_holder->SetMainForm(m_form.get());
        m_form->SetExitHandler([this] { m_holder->close(); });
    }

    // Destroying the main window is what writes kivra2.ini, as the Exit test shows, so it goes
    // first, in reverse of creation.
    void TearDown() override {
        m_form.reset();
        m_holder.reset();
    }

    QString ShowItem() const { return m_holder->ShowKivra1->text(); }
    // Emits the platform icon's activated signal directly, the path a desktop click takes, so no
    // real notification area is needed.
    void Activate(QSystemTrayIcon::ActivationReason reason) {
        Q_EMIT m_holder->TrayIcon1->PlatformIcon()->activated(reason);
    }

    test::ProgramFolder m_dir;
    test::RecordingUiServices m_services;
    std::unique_ptr<THoldForm> m_holder;
    std::unique_ptr<TMainForm> m_form;
};

// The holder stays hidden at (5000, 5000) with no size, and it owns the active tray icon with its
// hint, picture and menu.
TEST_F(TrayTest, HolderIsNeverSeenAndCarriesTheIconAndMenu) {
    EXPECT_FALSE(m_holder->isVisible());
    EXPECT_EQ(m_holder->windowTitle(), QStringLiteral("Kivra v2.1"));
    EXPECT_EQ(m_holder->geometry(), QRect(5000, 5000, 0, 0));

    TTrayIcon& tray = *m_holder->TrayIcon1;
    EXPECT_TRUE(tray.Active());
    EXPECT_EQ(tray.Hint(), QStringLiteral("Kivra v2.1"));
    EXPECT_FALSE(tray.Icon().isNull());
    EXPECT_EQ(tray.PopupMenu(), m_holder->PopupMenu1);

    QStringList items;
    for (QAction* action : m_holder->PopupMenu1->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // The first item already names what it will do to the window shown at start-up.
    EXPECT_EQ(items, QStringList({QStringLiteral("Hide Kivra"), QStringLiteral("&Help"),
                                  QStringLiteral("&About..."), QStringLiteral("-"),
                                  QStringLiteral("E&xit")}));

    // A screen reader reads the menu's items.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(m_holder->PopupMenu1);
    // ASSERT, because the loop below calls through this pointer.
    ASSERT_NE(menu, nullptr);
    QStringList spoken;
    for (int i = 0; i < menu->childCount(); ++i)
        spoken.append(menu->child(i)->text(QAccessible::Name));
    // The menu's text is "E&xit", so the spoken name must come without the mnemonic ampersand.
    // Containment is checked rather than the full list, since separators may be read out too.
    EXPECT_TRUE(spoken.contains(QStringLiteral("Hide Kivra"))) << spoken.join(u'|').toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Exit"))) << spoken.join(u'|').toStdString();
}

// Each of three ways of hiding must flip the tray item to "Show Kivra". The tray item then shows
// the window again and flips it back, which the ASSERT at the top of the next round relies on.
TEST_F(TrayTest, ShowItemAlwaysNamesItsNextAction) {
    struct Way {
        const char* name;
        std::function<void()> hide;
    };
    const Way ways[] = {
        {"title-bar close", [this] { m_form->close(); }},
        {"Tools > Hide Kivra", [this] { m_form->HideKivra1->trigger(); }},
        {"tray item", [this] { m_holder->ShowKivra1->trigger(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(m_form->isVisible());
        EXPECT_EQ(ShowItem(), QStringLiteral("Hide Kivra"));
        way.hide();
        EXPECT_FALSE(m_form->isVisible());
        EXPECT_EQ(ShowItem(), QStringLiteral("Show Kivra"));
        // Hiding is not ending: the holder stays open.
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("kivra2.ini"))));

        m_holder->ShowKivra1->trigger();
        EXPECT_TRUE(m_form->isVisible());
        EXPECT_EQ(ShowItem(), QStringLiteral("Hide Kivra"));
    }
}

// A left click shows a hidden window and restores a minimised one, and it never toggles a shown
// window away.
TEST_F(TrayTest, LeftClickShowsRestoresAndKeepsTheWindowShown) {
    m_form->hide();
    Activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(ShowItem(), QStringLiteral("Hide Kivra"));

    m_form->setWindowState(Qt::WindowMinimized);
    Activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_FALSE(m_form->windowState().testFlag(Qt::WindowMinimized));

    // A click on a shown window leaves it shown; so does a double click (two clicks).
    Activate(QSystemTrayIcon::Trigger);
    Activate(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(ShowItem(), QStringLiteral("Hide Kivra"));
}

// Some desktops refuse to move the pointer, so the test skips rather than fail there. The menu is
// hidden afterwards so it does not stay open.
TEST_F(TrayTest, RightClickOpensTheMenuAtThePointer) {
    const QPoint pointer(120, 90);
    QCursor::setPos(pointer);
    if (QCursor::pos() != pointer)
        GTEST_SKIP() << "this platform does not let the test place the pointer";
    Activate(QSystemTrayIcon::Context);
    QMenu* menu = m_holder->PopupMenu1;
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), pointer);
    menu->hide();
}

// Closing the main window only hides it. Exit from either menu emits Closed exactly once, yet the
// settings file appears only when the main window object is destroyed. The same window serves both
// rounds, so the first Exit must not destroy it.
TEST_F(TrayTest, ExitFromEitherMenuEndsTheProgramAndOnlyThenSaves) {
    const QString settings = m_dir.filePath(QStringLiteral("kivra2.ini"));
    QSignalSpy closed(m_holder.get(), &THoldForm::Closed);

    m_form->close();
    EXPECT_EQ(closed.count(), 0) << "closing the main window only hides it";

    for (QAction* exit : {m_form->Exit1, m_holder->Exit2}) {
        SCOPED_TRACE(exit->text().toStdString());
        closed.clear();
        exit->trigger();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(QFile::exists(settings)) << "the settings are saved as the window goes";
    }
    m_form.reset();
    EXPECT_TRUE(QFile::exists(settings));
}

// The help request names Help.hlp in the program folder. The test folder has no such file, so the
// only message is the not-found notice.
TEST_F(TrayTest, TrayHelpShowsTheHelpFileOrSaysItIsMissing) {
    m_holder->Help3->trigger();
    EXPECT_EQ(m_services.helpRequests, QStringList(m_dir.filePath(QStringLiteral("Help.hlp"))));
    EXPECT_EQ(m_services.MessageTexts(), QStringList(QStringLiteral("Help File Not Found!")));
}

// onDialog runs while each box is open; QPointer turns null when a box is deleted. Two triggers
// from each of the two menus give four boxes, all titled "About...".
TEST_F(TrayTest, AboutIsAFreshModalBoxEachTimeFromEitherMenu) {
    for (QAction* about : {m_form->About1, m_holder->About2}) {
        SCOPED_TRACE(about->text().toStdString());
        QList<QPointer<Tfrm_About>> boxes;
        m_services.onDialog = [&](QDialog& dialog) {
            auto* box = qobject_cast<Tfrm_About*>(&dialog);
            ASSERT_TRUE(box);
            EXPECT_TRUE(box->isModal());
            boxes.append(box);
            // The first box is clicked closed; the second stays open through a click on the
            // trademark sign.
            if (boxes.size() == 1) {
                QTest::mouseClick(box->img_About, Qt::LeftButton);
                EXPECT_FALSE(box->isVisible());
            } else {
                QTest::mouseClick(box->lbl_TM, Qt::LeftButton);
                EXPECT_TRUE(box->isVisible());
            }
        };
        about->trigger();
        about->trigger();
        ASSERT_EQ(boxes.size(), 2);
        // Both pointers are null, so a box is destroyed when its run ends, whether a click closed
        // it or it stayed open.
        EXPECT_TRUE(boxes[0].isNull()) << "a closed box is destroyed";
        EXPECT_TRUE(boxes[1].isNull());
        m_services.onDialog = nullptr;
    }
    EXPECT_EQ(m_services.dialogs, QStringList(4, QStringLiteral("About...")));
}

// An exception from the help service reaches the user as one error box. It carries the program's
// caption and the error text with a full stop added, and the program keeps working afterwards.
TEST_F(TrayTest, AnErrorInAnyMenuCommandIsShownAndTheProgramGoesOn) {
    m_services.helpError = QStringLiteral("The help service is gone");
    for (QAction* help : {m_form->Help1, m_holder->Help3}) {
        SCOPED_TRACE(help->text().toStdString());
        m_services.messages.clear();
        help->trigger();
        ASSERT_EQ(m_services.messages.size(), 1);
        EXPECT_EQ(m_services.messages[0].caption, QStringLiteral("Kivra v2.1"));
        EXPECT_EQ(m_services.messages[0].text, QStringLiteral("The help service is gone."));
        EXPECT_EQ(m_services.messages[0].icon, ui::MessageIcon::Error);
    }
    // The error ended only that command.
    m_holder->ShowKivra1->trigger();
    // The window was shown, so the tray item hides it, which proves the command ran after the
    // error.
    EXPECT_FALSE(m_form->isVisible());
}

// ---- The About box on its own ----------------------------------------------------------------

TEST(AboutBoxTest, LooksAsDesignedAndReadsOut) {
    // A standalone box, not created through either menu. The picture covers the whole 208 × 142
    // box.
    Tfrm_About box;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About..."));
    EXPECT_TRUE(box.isModal());
    EXPECT_EQ(box.size(), QSize(208, 142));
    EXPECT_EQ(box.img_About->geometry(), QRect(0, 0, 208, 142));
    EXPECT_EQ(box.img_About->toolTip(), QStringLiteral("Click to close"));
    EXPECT_EQ(box.lbl_Product->text(), QStringLiteral("Kivra v2.1"));
    EXPECT_TRUE(box.lbl_Product->font().bold());
    EXPECT_EQ(box.lbl_Product->font().pixelSize(), 21);
    EXPECT_EQ(box.lbl_TM->text(), QStringLiteral("\u2122"));
    // The sign stands to the upper right of the name.
    EXPECT_GE(box.lbl_TM->x(), box.lbl_Product->geometry().right());
    EXPECT_LE(box.lbl_TM->y(), box.lbl_Product->y());
    EXPECT_FALSE(box.lbl_Notice->text().isEmpty());
    EXPECT_FALSE(box.lbl_Notice->text().contains(u'\n'));
    // Every text is inside the box, above the picture.
    for (QLabel* label : {box.lbl_Product, box.lbl_TM, box.lbl_Notice}) {
        // Each label lies fully inside the box.
        EXPECT_TRUE(box.rect().contains(label->geometry())) << label->text().toStdString();
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(spoken, nullptr);
        // The trademark sign's spoken name is not compared; only the name and the notice must read
        // out their own text.
        if (label != box.lbl_TM) {
            EXPECT_EQ(spoken->text(QAccessible::Name), label->text());
        }
    }
    // A headless run may have no primary screen, and then the centring check is skipped.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint off = box.geometry().center() - screen->availableGeometry().center();
        // Within what a window frame adds.
        EXPECT_LE(off.manhattanLength(), 8) << "centred on the screen";
    }
}

// Every pixel of the picture under each label's rectangle must be at most grey level 0x40 on the
// 0–255 scale, so the text lies on dark background only.
TEST(AboutBoxTest, TheNameAndItsSignStandClearOfThePicturesDrawing) {
    Tfrm_About box;
    const QImage picture = box.img_About->pixmap().toImage();
    for (QLabel* label : {box.lbl_Product, box.lbl_TM}) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect area = label->geometry();
        int brightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                brightest = qMax(brightest, qGray(picture.pixel(x, y)));
        EXPECT_LE(brightest, 0x40) << "the label runs into the globe or the rule";
    }
}

// Member pointers let one table cover the four labels. Each case gets a fresh box, and a right
// click or a click on the sign leaves the box open.
TEST(AboutBoxTest, ClicksOnThePictureNameOrNoticeCloseItButNotOnTheSign) {
    struct Case {
        const char* what;
        QLabel* Tfrm_About::*label;
        Qt::MouseButton button;
        bool closes;
    };
    const Case cases[] = {
        {"picture", &Tfrm_About::img_About, Qt::LeftButton, true},
        {"product name", &Tfrm_About::lbl_Product, Qt::LeftButton, true},
        {"notice", &Tfrm_About::lbl_Notice, Qt::LeftButton, true},
        {"trademark sign", &Tfrm_About::lbl_TM, Qt::LeftButton, false},
        {"picture, right button", &Tfrm_About::img_About, Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tfrm_About box;
        box.show();
        // Selects this case's label out of this case's box.
        QLabel* label = box.*c.label;
        QTest::mouseClick(label, c.button, {}, label->rect().center());
        EXPECT_EQ(box.isVisible(), !c.closes);
    }
}

// ---- The tray component on its own -------------------------------------------------------

TEST(TrayIconTest, ToolTipIsCutToItsFirst62Characters) {
    // a61 is 61 characters and the emoji is one code point but two UTF-16 units. So 61 + 1 = 62
    // keeps the emoji whole and drops only "b", while 201 characters are cut to the first 62, all
    // "y".
    const QString a61(61, u'a');
    const QString smile = QStringLiteral("\U0001F600");
    struct Case {
        QString hint;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("Kivra v2.1"), QStringLiteral("Kivra v2.1")},
        {QString(62, u'x'), QString(62, u'x')},
        {QString(63, u'x'), QString(62, u'x')},
        {QString(200, u'y') + QStringLiteral("z"), QString(62, u'y')},
        // A character beyond the basic plane counts once and is never cut in half.
        {a61 + smile + QStringLiteral("b"), a61 + smile},
        {QString(), QString()},
    };
    // The icon is set and active because, as the last test shows, nothing reaches the platform
    // icon before it is active.
    TTrayIcon tray;
    tray.SetIcon(QIcon(QPixmap(16, 16)));
    tray.SetActive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint.toStdString());
        tray.SetHint(c.hint);
        EXPECT_EQ(tray.Hint(), c.shown);
        EXPECT_EQ(tray.PlatformIcon()->toolTip(), c.shown);
    }
}

// Before the handlers are assigned, each activation is ignored without error. Afterwards, Trigger
// gives a click, and DoubleClick gives the double click followed by a second click. MiddleClick
// gives nothing, and Context gives a right click with Qt::RightButton at the pointer's current
// position.
TEST(TrayIconTest, ClicksBecomeEventsAsTheDesktopReportsThem) {
    TTrayIcon tray;
    QStringList events;
    QPoint rightAt(-1, -1);
    Qt::MouseButton rightButton = Qt::NoButton;

    // Unassigned events are simply not fired.
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::Context);

    tray.OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &tray);
        events.append(QStringLiteral("click"));
    };
    tray.OnDblClick = [&](QObject*) { events.append(QStringLiteral("dblclick")); };
    tray.OnRightClick = [&](QObject*, Qt::MouseButton button, const QPoint& at) {
        events.append(QStringLiteral("right"));
        rightButton = button;
        rightAt = at;
    };

    // A double click reaches the program as a click and then the double click.
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(events, QStringList({QStringLiteral("click"), QStringLiteral("dblclick"),
                                   QStringLiteral("click")}));

    events.clear();
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::MiddleClick);
    Q_EMIT tray.PlatformIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(events, QStringList(QStringLiteral("right")));
    EXPECT_EQ(rightButton, Qt::RightButton);
    EXPECT_EQ(rightAt, QCursor::pos());
}

// The platform icon stays hidden and gets no tool tip until SetActive(true) shows it with the
// stored hint; SetActive(false) hides it again.
TEST(TrayIconTest, ActiveFlagPutsTheIconInAndTakesItOut) {
    TTrayIcon tray;
    tray.SetIcon(QIcon(QPixmap(16, 16)));
    tray.SetHint(QStringLiteral("Kivra v2.1"));
    EXPECT_FALSE(tray.PlatformIcon()->isVisible());
    // Nothing reaches the desktop before the icon is active.
    EXPECT_TRUE(tray.PlatformIcon()->toolTip().isEmpty());
    tray.SetActive(true);
    EXPECT_TRUE(tray.PlatformIcon()->isVisible());
    EXPECT_EQ(tray.PlatformIcon()->toolTip(), QStringLiteral("Kivra v2.1"));
    tray.SetActive(false);
    EXPECT_FALSE(tray.PlatformIcon()->isVisible());
}

} // namespace
} // namespace kivra::app
