#include "ui/animate.h"

#include "ui/boundedread.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kivra::ui {

namespace {

// Screen readers hear the control as an animation, and whether it is moving.
class AccessibleAnimate : public QAccessibleWidget {
public:
    explicit AccessibleAnimate(TAnimate* animate)
        : QAccessibleWidget(animate, QAccessible::Animation) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.animated = static_cast<const TAnimate*>(widget())->Active();
        return s;
    }
};

QAccessibleInterface* AnimateFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(TAnimate::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new AccessibleAnimate(static_cast<TAnimate*>(object));
    return nullptr;
}

} // namespace

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(AnimateFactory); });
    setAccessibleName(tr("Animation"));
    setAccessibleDescription(tr("Decorative animation"));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TAnimate::NextFrame);
}

void TAnimate::SetFileName(const QString& path) {
    Stop();
    m_clip = AviClip();
    m_cutOuts.clear();
    m_changes.clear();
    m_fileName.clear();
    m_current = 0;
    update();
    if (path.isEmpty())
        return;

    const FileContent file = ReadRegularFile(path, kMaxFileSize);
    if (file.status != ReadStatus::Ok)
        throw std::runtime_error("Cannot open AVI");
    AviClip clip = AviClip::Read(file.bytes);
    if (clip.IsEmpty())
        throw std::runtime_error("Cannot open AVI");
    m_clip = std::move(clip);
    m_fileName = path;
    m_timer.setInterval(FrameInterval());
    updateGeometry();
}

int TAnimate::FrameInterval() const {
    if (m_clip.IsEmpty())
        return 0;
    return std::max(1, int(std::lround(double(m_clip.FrameIntervalUs()) / 1000.0)));
}

bool TAnimate::Play(int fromFrame, int toFrame, int repeatCount) {
    if (m_clip.IsEmpty() || fromFrame < 1 || toFrame < fromFrame || toFrame > m_clip.FrameCount() ||
        repeatCount < 0)
        return false;
    m_from = fromFrame - 1;
    m_to = toFrame - 1;
    m_repeatsLeft = repeatCount;
    m_paused = false;
    ShowFrame(m_from);
    if (m_shown && !isVisible())
        m_paused = true;
    else
        m_timer.start(FrameInterval());
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.animated = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    return true;
}

void TAnimate::Stop() {
    if (!Active())
        return;
    m_timer.stop();
    m_paused = false;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.animated = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT Stopped();
}

void TAnimate::NextFrame() {
    if (m_clip.IsEmpty() || !Active())
        return;
    if (m_current < m_to) {
        ShowFrame(m_current + 1);
        return;
    }
    // The last frame of the range has been shown its time: play the range again or stop.
    if (m_repeatsLeft == 1) {
        Stop();
        return;
    }
    if (m_repeatsLeft > 1)
        --m_repeatsLeft;
    ShowFrame(m_from);
}

void TAnimate::ShowFrame(int index) {
    const int shown = m_current;
    m_current = index;
    // Painted now rather than at a later pass of the event loop, and only where the new frame
    // differs from the one on screen: the rest of the picture is already there.
    if (isVisible()) {
        const QRect changed = ChangedArea(shown, index);
        if (!changed.isEmpty())
            repaint(changed.translated(FrameOrigin()));
    }
    Q_EMIT FrameChanged(index + 1);
}

QRect TAnimate::ChangedArea(int from, int to) {
    if (from == to)
        return {};
    const quint64 key = quint64(std::min(from, to)) << 32 | quint64(std::max(from, to));
    if (const auto known = m_changes.constFind(key); known != m_changes.cend())
        return *known;
    // Keyed, a pixel of the background colour may be cleared in one frame and enclosed by the
    // picture in the other: the pictures as painted tell.
    const QImage& a = m_transparent ? CutOut(from) : m_clip.Frame(from);
    const QImage& b = m_transparent ? CutOut(to) : m_clip.Frame(to);
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (lineA[x] == lineB[x])
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    const QRect changed = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    m_changes.insert(key, changed);
    return changed;
}

void TAnimate::SetTransparent(bool on) {
    m_transparent = on;
    m_cutOuts.clear();
    m_changes.clear();
    update();
}

QSize TAnimate::sizeHint() const {
    return m_clip.IsEmpty() ? QSize(85, 75) : m_clip.FrameSize();
}

void TAnimate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
    if (m_paused) {
        m_paused = false;
        m_timer.start(FrameInterval());
    }
}

void TAnimate::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides spontaneously and stays "visible": its clip plays on.
    if (event->spontaneous() || !m_timer.isActive())
        return;
    m_timer.stop();
    m_paused = true;
}

QPoint TAnimate::FrameOrigin() const {
    const QSize frame = m_clip.FrameSize();
    return {(width() - frame.width()) / 2, (height() - frame.height()) / 2};
}

const QImage& TAnimate::CutOut(int index) {
    if (m_cutOuts.size() != std::size_t(m_clip.FrameCount()))
        m_cutOuts.assign(std::size_t(m_clip.FrameCount()), QImage());
    QImage& cut = m_cutOuts[std::size_t(index)];
    if (!cut.isNull())
        return cut;
    const QRgb background = m_clip.Frame(0).pixel(0, 0) & RGB_MASK;
    // Premultiplied, the form the painter blends fastest; a keyed pixel becomes 0, clear.
    cut = m_clip.Frame(index).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Only the background that reaches the frame's edge is cleared: pixels of the same colour
    // enclosed by the picture (the dark parts of the globe) belong to the picture.
    const int width = cut.width();
    const int height = cut.height();
    std::vector<QPoint> pending;
    const auto clear = [&](int x, int y) {
        auto* pixel = reinterpret_cast<QRgb*>(cut.scanLine(y)) + x;
        if (*pixel != 0 && (*pixel & RGB_MASK) == background) {
            *pixel = 0;
            pending.emplace_back(x, y);
        }
    };
    for (int x = 0; x < width; ++x) {
        clear(x, 0);
        clear(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        clear(0, y);
        clear(width - 1, y);
    }
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        if (p.x() > 0)
            clear(p.x() - 1, p.y());
        if (p.x() + 1 < width)
            clear(p.x() + 1, p.y());
        if (p.y() > 0)
            clear(p.x(), p.y() - 1);
        if (p.y() + 1 < height)
            clear(p.x(), p.y() + 1);
    }
    return cut;
}

void TAnimate::paintEvent(QPaintEvent*) {
    if (m_clip.IsEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(FrameOrigin(), m_transparent ? CutOut(m_current) : m_clip.Frame(m_current));
}

} // namespace kivra::ui
