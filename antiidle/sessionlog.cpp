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

void SessionLog::Delete() const {
    QFile::remove(m_path);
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
    bool ok = WriteAll(fd, bytes);
    int failure = ok ? 0 : errno;
    bool rolledBack = true;
    if (!ok && (!sized || S_ISREG(before.st_mode))) {
        // The panel keeps its lines for the next try: whatever part of them got in is taken
        // out again, so they are not logged twice.
        rolledBack = sized && ::ftruncate(fd, before.st_size) == 0;
    }
    // close() is where a delayed write error on some file systems shows.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok)
        return true;
    *error = SystemMessage(failure);
    if (!rolledBack)
        *error += QStringLiteral(" (part of the lines may already be in the log)");
    return false;
}

} // namespace kivra::antiidle
