#pragma once
// TAnimate: the animation control that plays a silent AVI clip in a window, frame by frame at
// the clip's own rate, each frame drawn centred in the control.
//
// Frames are numbered from 1: Play(1, 41, 0) plays frames 1 to 41 of a 41-frame clip. A repeat
// count of 0 repeats the range without end; n > 0 plays it n times and stops on its last frame.

#include "ui/avi.h"

#include <QHash>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace kivra::ui {

class TAnimate : public QWidget {
    Q_OBJECT
public:
    // Files larger than this are not read.
    static constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

    explicit TAnimate(QWidget* parent = nullptr);

    // Opens and reads the clip, stopping whatever played before. Throws
    // std::runtime_error("Cannot open AVI") when the file cannot be read or is not a clip this
    // control can play; the control is then empty. An empty path just empties the control.
    void SetFileName(const QString& path);
    QString FileName() const { return m_fileName; }

    // Starts playing frames fromFrame to toFrame (1-based, inclusive) from fromFrame on.
    // Returns false and changes nothing when no clip is open or the range does not lie
    // within 1..FrameCount().
    bool Play(int fromFrame, int toFrame, int repeatCount);
    // Stops on the frame shown now.
    void Stop();

    // On: the clip's background, the colour of the first frame's top-left pixel wherever it
    // reaches the frame's edge, is not drawn, so the clip plays on whatever lies behind the
    // control.
    void SetTransparent(bool on);
    bool Transparent() const { return m_transparent; }
    // Playing, also while paused because the control is hidden.
    bool Active() const { return m_timer.isActive() || m_paused; }

    int FrameCount() const { return m_clip.FrameCount(); }
    QSize FrameSize() const { return m_clip.FrameSize(); }
    // The frame shown now, 1-based; 0 when no clip is open.
    int CurrentFrame() const { return m_clip.IsEmpty() ? 0 : m_current + 1; }
    // Milliseconds between frames, from the file.
    int FrameInterval() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void FrameChanged(int frame);
    void Stopped();

public Q_SLOTS:
    // Shows the next frame of the range; the play timer calls it.
    void NextFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Once shown, a hidden control (its window in the tray, say) pauses playing, so that it
    // costs no wake-ups while nobody can see it, and goes on from the same frame when shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowFrame(int index);
    QPoint FrameOrigin() const;
    const QImage& CutOut(int index);
    QRect ChangedArea(int from, int to);

    AviClip m_clip;
    QString m_fileName;
    QTimer m_timer;
    int m_current = 0; // 0-based
    int m_from = 0;
    int m_to = 0;
    int m_repeatsLeft = 0; // 0 = without end
    bool m_transparent = false;
    bool m_paused = false;
    bool m_shown = false;
    // Each frame with its background taken out, made at its first showing while transparent,
    // so that a clip playing round and round is keyed once.
    std::vector<QImage> m_cutOuts;
    // The bounding box of the pixels in which two frames differ, by pair of frame indexes.
    QHash<quint64, QRect> m_changes;
};

} // namespace kivra::ui
