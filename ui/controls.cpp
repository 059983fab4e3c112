/*
 * Builds the window's own controls and small layout helpers on top of Qt widgets. An image button
 * and its caption label share a PressGroup, so pressing either one shifts both by a pixel, and
 * releasing the label clicks the button. A screen-reader factory, installed once, wraps menu
 * actions whose caption holds two or more single mnemonic marks in an AccessibleMenuItem that
 * reads the caption without them. Radio groups draw with one RadioStyle owned by the group box,
 * and check lists, the gauge and the panel helpers set fixed geometry, fonts and colours.
 */
#include "ui/controls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWindow>
#include <mutex>

namespace kivra::ui {

QFont PixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont TahomaFont(int pixels, bool bold) {
    return PixelFont(QString::fromLatin1(kTahoma), pixels, bold);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QLabel* SetUpTitledPanel(QFrame* panel, const QString& title, bool wide) {
    panel->setGeometry(wide ? kWideCentreArea : kCentreArea);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setAccessibleName(title);
    // Geometry is set first because the caption's width comes from panel->width(): in the narrow
    // area that is 167 − 12 = 155 pixels, leaving 6 on each side.
    QLabel* caption = MakeLabel(panel, title, QRect(6, 3, panel->width() - 12, 14));
    caption->setFont(TahomaFont(11, true));
    return caption;
}

void PaintOutputBox(QWidget* box) {
    // Only Base and Text change; the other palette roles stay as the box had them.
    QPalette colours = box->palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, kSilver);
    box->setPalette(colours);
}

QString WithoutMnemonics(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    // Walks the caption once: a lone "&" is dropped, a doubled one yields a single "&" and skips
    // its partner. For example, "Save && &Quit" becomes "Save & Quit", and a trailing "&" is
    // dropped.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) != u'&') {
            plain += caption.at(i);
        } else if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
            plain += u'&';
            ++i;
        }
    }
    return plain;
}

namespace {

// The menu or menu bar that shows the item.
QWidget* MenuOf(const QAction* action) {
    // Only a menu or menu bar that still lists the action counts; other widgets associated with
    // the action are passed over.
    for (QObject* object : action->associatedObjects()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if ((qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) &&
            widget->actions().contains(action))
            return widget;
    }
    return nullptr;
}

// A menu item as a screen reader sees it, for the captions the toolkit reads out wrongly.
class AccessibleMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The item keeps only the action and looks its menu up again on each call.
    explicit AccessibleMenuItem(QAction* action) : m_action(action) {}

    // Valid only while the action exists and still sits in a menu or menu bar.
    bool isValid() const override { return m_action && MenuOf(m_action); }
    QObject* object() const override { return m_action; }
    QWindow* window() const override {
        QWidget* menu = Menu();
        return menu ? menu->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Menu());
    }
    // The only possible child is the submenu, at index 0; an item without one has no children.
    QAccessibleInterface* child(int index) const override {
        return index == 0 && Submenu() ? QAccessible::queryAccessibleInterface(Submenu()) : nullptr;
    }
    int childCount() const override { return Submenu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && Submenu() && child->object() == Submenu() ? 0 : -1;
    }
    QString text(QAccessible::Text kind) const override {
        if (!m_action)
            return QString();
        switch (kind) {
        case QAccessible::Name:
            return WithoutMnemonics(m_action->text());
        case QAccessible::Accelerator: {
            // Without a shortcut, the accelerator is the key sequence Qt derives from the
            // caption's mnemonic.
            const QKeySequence key = m_action->shortcut().isEmpty()
                                         ? QKeySequence::mnemonic(m_action->text())
                                         : m_action->shortcut();
            return key.toString(QKeySequence::NativeText);
        }
        default:
            return QString();
        }
    }
    // Renaming through the screen reader is ignored.
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QWidget* menu = Menu();
        if (!menu)
            return QRect();
        // Action geometry is relative to the menu widget and is mapped to screen coordinates.
        QRect area;
        if (auto* popup = qobject_cast<QMenu*>(menu))
            area = popup->actionGeometry(m_action);
        else if (auto* bar = qobject_cast<QMenuBar*>(menu))
            area = bar->actionGeometry(m_action);
        return QRect(menu->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QWidget* menu = Menu();
        if (!m_action || !menu) {
            state.invalid = true;
            return state;
        }
        state.disabled = !m_action->isEnabled();
        state.invisible = !m_action->isVisible() || !menu->isVisible();
        state.focusable = true;
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        state.hasPopup = Submenu() != nullptr;
        const QAction* active = nullptr;
        if (auto* popup = qobject_cast<QMenu*>(menu))
            active = popup->activeAction();
        else if (auto* bar = qobject_cast<QMenuBar*>(menu))
            active = bar->activeAction();
        // The item counts as focused and hot-tracked only while it is its menu's active action.
        state.focused = state.hotTracked = active == m_action;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!m_action || !m_action->isEnabled())
            return {};
        // One action is offered: show menu for an item with a submenu, press otherwise. A disabled
        // item offers none, and doAction ignores it too.
        return {Submenu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!m_action || !m_action->isEnabled())
            return;
        if (name == pressAction()) {
            m_action->trigger();
        } else if (name == showMenuAction()) {
            // Showing a submenu means making this item the active action of its menu bar or menu.
            if (auto* bar = qobject_cast<QMenuBar*>(Menu()))
                bar->setActiveAction(m_action);
            else if (auto* popup = qobject_cast<QMenu*>(Menu()))
                popup->setActiveAction(m_action);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QWidget* Menu() const { return m_action ? MenuOf(m_action) : nullptr; }
    QMenu* Submenu() const { return m_action ? m_action->menu() : nullptr; }

    // A guarded pointer: once the action is deleted it reads as null, and the item reports itself
    // invalid with empty text.
    QPointer<QAction> m_action;
};

// For anything but a QAction shown in a menu it returns null, so the toolkit's own interface is
// used.
QAccessibleInterface* MenuItemFactory(const QString& className, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (className != QLatin1String("QAction") || !action || !MenuOf(action))
        return nullptr;
    // The toolkit reads a caption with one mark correctly; it keeps the reading of those.
    if (action->text().count(u'&') - 2 * action->text().count(QStringLiteral("&&")) < 2)
        return nullptr;
    return new AccessibleMenuItem(action);
}

} // namespace

void ExposeMenuCaptions() {
    static std::once_flag installed;
    // call_once installs the factory a single time, however many times or threads call this.
    std::call_once(installed, [] { QAccessible::installFactory(MenuItemFactory); });
}

void PressGroup::Press() {
    // A second Press before a Release changes nothing, so the widgets never stand more than one
    // pixel from their place.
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
    // The button joins its own press group, so the shift moves it along with any caption label
    // added later.
    m_press.Add(this);
    // The button takes the picture's device-independent size, so a high-resolution pixmap does not
    // make it larger; a null picture leaves sizing to the caller.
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
    // The picture is stretched over the whole button rectangle, whatever its own size.
    painter.drawPixmap(rect(), m_picture);
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
    // Only the left button gives the press effect, and only while it is switched on; the base
    // class still sees every press.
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

TImageButton* MakeCommandButton(QWidget* parent, const QString& caption, const QPixmap& picture,
                                QPoint at, int labelWidth, TCaptionLabel** label) {
    auto* button = new TImageButton(caption, picture, parent);
    // The button is fixed at 21 × 21, and its label sits 25 to the right and 3 down, leaving a
    // 4-pixel gap; at (10, 40) the label starts at (35, 43).
    button->setGeometry(at.x(), at.y(), 21, 21);
    *label = new TCaptionLabel(caption, button, parent);
    (*label)->setGeometry(at.x() + 25, at.y() + 3, labelWidth, 16);
    return button;
}

TCaptionLabel::TCaptionLabel(const QString& caption, TImageButton* button, QWidget* parent)
    : QLabel(caption, parent), m_button(button) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // Joining the button's press group makes the label shift with the button whichever of the two
    // is pressed.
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
        // The label clicks its button only when the release lands inside the label itself.
        if (m_button && rect().contains(event->position().toPoint()))
            m_button->click();
    }
    QLabel::mouseReleaseEvent(event);
}

namespace {

// The toolkit's own radio mark is a dim dot on the dark window; this one draws the selected
// item's dot solid in the text colour, inside a ring of the same colour.
class RadioStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorRadioButton) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Enabled buttons take the Active group's colours and disabled ones the Disabled group's,
        // so the mark dims with its text.
        const QPalette::ColorGroup group =
            option->state.testFlag(State_Enabled) ? QPalette::Active : QPalette::Disabled;
        const QColor mark = option->palette.color(group, QPalette::WindowText);
        // The ring is a square of the indicator's smaller side less one, centred in it; a 13 × 13
        // indicator gives a 12-pixel ring, and the half-pixel inset keeps the 1-pixel pen inside
        // it.
        const qreal side = qMin(option->rect.width(), option->rect.height()) - 1;
        QRectF ring(0, 0, side, side);
        ring.moveCenter(QRectF(option->rect).center());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(mark, 1));
        painter->setBrush(option->palette.color(group, QPalette::Base));
        painter->drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
        if (option->state.testFlag(State_On)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            // The dot is inset by 28% of the side on every edge, so it spans 44% of the side: a
            // 12-pixel ring leaves a dot 5.28 across.
            const qreal inset = side * 0.28;
            painter->drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
    }
};

} // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)) {
    // One style object serves every button of the group; it has no parent until the buttons exist.
    auto* style = new RadioStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        button->setStyle(style);
        // Each button's id is its position in items, so the group's ids line up with m_buttons for
        // ItemIndex and SetItemIndex.
        m_group->addButton(button, i);
        m_buttons.append(button);
        layout->addWidget(button);
    }
    // The last child, so it outlives the buttons that draw with it.
    style->setParent(this);
}

int TRadioGroup::ItemIndex() const {
    // checkedId gives -1 when no button is checked, matching the "none" of the header.
    return m_group->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    // An index in range checks that button, and exclusivity unchecks the others. Any other index,
    // such as -1, clears every button.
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
        // Every item is enabled, selectable and user-checkable, and starts unchecked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TCheckListBox::Checked(int index) const {
    // item() gives null for a row out of range, so Checked answers false for it and SetChecked
    // does nothing.
    const QListWidgetItem* entry = item(index);
    return entry && entry->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    if (QListWidgetItem* entry = item(index))
        entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QStringLiteral("Progress"));
    // Maroon on dark grey, without a frame.
    setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #404040; color: white; }"
                                 "QProgressBar::chunk { background: #800000; }"));
    // The range is 0 to 100, so progress is in percent unless a caller changes the range.
    setRange(0, 100);
    setValue(0);
}

void TGauge::SetProgress(int value) {
    // Clamping to the current range turns 130 into 100 and -5 into 0, where setValue alone would
    // ignore both.
    setValue(std::clamp(value, minimum(), maximum()));
}

} // namespace kivra::ui
