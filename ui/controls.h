#pragma once
// The controls the window is drawn with that Qt has no ready equivalent of: pictures used as
// buttons (with the one-pixel press effect), clickable caption labels, radio groups with an
// item index, check lists, and image lists.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QRect>

class QButtonGroup;
class QFrame;

namespace kivra::ui {

// A font of the given family asked for by its size in pixels; where the family is missing,
// fontconfig picks the nearest one.
QFont PixelFont(const QString& family, int pixels, bool bold = false);
// The family of the window's texts, and that family at a size in pixels.
inline constexpr char kTahoma[] = "Tahoma";
QFont TahomaFont(int pixels, bool bold = false);

// The colour of the window's ordinary text.
inline constexpr QColor kSilver(0xC0, 0xC0, 0xC0);

// Where the panels of the window's centre stand: a narrow panel fills the centre area; a wide one
// reaches across the display area as well.
inline constexpr QRect kCentreArea(125, 17, 167, 187);
inline constexpr int kWidePanelWidth = 309;
inline constexpr QRect kWideCentreArea(kCentreArea.topLeft(),
                                       QSize(kWidePanelWidth, kCentreArea.height()));

// A label at `geometry` that shows `text` as it is, never as markup.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry);

// Makes `panel` one of the centre's panels: framed, filled, named after its title, with the title
// at its top. A wide one reaches across the display area as well. Returns the title.
QLabel* SetUpTitledPanel(QFrame* panel, const QString& title, bool wide);

// The colours of the window's output boxes: silver text on black.
void PaintOutputBox(QWidget* box);

// Menu items read out their captions without mnemonic marks, however many a caption holds (the
// toolkit's own reading drops only the first). Installed once for the whole program.
void ExposeMenuCaptions();

// A caption without its mnemonic marks: a single "&" goes, "&&" stands for "&".
QString WithoutMnemonics(const QString& caption);

// Widgets that move one pixel right and down together while one of them is pressed.
class PressGroup {
public:
    void Add(QWidget* widget) { m_widgets.append(widget); }
    void Press();
    void Release();
    bool Pressed() const { return m_pressed; }

private:
    QList<QWidget*> m_widgets;
    bool m_pressed = false;
};

// A picture that works as a button. Its caption is never drawn, but is the accessible name, so
// a screen reader announces "Add Host", not an image.
class TImageButton : public QAbstractButton {
    Q_OBJECT
public:
    TImageButton(const QString& caption, const QPixmap& picture, QWidget* parent);

    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return m_picture; }
    // Widgets that share the press effect; the button itself is always in the group.
    PressGroup& Press() { return m_press; }
    void SetPressEffect(bool on) { m_pressEffect = on; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    PressGroup m_press;
    bool m_pressEffect = true;
};

// The clickable caption beside an image button: clicking it clicks the button, and pressing it
// gives both the press effect.
class TCaptionLabel : public QLabel {
    Q_OBJECT
public:
    TCaptionLabel(const QString& caption, TImageButton* button, QWidget* parent);

Q_SIGNALS:
    void pressed();
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TImageButton* m_button;
};

// A panel's command: its picture button, 21 pixels square, at `at`, with its caption label to
// the right, `labelWidth` wide. The label goes to `label`.
TImageButton* MakeCommandButton(QWidget* parent, const QString& caption, const QPixmap& picture,
                                QPoint at, int labelWidth, TCaptionLabel** label);

// A progress bar that clamps a value outside its range instead of ignoring it.
class TGauge : public QProgressBar {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent);
    void SetProgress(int value);
};

// A framed group of exclusive choices read and set by item index (-1 = none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(m_buttons.size()); }
    QString Item(int index) const;

private:
    QButtonGroup* m_group;
    QList<QAbstractButton*> m_buttons;
};

// A list of items each with a check box.
class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    TCheckListBox(const QStringList& items, QWidget* parent);

    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
};

// A strip of equally sized pictures addressed by index.
class TImageList {
public:
    TImageList() = default;
    explicit TImageList(QList<QPixmap> images) : m_images(std::move(images)) {}
    QPixmap Image(int index) const { return m_images.value(index); }
    int Count() const { return static_cast<int>(m_images.size()); }

private:
    QList<QPixmap> m_images;
};

} // namespace kivra::ui
