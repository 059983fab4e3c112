/*
 * Reads and writes the server list file. ReadServerListFile takes at most kLargestServerList bytes
 * through ui::ReadRegularFile and splits them with ParseServerList. WriteServerListFile builds the
 * bytes with FormatServerList and replaces the file atomically. ServerListPath picks which
 * spelling of the name to use.
 */
#include "app/serverlist.h"

#include "app/inifile.h"
#include "ui/boundedread.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace kivra::app {

namespace {

const QString kListFileName = QStringLiteral("Servers.dat");

std::string FullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath().toStdString();
}

} // namespace

QStringList ParseServerList(const QByteArray& content) {
    QStringList servers;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = start;
        // For example, "a\r\nb\n\nc" gives "a", "b", "" and "c"; "a\n" gives only "a", and empty
        // content gives an empty list.
        while (end < content.size() && content[end] != '\r' && content[end] != '\n')
            ++end;
        servers.append(DecodeFileText(content.mid(start, end - start)));
        if (end == content.size())
            break;
        const bool crlf =
            content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
    return servers;
}

QByteArray FormatServerList(const QStringList& servers) {
    QByteArray out;
    for (const QString& server : servers) {
        out += server.toUtf8();
        out += "\r\n";
    }
    return out;
}

QString ServerListPath(const QString& folder) {
    const QDir dir(folder);
    // The exact spelling wins when both spellings exist. Otherwise the first case-insensitive
    // match in name order is taken, with hidden files included.
    if (QFileInfo::exists(dir.filePath(kListFileName)))
        return dir.filePath(kListFileName);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (name.compare(kListFileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    }
    return dir.filePath(kListFileName);
}

bool ReadServerListFile(const QString& path, QStringList* out) {
    const ui::FileContent file = ui::ReadRegularFile(path, kLargestServerList);
    // A missing file is the only case that returns false with *out untouched; every other failed
    // read throws.
    if (file.status == ui::ReadStatus::Missing)
        return false;
    if (file.status != ui::ReadStatus::Ok)
        throw std::runtime_error("Unable to read " + FullPath(path));
    *out = ParseServerList(file.bytes);
    return true;
}

void WriteServerListFile(const QString& path, const QStringList& servers) {
    if (!ReplaceFileAtomically(path, FormatServerList(servers), FileAccess::Usual))
        throw std::runtime_error("Unable to write to " + FullPath(path));
}

} // namespace kivra::app
