#include "antiidle/sessionlog.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra::antiidle {

namespace {

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool SessionLog::Delete(QString* error) const {
    const QByteArray path = QFile::encodeName(m_path);
    if (::unlink(path.constData()) == 0 || errno == ENOENT)
        return true;
    *error = SystemMessage(errno);
    return false;
}

bool SessionLog::Append(const QStringList& lines, QString* error) const {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";

    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = SystemMessage(errno);
        return false;
    }
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    // Only a regular file can be cut back; a device or the like keeps nothing to take out.
    const bool cuttable = !sized || S_ISREG(before.st_mode);
    int failure = WriteAll(fd, bytes) ? 0 : errno;
    // Some file systems report a failed write only here. EINVAL and EROFS say the file cannot be
    // synchronised at all (a device), which is no failure of the write.
    if (failure == 0 && (m_sync ? m_sync : ::fsync)(fd) != 0 && errno != EINVAL && errno != EROFS)
        failure = errno;
    // The panel keeps its lines for the next try: whatever part of them got in is taken out
    // again, so they are not logged twice.
    bool rolledBack = true;
    if (failure != 0 && cuttable)
        rolledBack = sized && ::ftruncate(fd, before.st_size) == 0;
    if ((m_close ? m_close : ::close)(fd) != 0 && failure == 0 && errno != EINTR) {
        failure = errno;
        // The descriptor is gone either way: the file is cut back through its name.
        if (cuttable)
            rolledBack = sized && ::truncate(path.constData(), before.st_size) == 0;
    }
    if (failure == 0)
        return true;
    *error = SystemMessage(failure);
    if (!rolledBack)
        *error += QStringLiteral(" (part of the lines may already be in the log)");
    return false;
}

} // namespace kivra::antiidle
