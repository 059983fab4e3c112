/*
 * Loads the program's pictures from the ":/kivra/" resources and hands each back as a QPixmap:
 * JPEGs go through JPEG::Decode, PNGs through QImage::load. Each public function names a file and
 * the size it is expected to have. That size is used only when reading fails: Placeholder then
 * logs a warning and returns a dark plate of that size, so layouts keep their geometry.
 */
#include "ui/pictures.h"

#include "ui/jpeg.h"

#include <QFile>
#include <QIcon>
#include <QImage>

namespace kivra::ui::pictures {

namespace {

// A picture that cannot be read still keeps the layout: a dark plate of the right size.
QPixmap Placeholder(const QString& name, QSize size, const QString& why) {
    qWarning("Picture %s cannot be read: %s", qPrintable(name), qPrintable(why));
    QPixmap pixmap(size);
    pixmap.fill(QColor(0x12, 0x14, 0x17));
    return pixmap;
}

QPixmap Jpeg(const char* name, QSize size) {
    // The name is read as Latin-1 and joined to the resource prefix, so "about.jpg" becomes
    // ":/kivra/about.jpg".
    const QString path = QStringLiteral(":/kivra/") + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Placeholder(path, size, file.errorString());
    QString why;
    // The whole file is read into memory, and Decode applies its default pixel limit. On failure
    // it returns a null image and puts the reason in why.
    const QImage image = JPEG::Decode(file.readAll(), &why);
    if (image.isNull())
        return Placeholder(path, size, why);
    // A picture that decodes is returned at its own size; `size` is not applied to it.
    return QPixmap::fromImage(image);
}

QPixmap Png(const char* name, QSize size) {
    const QString path = QStringLiteral(":/kivra/") + QLatin1String(name);
    QImage image;
    // The format is forced to PNG, so a file holding anything else fails here and is not sniffed
    // as another format.
    if (!image.load(path, "PNG"))
        return Placeholder(path, size, QStringLiteral("not a PNG picture"));
    return QPixmap::fromImage(image);
}

} // namespace

QPixmap Background() {
    return Jpeg("background.jpg", {450, 250});
}
QPixmap WideBackground() {
    return Jpeg("wide.jpg", {329, 203});
}
QPixmap AboutPicture() {
    return Jpeg("about.jpg", {208, 142});
}
QPixmap ProgramIcon() {
    return Png("icon32.png", {32, 32});
}

QIcon ProgramIcons() {
    QIcon icon;
    icon.addPixmap(Png("icon16.png", {16, 16}));
    icon.addPixmap(Png("icon32.png", {32, 32}));
    return icon;
}

QPixmap SwitchImage(int index) {
    switch (index) {
    case 0:
        return Png("switch_off.png", {52, 23});
    case 1:
        return Png("switch_on.png", {52, 23});
    default:
        // An index other than 0 or 1 gives a null pixmap with no warning and no placeholder.
        return QPixmap();
    }
}

QPixmap ArrowImage(int index) {
    switch (index) {
    case 0:
        return Png("arrow_closed.png", {15, 17});
    case 1:
        return Png("arrow_open.png", {15, 17});
    default:
        return QPixmap();
    }
}

QPixmap RedLight() {
    return Png("light_red.png", {14, 14});
}
QPixmap GreenLight() {
    return Png("light_green.png", {14, 14});
}
QPixmap YesButton() {
    return Png("btn_yes.png", {21, 17});
}
QPixmap NoButton() {
    return Png("btn_no.png", {21, 17});
}

QPixmap CommandButton(Command command) {
    // The starting value covers a Command value outside the listed cases, for example one made by
    // a cast. Such a value gets the Go picture.
    const char* name = "cmd_go.png";
    switch (command) {
    case Command::Go:
        name = "cmd_go.png";
        break;
    case Command::Cancel:
        name = "cmd_cancel.png";
        break;
    case Command::Add:
        name = "cmd_add.png";
        break;
    case Command::Edit:
        name = "cmd_edit.png";
        break;
    case Command::Delete:
        name = "cmd_delete.png";
        break;
    case Command::Update:
        name = "cmd_update.png";
        break;
    case Command::Close:
        name = "cmd_close.png";
        break;
    case Command::Save:
        name = "cmd_save.png";
        break;
    case Command::Print:
        name = "cmd_print.png";
        break;
    }
    // Every command picture shares the 21 x 21 placeholder size.
    return Png(name, {21, 21});
}

} // namespace kivra::ui::pictures
