#pragma once
// The session log: the history panel's lines moved into "AI_Log.txt" once
// the panel has grown past 200 lines, so the panel stays short while nothing is lost.

#include <QString>
#include <QStringList>
#include <utility>

namespace kivra::antiidle {

class SessionLog {
public:
    static constexpr int kMaxPanelLines = 200;
    static constexpr int kIntervalMs = 100000;

    explicit SessionLog(QString path) : m_path(std::move(path)) {}

    const QString& Path() const { return m_path; }

    // Removes the log of an earlier session, if any. A log that stays (a folder in its place, a
    // read-only file system) gives false and the system's message in `error`.
    bool Delete(QString* error) const;

    // Appends every line, each followed by CR LF, in UTF-8. Either all of them reach the file
    // or none does: on failure the file is cut back to its earlier length and `error` gets the
    // system's message. Returns whether the lines were written.
    bool Append(const QStringList& lines, QString* error) const;

    // The calls that finish a write, fsync and close, where a delayed write error shows. No
    // healthy file system gives one on demand, so tests hand calls that fail; null restores
    // the system's.
    using FileCall = int (*)(int fd);
    void SetFinishCallsForTesting(FileCall sync, FileCall close) {
        m_sync = sync;
        m_close = close;
    }

private:
    QString m_path;
    FileCall m_sync = nullptr;
    FileCall m_close = nullptr;
};

} // namespace kivra::antiidle
