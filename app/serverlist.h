#pragma once
// The server list file: one host per line, in list order.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kivra::app {

// Lines end at CR, LF or CR LF; a last line without a line end is an entry, an empty line is an
// empty entry, and a line end at the very end does not start another entry.
QStringList ParseServerList(const QByteArray& content);

// CR LF after every entry, the last included.
QByteArray FormatServerList(const QStringList& servers);

// The list file in `folder`: an existing file whose name matches "Servers.dat" without regard to
// case (the program has always used both spellings for one file), else "Servers.dat".
QString ServerListPath(const QString& folder);

// The largest list file read; anything larger is not a list of ours.
inline constexpr qint64 kLargestServerList = 64LL * 1024 * 1024;

// Returns false, leaving *out alone, when the file does not exist. Throws std::runtime_error
// when it exists but cannot be read, is not a regular file or is larger than
// kLargestServerList.
bool ReadServerListFile(const QString& path, QStringList* out);

// Replaces the file atomically: on failure (read-only file, full disk, no such folder) it throws
// std::runtime_error naming the file, and the old file is untouched byte for byte.
void WriteServerListFile(const QString& path, const QStringList& servers);

} // namespace kivra::app
