/*
 * Opens a path without blocking and checks the opened descriptor with fstat. Only a regular file
 * no larger than the limit goes on to be read. It is read in chunks of at most 64 KiB into one
 * growing buffer, and the bytes are kept only when the whole read ends as Ok. The Descriptor guard
 * closes the descriptor on every return, and each outcome is reported as a ReadStatus.
 */
#include "ui/boundedread.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra::ui {

namespace {

constexpr qint64 kChunk = 64 * 1024;

// Owns one descriptor and closes it when it leaves scope, so every early return in ReadRegularFile
// releases it; copying is deleted so two guards never close the same descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FileContent ReadRegularFile(const QString& path, qint64 limit) {
    FileContent result;
    if (path.isEmpty()) {
        result.status = ReadStatus::Missing;
        return result;
    }
    // Non-blocking, so that opening a FIFO with no writer returns at once instead of waiting
    // for one; the file type is checked on what was opened, not on the name.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        result.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
        return result;
    }
    struct stat info {};
    // A failed fstat leaves the default status, Failed.
    if (::fstat(fd.Get(), &info) != 0)
        return result;
    if (!S_ISREG(info.st_mode)) {
        result.status = ReadStatus::NotRegular;
        return result;
    }
    if (info.st_size > limit) {
        result.status = ReadStatus::TooLarge;
        return result;
    }

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    for (;;) {
        // Each read asks for no more than limit + 1 minus what is already held, so the buffer
        // never passes limit + 1 bytes; e.g. with limit 100 and 100 bytes held, room is 1, and
        // that one extra byte means TooLarge.
        const qint64 room = std::min(kChunk, limit + 1 - bytes.size());
        const qsizetype before = bytes.size();
        bytes.resize(before + room);
        const ssize_t got = ::read(fd.Get(), bytes.data() + before, static_cast<size_t>(room));
        // An interrupted read gives back the space it added and tries again.
        if (got < 0 && errno == EINTR) {
            bytes.resize(before);
            continue;
        }
        if (got < 0)
            return result;
        bytes.resize(before + got);
        if (bytes.size() > limit) {
            result.status = ReadStatus::TooLarge;
            return result;
        }
        // The size check comes before this, so a file that ends exactly at the limit still reaches
        // end of file as Ok.
        if (got == 0)
            break;
    }
    result.status = ReadStatus::Ok;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace kivra::ui
