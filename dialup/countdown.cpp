/*
 * Runs the auto-disconnect alarm: a black, fixed-size dialog with two text labels, two picture
 * buttons and a one-second timer. The buttons, the timer and reject all lead to Answer, which
 * stops the timer, writes the caller's flag and closes the dialog as Accepted to hang up or
 * Rejected to keep the line. Each timer tick updates the seconds label and answers true when the
 * count reaches zero.
 */
#include "dialup/countdown.h"

#include "ui/controls.h"
#include "ui/pictures.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace kivra::dialup {

namespace {

// Sets the 12-point Tahoma font and changes only the WindowText role of the label's palette, so
// the text takes `colour` and the other roles keep their values.
QLabel* MakeAlarmLabel(QWidget* parent, const QString& text, const QColor& colour,
                       const QRect& geometry) {
    QLabel* label = ui::MakeLabel(parent, text, geometry);
    label->setFont(ui::TahomaFont(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

Tfrm_Disc::Tfrm_Disc(bool& disconnectConfirmed, QWidget* parent)
    : QDialog(parent), m_disconnectConfirmed(disconnectConfirmed) {
    setWindowTitle(QStringLiteral("Kivra 2.1 Alarm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(221, 112);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    Label1 = MakeAlarmLabel(
        this, QStringLiteral("Kivra is set to Disconnect your Internet connection in"), ui::kSilver,
        QRect(8, 8, 205, 33));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    // This starts at kSeconds because the first tick also shows 30 before it counts down, so "30
    // seconds" stays on screen for about two seconds.
    Label2 = MakeAlarmLabel(this, QStringLiteral("%1 seconds").arg(kSeconds), Qt::red,
                            QRect(10, 40, 201, 21));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    btn_No =
        new ui::TImageButton(QStringLiteral("Do not disconnect"), ui::pictures::NoButton(), this);
    btn_No->move(38, 66);
    btn_No->SetPressEffect(false);
    btn_No->setCursor(Qt::PointingHandCursor);
    // The text beside the No picture answers nothing: only the picture keeps the line.
    Label3 = MakeAlarmLabel(this, QStringLiteral("DO NOT DISCONNECT"), Qt::white,
                            QRect(62, 67, 150, 16));
    Label3->setCursor(Qt::PointingHandCursor);

    btn_Yes =
        new ui::TImageButton(QStringLiteral("Ok, Disconnect"), ui::pictures::YesButton(), this);
    btn_Yes->move(57, 88);
    btn_Yes->SetPressEffect(false);
    btn_Yes->setCursor(Qt::PointingHandCursor);
    auto* label4 = new ui::TCaptionLabel(QStringLiteral("Ok, Disconnect"), btn_Yes, this);
    label4->setFont(ui::TahomaFont(12));
    QPalette white = label4->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    label4->setPalette(white);
    label4->setGeometry(82, 90, 130, 16);
    label4->setCursor(Qt::PointingHandCursor);
    Label4 = label4;

    connect(btn_No, &QAbstractButton::clicked, this, &Tfrm_Disc::btn_NoClick);
    connect(btn_Yes, &QAbstractButton::clicked, this, &Tfrm_Disc::btn_YesClick);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tfrm_Disc::Timer1Timer);
    FormCreate();
    Timer1->start();

    // Centres the dialog in the primary screen's free area. For a 1920 by 1040 area at the origin,
    // the area's centre (959, 519) minus the dialog's own centre (110, 55) puts the dialog at
    // (849, 464). With no primary screen, the dialog stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfrm_Disc::FormCreate() {
    m_countdown = kSeconds;
}

void Tfrm_Disc::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QApplication::beep();
}

// Shows the count and then lowers it. Tick 1 shows 30 and leaves 29; tick 30 shows 1 and leaves 0,
// which hangs up about 30 seconds after the timer started.
void Tfrm_Disc::Timer1Timer() {
    Label2->setText(QStringLiteral("%1 seconds").arg(m_countdown));
    --m_countdown;
    if (m_countdown == 0)
        Answer(true);
}

void Tfrm_Disc::btn_YesClick() {
    Answer(true);
}

void Tfrm_Disc::btn_NoClick() {
    Answer(false);
}

void Tfrm_Disc::reject() {
    Answer(false);
}

// The timer stops first so that a later tick cannot answer a second time, and the flag is written
// before the dialog closes.
void Tfrm_Disc::Answer(bool disconnect) {
    Timer1->stop();
    m_disconnectConfirmed = disconnect;
    done(disconnect ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace kivra::dialup
