#include "ui/controls.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kivra::ui {

QFont PixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void PressGroup::Press() {
    if (m_pressed)
        return;
    m_pressed = true;
    for (QWidget* widget : m_widgets)
        widget->move(widget->pos() + QPoint(1, 1));
}

void PressGroup::Release() {
    if (!m_pressed)
        return;
    m_pressed = false;
    for (QWidget* widget : m_widgets)
        widget->move(widget->pos() - QPoint(1, 1));
}

TImageButton::TImageButton(const QString& caption, const QPixmap& picture, QWidget* parent)
    : QAbstractButton(parent), m_picture(picture) {
    setText(caption);
    setAccessibleName(caption);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_press.Add(this);
    if (!picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
}

void TImageButton::SetPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

QSize TImageButton::sizeHint() const {
    return m_picture.deviceIndependentSize().toSize();
}

void TImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture);
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
    if (m_pressEffect && event->button() == Qt::LeftButton)
        m_press.Press();
    QAbstractButton::mousePressEvent(event);
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
    // Moving back first keeps the release inside the button's own rectangle, so the click
    // still counts.
    if (m_pressEffect && event->button() == Qt::LeftButton)
        m_press.Release();
    QAbstractButton::mouseReleaseEvent(event);
}

TCaptionLabel::TCaptionLabel(const QString& caption, TImageButton* button, QWidget* parent)
    : QLabel(caption, parent), m_button(button) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    if (m_button)
        m_button->Press().Add(this);
}

void TCaptionLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (m_button)
            m_button->Press().Press();
        Q_EMIT pressed();
    }
    QLabel::mousePressEvent(event);
}

void TCaptionLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (m_button)
            m_button->Press().Release();
        Q_EMIT released();
        if (m_button && rect().contains(event->position().toPoint()))
            m_button->click();
    }
    QLabel::mouseReleaseEvent(event);
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        m_group->addButton(button, i);
        m_buttons.append(button);
        layout->addWidget(button);
    }
}

int TRadioGroup::ItemIndex() const {
    return m_group->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons.at(index)->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last button; lift that for the moment.
    m_group->setExclusive(false);
    for (QAbstractButton* button : m_buttons)
        button->setChecked(false);
    m_group->setExclusive(true);
}

QString TRadioGroup::Item(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index)->text() : QString();
}

TCheckListBox::TCheckListBox(const QStringList& items, QWidget* parent) : QListWidget(parent) {
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, this);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TCheckListBox::Checked(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry && entry->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    if (QListWidgetItem* entry = item(index))
        entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace kivra::ui
