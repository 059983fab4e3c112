// Every picture of the product is built in, decodes, and has the size its place needs.

#include "ui/pictures.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>

namespace kivra::ui::pictures {
namespace {

// `make` is a std::function, so plain functions and lambdas that pass an index can share one
// table.
struct PictureCase {
    const char* name;
    std::function<QPixmap()> make;
    QSize size;
};

class Picture : public testing::TestWithParam<PictureCase> {};

// A null pixmap fails first, so a missing picture is reported as missing and not as a wrong size.
TEST_P(Picture, HasItsSize) {
    const QPixmap pixmap = GetParam().make();
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), GetParam().size);
}

// Each entry gives a test name, the function that builds the picture, and the exact size it must
// have.
const PictureCase kPictures[] = {
    {"background", Background, {450, 250}},
    {"wide", WideBackground, {329, 203}},
    {"about", AboutPicture, {208, 142}},
    {"icon", ProgramIcon, {32, 32}},
    {"switch_off", [] { return SwitchImage(0); }, {52, 23}},
    {"switch_on", [] { return SwitchImage(1); }, {52, 23}},
    {"arrow_closed", [] { return ArrowImage(0); }, {15, 17}},
    {"arrow_open", [] { return ArrowImage(1); }, {15, 17}},
    {"red", RedLight, {14, 14}},
    {"green", GreenLight, {14, 14}},
    {"yes", YesButton, {21, 17}},
    {"no", NoButton, {21, 17}},
};

// The test name comes from each entry's `name`, so a failure names the picture.
INSTANTIATE_TEST_SUITE_P(All, Picture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             return std::string(info.param.name);
                         });

// All nine commands must be 21 x 21, and each one is compared with every command before it. A
// repeated picture is reported against the later command.
TEST(Pictures, EveryCommandButtonIsItsOwn21By21Picture) {
    const Command all[] = {Command::Go,    Command::Cancel, Command::Add,
                           Command::Edit,  Command::Delete, Command::Update,
                           Command::Close, Command::Save,   Command::Print};
    std::vector<QImage> seen;
    for (Command c : all) {
        const QImage image = CommandButton(c).toImage();
        ASSERT_EQ(image.size(), QSize(21, 21)) << int(c);
        for (const QImage& other : seen)
            EXPECT_NE(image, other) << "command " << int(c) << " repeats another picture";
        seen.push_back(image);
    }
}

TEST(Pictures, ImageListsHaveTwoDifferentPicturesAndNothingBeyond) {
    // Index 0 and index 1 must give different pictures.
    EXPECT_NE(SwitchImage(0).toImage(), SwitchImage(1).toImage());
    EXPECT_NE(ArrowImage(0).toImage(), ArrowImage(1).toImage());
    // Indices outside 0 and 1, on either side, must give a null pixmap rather than a clamped or
    // repeated one.
    for (int index : {-1, 2}) {
        EXPECT_TRUE(SwitchImage(index).isNull());
        EXPECT_TRUE(ArrowImage(index).isNull());
    }
}

TEST(Pictures, ProgramIconsComeInTwoSizes) {
    const QIcon icon = ProgramIcons();
    // Only the presence of 16 x 16 and 32 x 32 is checked, so further sizes would not fail this
    // test.
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

} // namespace
} // namespace kivra::ui::pictures
