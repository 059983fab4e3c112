#pragma once
// Where each of the program's files lives. A copy run from a folder it may write in (a build
// folder, an unpacked archive) keeps everything in that folder, as it always has. An installed
// copy cannot write beside its executable: its writable files then follow the user's XDG base
// directories, and only its read-only data comes from beside the executable.

#include <QString>
#include <array>

namespace kivra::app {

class ProgramFiles {
public:
    // Portable when `executableFolder` is writable by this process, else installed; a folder
    // laid out as the install rule lays it out (PREFIX/lib/kivra, with PREFIX/bin/kivra leading
    // to its executable) counts as installed whoever runs it.
    static ProgramFiles ForExecutableFolder(const QString& executableFolder);
    // Everything in `folder`.
    static ProgramFiles Portable(const QString& folder);
    // Read-only data in `dataFolder`; the rest in this user's XDG folders, read from the
    // environment as the XDG base directory rules say (a relative path counts as unset).
    static ProgramFiles Installed(const QString& dataFolder);

    bool IsPortable() const { return m_portable; }

    // Makes the folders that will hold the writable files; the settings folder, holding
    // passwords, only its owner may enter. Returns false with the reason in `error` when one
    // cannot be made.
    bool MakeFolders(QString* error) const;

    QString SettingsFile() const;
    // The server list: an existing file whose name matches "Servers.dat" without regard to
    // case, else "Servers.dat".
    QString ServerListFile() const;
    QString SessionLogFile() const;
    // The Anti-Idle HTTP method's downloads: "temp.dat", then "temp2.dat".
    std::array<QString, 2> ScratchFiles() const;
    QString HelpFile() const;
    QString AnimationFile() const;

    const QString& ConfigFolder() const { return m_config; }
    const QString& StateFolder() const { return m_state; }
    const QString& CacheFolder() const { return m_cache; }
    const QString& DataFolder() const { return m_data; }

private:
    bool m_portable = true;
    QString m_data;
    QString m_config;
    QString m_state;
    QString m_cache;
};

} // namespace kivra::app
