#include "app/about.h"

#include "app/application.h"
#include "ui/controls.h"
#include "ui/pictures.h"
#include "ui/services.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

namespace kivra::app {

namespace {

constexpr QSize kClientSize(208, 142);
// Where the About picture's accent rule starts and runs, under the product name.
constexpr int kTitleLeft = 10;
constexpr int kRuleTop = 42;

QLabel* MakeText(QWidget* parent, const QString& text, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->adjustSize();
    return label;
}

} // namespace

Tfrm_About::Tfrm_About(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("About..."));
    setModal(true);
    setFixedSize(kClientSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    img_About = new QLabel(this);
    img_About->setPixmap(ui::pictures::AboutPicture());
    img_About->setGeometry(QRect(QPoint(0, 0), kClientSize));
    img_About->setToolTip(QStringLiteral("Click to close"));
    img_About->setAccessibleName(QStringLiteral("Kivra picture"));
    img_About->setAccessibleDescription(QStringLiteral("Click to close"));

    lbl_Product =
        MakeText(this, QString::fromLatin1(kProductCaption), ui::TahomaFont(21, true), Qt::white);
    // The name stands on the picture's accent rule, clear of the globe at the right.
    lbl_Product->move(kTitleLeft, kRuleTop - lbl_Product->height());
    // The trademark sign stands at the upper right of the product name.
    lbl_TM = MakeText(this, QStringLiteral("\u2122"), ui::TahomaFont(10), Qt::white);
    lbl_TM->move(lbl_Product->geometry().right() + 1, lbl_Product->y() - 1);
    lbl_TM->setAccessibleName(QStringLiteral("Trademark"));
    lbl_Notice = MakeText(this, QStringLiteral("Keeps your dial-up line awake."), ui::TahomaFont(9),
                          ui::kSilver);
    lbl_Notice->move((kClientSize.width() - lbl_Notice->width()) / 2, 124);

    for (QLabel* closer : {img_About, lbl_Product, lbl_Notice})
        closer->installEventFilter(this);

    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

bool Tfrm_About::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        // A click is a left press and release over the same control.
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAboutBox(ui::UiServices& services, QWidget* parent) {
    // Held by a guarded pointer: the parent may go while the box runs, and takes the box along.
    const QPointer<Tfrm_About> box = new Tfrm_About(parent);
    services.ExecDialog(*box);
    delete box.data();
}

} // namespace kivra::app
