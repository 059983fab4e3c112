#pragma once
// Reading one of the program's own files whole: settings, server list, animation, help. Only a
// regular file is read, and only up to a limit, so that a FIFO cannot block the caller and a
// device such as /dev/zero cannot fill memory. Free of widgets: the settings code uses it too.

#include <QByteArray>
#include <QString>

namespace kivra::ui {

enum class ReadStatus {
    Ok,
    Missing,    // nothing at the path, or a link to nothing
    NotRegular, // a folder, FIFO, socket or device
    TooLarge,   // more than the limit
    Failed,     // no permission, an I/O error
};

struct FileContent {
    ReadStatus status = ReadStatus::Failed;
    QByteArray bytes; // the whole file when status is Ok, else empty
};

// Follows symbolic links; reads at most limit + 1 bytes, so a file that grows while it is read
// is still caught.
FileContent ReadRegularFile(const QString& path, qint64 limit);

} // namespace kivra::ui
