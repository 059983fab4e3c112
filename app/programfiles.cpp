#include "app/programfiles.h"

#include "app/serverlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(KIVRA_INSTALL_PROGRAM_DIR) || !defined(KIVRA_INSTALL_BIN_DIR)
#error "the install rule's folders must be given"
#endif

namespace kivra::app {

namespace {

const QString kProgramName = QStringLiteral("kivra");

// $variable when it holds an absolute path, else ~/fallback.
QString XdgFolder(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes `folder` and its missing parents, `folder` itself with `mode` from the start, so that
// it is never more open even for a moment; and gives it `mode` when it existed already: a folder
// left more open by someone else's hand is closed again.
bool MakeFolder(const QString& folder, mode_t mode, QString* error) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    // Parents as `mkdir -p` makes them; the folder itself with its own mode.
    for (qsizetype end = 1; end < path.size(); ++end) {
        end = path.indexOf('/', end);
        if (end < 0)
            end = path.size();
        const QByteArray step = path.left(end);
        if (::mkdir(step.constData(), end == path.size() ? mode : 0777) != 0 && errno != EEXIST) {
            *error = QStringLiteral("Unable to create the folder %1: %2")
                         .arg(QFile::decodeName(step), ErrnoText());
            return false;
        }
    }
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        *error = QStringLiteral("Unable to create the folder %1: %2").arg(folder, ErrnoText());
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("Unable to create the folder %1: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
        return false;
    }
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode &&
        ::chmod(path.constData(), mode) != 0) {
        *error = QStringLiteral("Unable to protect the folder %1: %2").arg(folder, ErrnoText());
        return false;
    }
    return true;
}

// The folder the install rule puts the executable in, with the executable that the link in
// the prefix's program folder leads to.
bool InstallLayout(const QString& folder) {
    const QString programDir = QStringLiteral(KIVRA_INSTALL_PROGRAM_DIR);
    const QString clean = QDir::cleanPath(folder);
    if (!clean.endsWith(QLatin1Char('/') + programDir))
        return false;
    const QString prefix = clean.left(clean.size() - programDir.size() - 1);
    const QString executable =
        QFileInfo(clean + QLatin1Char('/') + kProgramName).canonicalFilePath();
    const QString link = prefix + QStringLiteral("/" KIVRA_INSTALL_BIN_DIR "/") + kProgramName;
    return !executable.isEmpty() && QFileInfo(link).canonicalFilePath() == executable;
}

} // namespace

ProgramFiles ProgramFiles::ForExecutableFolder(const QString& executableFolder) {
    const QString folder = QDir(executableFolder).absolutePath();
    // The effective ids decide, as they decide every later write.
    const bool writable =
        ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS) == 0;
    // Root may write anywhere: an installed copy started with sudo must not fill the
    // installed folder with its settings and logs.
    return writable && !InstallLayout(folder) ? Portable(folder) : Installed(folder);
}

ProgramFiles ProgramFiles::Portable(const QString& folder) {
    ProgramFiles files;
    files.m_portable = true;
    files.m_data = files.m_config = files.m_state = files.m_cache = QDir(folder).absolutePath();
    return files;
}

ProgramFiles ProgramFiles::Installed(const QString& dataFolder) {
    ProgramFiles files;
    files.m_portable = false;
    files.m_data = QDir(dataFolder).absolutePath();
    files.m_config = XdgFolder("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + kProgramName;
    files.m_state = XdgFolder("XDG_STATE_HOME", ".local/state") + QLatin1Char('/') + kProgramName;
    files.m_cache = XdgFolder("XDG_CACHE_HOME", ".cache") + QLatin1Char('/') + kProgramName;
    return files;
}

bool ProgramFiles::MakeFolders(QString* error) const {
    if (m_portable)
        return true;
    // The log names the hosts pinged and the downloads are the pages fetched: no business of
    // other users either.
    for (const QString& folder : {m_config, m_state, m_cache}) {
        if (!MakeFolder(folder, 0700, error))
            return false;
    }
    return true;
}

QString ProgramFiles::SettingsFile() const {
    return m_config + QStringLiteral("/kivra2.ini");
}

QString ProgramFiles::ServerListFile() const {
    return ServerListPath(m_config);
}

QString ProgramFiles::SessionLogFile() const {
    return m_state + QStringLiteral("/AI_Log.txt");
}

std::array<QString, 2> ProgramFiles::ScratchFiles() const {
    return {m_cache + QStringLiteral("/temp.dat"), m_cache + QStringLiteral("/temp2.dat")};
}

QString ProgramFiles::HelpFile() const {
    return m_data + QStringLiteral("/Help.hlp");
}

QString ProgramFiles::AnimationFile() const {
    return m_data + QStringLiteral("/clspin.avi");
}

} // namespace kivra::app
