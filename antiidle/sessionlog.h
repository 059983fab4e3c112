#pragma once
// The session log: the history panel's lines moved into "AI_Log.txt" beside the program once
// the panel has grown past 200 lines, so the panel stays short while nothing is lost.

#include <QString>
#include <QStringList>

namespace kivra::antiidle {

class SessionLog {
public:
    static constexpr int kMaxPanelLines = 200;
    static constexpr int kIntervalMs = 100000;

    explicit SessionLog(QString path) : m_path(std::move(path)) {}

    const QString& Path() const { return m_path; }

    // Removes the log of an earlier session, if any.
    void Delete() const;

    // Appends every line, each followed by CR LF, in UTF-8. Either all of them reach the file
    // or none does: on failure the file is cut back to its earlier length and `error` gets the
    // system's message. Returns whether the lines were written.
    bool Append(const QStringList& lines, QString* error) const;

private:
    QString m_path;
};

} // namespace kivra::antiidle
