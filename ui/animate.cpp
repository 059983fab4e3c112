#include "ui/animate.h"

#include "ui/boundedread.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>
#include <mutex>
#include <stdexcept>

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
    m_cutOutIndex = -1;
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
    ShowFrame(m_from);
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
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.animated = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT Stopped();
}

void TAnimate::NextFrame() {
    if (m_clip.IsEmpty() || !m_timer.isActive())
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
    m_current = index;
    update();
    Q_EMIT FrameChanged(index + 1);
}

void TAnimate::SetTransparent(bool on) {
    m_transparent = on;
    m_cutOutIndex = -1;
    update();
}

QSize TAnimate::sizeHint() const {
    return m_clip.IsEmpty() ? QSize(85, 75) : m_clip.FrameSize();
}

void TAnimate::paintEvent(QPaintEvent*) {
    if (m_clip.IsEmpty())
        return;
    const QImage* frame = &m_clip.Frame(m_current);
    if (m_transparent) {
        if (m_cutOutIndex != m_current) {
            const QRgb background = m_clip.Frame(0).pixel(0, 0) & RGB_MASK;
            m_cutOut = frame->convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < m_cutOut.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(m_cutOut.scanLine(y));
                for (int x = 0; x < m_cutOut.width(); ++x) {
                    if ((line[x] & RGB_MASK) == background)
                        line[x] = 0;
                }
            }
            m_cutOutIndex = m_current;
        }
        frame = &m_cutOut;
    }
    QPainter painter(this);
    const QPoint topLeft((width() - frame->width()) / 2, (height() - frame->height()) / 2);
    painter.drawImage(topLeft, *frame);
}

} // namespace kivra::ui
