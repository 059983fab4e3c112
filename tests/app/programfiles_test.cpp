// Which folder each of the program's files goes to, portable and installed.
#include "app/programfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using kivra::app::ProgramFiles;

namespace {

// Sets environment variables for the life of the object, then restores them.
class Environment {
public:
    ~Environment() {
        // Backwards, so that a variable set twice gets its first value back.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            const auto& [name, value] = *it;
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    void Set(const char* name, const QString& value) {
        m_saved.append({name, qgetenv(name)});
        if (!qEnvironmentVariableIsSet(name))
            m_saved.back().second = QByteArray();
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }

private:
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

class ProgramFilesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_env.Set("HOME", Path("home"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            m_env.Set(name, QString());
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    Environment m_env;
};

TEST_F(ProgramFilesTest, AWritableFolderKeepsEverythingInIt) {
    const ProgramFiles files = ProgramFiles::ForExecutableFolder(m_dir.path());
    ASSERT_TRUE(files.IsPortable());
    const QString folder = QDir(m_dir.path()).absolutePath();
    EXPECT_EQ(files.SettingsFile(), folder + "/kivra2.ini");
    EXPECT_EQ(files.ServerListFile(), folder + "/Servers.dat");
    EXPECT_EQ(files.SessionLogFile(), folder + "/AI_Log.txt");
    EXPECT_EQ(files.ScratchFiles()[0], folder + "/temp.dat");
    EXPECT_EQ(files.ScratchFiles()[1], folder + "/temp2.dat");
    EXPECT_EQ(files.HelpFile(), folder + "/Help.hlp");
    EXPECT_EQ(files.AnimationFile(), folder + "/clspin.avi");
    QString error;
    EXPECT_TRUE(files.MakeFolders(&error));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// A user who may write in the installed folder (root, through sudo) still gets the XDG
// folders; a copy beside a link of another name stays portable.
TEST_F(ProgramFilesTest, TheInstallLayoutCountsAsInstalledForEveryUser) {
    ASSERT_TRUE(QDir().mkpath(Path("prefix/lib/kivra")) && QDir().mkpath(Path("prefix/bin")));
    QFile executable(Path("prefix/lib/kivra/kivra"));
    ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
    executable.close();
    EXPECT_TRUE(ProgramFiles::ForExecutableFolder(Path("prefix/lib/kivra")).IsPortable());
    ASSERT_TRUE(QFile::link("../lib/kivra/kivra", Path("prefix/bin/other")));
    EXPECT_TRUE(ProgramFiles::ForExecutableFolder(Path("prefix/lib/kivra")).IsPortable());
    ASSERT_TRUE(QFile::link("../lib/kivra/kivra", Path("prefix/bin/kivra")));
    EXPECT_FALSE(ProgramFiles::ForExecutableFolder(Path("prefix/lib/kivra")).IsPortable());
}

// An installed copy, as a user sees it: the data beside the executable, the rest in the
// XDG folders, with the defaults under the home folder and relative values ignored.
TEST_F(ProgramFilesTest, AnInstalledCopyFollowsTheXdgFolders) {
    struct Case {
        const char* name;
        QString config, state, cache; // the variables; null: unset
        QString wantConfig, wantState, wantCache;
    };
    const QString home = Path("home");
    const Case cases[] = {
        {"defaults", {}, {}, {}, home + "/.config", home + "/.local/state", home + "/.cache"},
        {"set", Path("c"), Path("s"), Path("k"), Path("c"), Path("s"), Path("k")},
        {"relative", "c", "s", "k", home + "/.config", home + "/.local/state", home + "/.cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.Set("XDG_CONFIG_HOME", c.config);
        env.Set("XDG_STATE_HOME", c.state);
        env.Set("XDG_CACHE_HOME", c.cache);
        const ProgramFiles files = ProgramFiles::Installed(Path("lib"));
        EXPECT_FALSE(files.IsPortable());
        EXPECT_EQ(files.SettingsFile(), c.wantConfig + "/kivra/kivra2.ini");
        EXPECT_EQ(files.ServerListFile(), c.wantConfig + "/kivra/Servers.dat");
        EXPECT_EQ(files.SessionLogFile(), c.wantState + "/kivra/AI_Log.txt");
        EXPECT_EQ(files.ScratchFiles()[0], c.wantCache + "/kivra/temp.dat");
        EXPECT_EQ(files.ScratchFiles()[1], c.wantCache + "/kivra/temp2.dat");
        EXPECT_EQ(files.HelpFile(), Path("lib") + "/Help.hlp");
        EXPECT_EQ(files.AnimationFile(), Path("lib") + "/clspin.avi");
    }
}

// Made on first start, private to the user, and an existing open settings folder is closed.
TEST_F(ProgramFilesTest, FirstStartMakesPrivateFoldersAndAFailureSaysWhich) {
    ASSERT_TRUE(QDir().mkpath(Path("home/.config/kivra")));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("home/.config/kivra")).constData(), 0755), 0);
    const ProgramFiles files = ProgramFiles::Installed(Path("lib"));
    QString error;
    ASSERT_TRUE(files.MakeFolders(&error)) << error.toStdString();
    for (const QString& folder : {files.ConfigFolder(), files.StateFolder(), files.CacheFolder()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
    }

    // A file where the state folder should be.
    Environment env;
    env.Set("XDG_STATE_HOME", Path("blocked"));
    QFile blocker(Path("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ProgramFiles blocked = ProgramFiles::Installed(Path("lib"));
    EXPECT_FALSE(blocked.MakeFolders(&error));
    EXPECT_TRUE(error.contains(Path("blocked/kivra") + ": " + std::strerror(ENOTDIR)))
        << error.toStdString();
}

} // namespace
