// The auto-disconnect countdown shown for real on the offscreen platform: its timeline with the
// ticks fired by hand, and every way the user can answer it.

#include "dialup/countdown.h"
#include "ui/controls.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace kivra::dialup {
namespace {

TEST(CountdownTest, WithNoAnswerItCountsThirtyTicksAndConfirms) {
    bool confirmed = false;
    Tfrm_Disc dialog(confirmed);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kivra 2.1 Alarm"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.size(), QSize(221, 112));
    EXPECT_EQ(dialog.Timer1->interval(), 1000);
    EXPECT_TRUE(dialog.Timer1->isActive());
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("30 seconds"));

    // The first tick writes 30 again; the n-th shows 31 - n.
    for (int tick = 1; tick <= 29; ++tick) {
        dialog.Timer1Timer();
        EXPECT_EQ(dialog.Label2->text(), QStringLiteral("%1 seconds").arg(31 - tick));
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(confirmed);

    dialog.Timer1Timer();
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("1 seconds"));
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Timer1->isActive());
}

// Each way of answering, starting from the answer an earlier dialog left behind.
TEST(CountdownTest, AnswersOfThePicturesTheTextsAndTheFrame) {
    const struct {
        const char* what;
        bool before;
        std::function<void(Tfrm_Disc&)> act;
        bool closes;
        bool after;
    } cases[] = {
        {"Yes picture", false, [](Tfrm_Disc& d) { QTest::mouseClick(d.btn_Yes, Qt::LeftButton); },
         true, true},
        {"Ok, Disconnect text", false,
         [](Tfrm_Disc& d) { QTest::mouseClick(d.Label4, Qt::LeftButton); }, true, true},
        {"No picture", true, [](Tfrm_Disc& d) { QTest::mouseClick(d.btn_No, Qt::LeftButton); },
         true, false},
        {"DO NOT DISCONNECT text", true,
         [](Tfrm_Disc& d) { QTest::mouseClick(d.Label3, Qt::LeftButton); }, false, true},
        {"window frame", true, [](Tfrm_Disc& d) { d.close(); }, true, false},
        {"Escape", true, [](Tfrm_Disc& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool confirmed = c.before;
        Tfrm_Disc dialog(confirmed);
        dialog.show();
        dialog.Timer1Timer();
        c.act(dialog);
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        EXPECT_EQ(dialog.Timer1->isActive(), !c.closes);
        EXPECT_EQ(confirmed, c.after);
    }
}

} // namespace
} // namespace kivra::dialup
