// The server list file format and its reading and writing on disk.
#include "app/serverlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kivra::app {
namespace {

// Each case pairs raw file bytes with the list that ParseServerList must return. LF, CRLF and a
// lone CR each end one entry, and a break at the very end adds no empty entry. Two breaks in a row
// do make one, so "a\n\rb" and "a\r\r\nb" each give three entries: LF then CR, or CR then CRLF.
// Surrounding spaces are kept, and the accented case shows that the bytes are decoded as UTF-8.
TEST(ServerListFormatTest, SplitsAtEveryKindOfLineEnd) {
    struct Case {
        QByteArray content;
        QStringList servers;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {" spaced host \r\n", {" spaced host "}},
        {"h\xC3\xB4te.example\r\n", {QStringLiteral("hôte.example")}},
    };
    // Streaming the content into the failure message shows which input went wrong, since a loop
    // hides which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(ParseServerList(c.content), c.servers) << c.content.toStdString();
}

// Formatting is the inverse for the CRLF case. An empty list gives no bytes at all, and every
// entry, empty ones included, is followed by CRLF. So three entries give exactly three CRLFs, with
// the accented name written back as UTF-8.
TEST(ServerListFormatTest, EndsEveryEntryWithCrLf) {
    EXPECT_EQ(FormatServerList({}), QByteArray());
    EXPECT_EQ(FormatServerList({"a", "", QStringLiteral("hôte")}),
              QByteArray("a\r\n\r\nh\xC3\xB4te\r\n"));
}

// Gives each test its own fresh temporary directory, which QTemporaryDir removes along with
// everything in it when the fixture is destroyed. Path, Put and Get default to the list's usual
// file name.
class ServerListFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name = QStringLiteral("Servers.dat")) const {
        return m_dir.filePath(name);
    }
    void Put(const QString& name, const QByteArray& content) {
        QFile file(Path(name));
        // An ASSERT inside a void helper returns only from Put, so the calling test carries on
        // with whatever file exists.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray Get(const QString& name = QStringLiteral("Servers.dat")) const {
        QFile file(Path(name));
        // EXPECT rather than ASSERT, because googletest's fatal assertions cannot be used in a
        // function that returns a value. On failure, readAll yields an empty array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QTemporaryDir m_dir;
};

// An LF file without a final break and a CRLF file with one must give the same four entries, the
// empty third one included.
TEST_F(ServerListFileTest, LfAndCrLfFilesLoadAlike) {
    Put(QStringLiteral("lf.dat"), "one\ntwo\n\nfour");
    Put(QStringLiteral("crlf.dat"), "one\r\ntwo\r\n\r\nfour\r\n");
    QStringList lf, crlf;
    ASSERT_TRUE(ReadServerListFile(Path(QStringLiteral("lf.dat")), &lf));
    ASSERT_TRUE(ReadServerListFile(Path(QStringLiteral("crlf.dat")), &crlf));
    EXPECT_EQ(lf, QStringList({"one", "two", "", "four"}));
    EXPECT_EQ(crlf, lf);
}

// A missing file is not an error: the read returns false, leaves the caller's list untouched and
// does not create the file.
TEST_F(ServerListFileTest, MissingFileLeavesTheListAlone) {
    QStringList list{"kept"};
    EXPECT_FALSE(ReadServerListFile(Path(), &list));
    EXPECT_EQ(list, QStringList{"kept"});
    EXPECT_FALSE(QFile::exists(Path()));
}

// The old content is longer than the new list, so the write must replace the file rather than
// overwrite its start. Duplicates and empty entries must be written and read back in their order.
TEST_F(ServerListFileTest, WritesAndReadsBack) {
    Put(QStringLiteral("Servers.dat"), "a much longer old list\r\nthat must not survive\r\n");
    const QStringList servers{"ns1.example", "", "10.0.0.1", "ns1.example"};
    WriteServerListFile(Path(), servers);
    EXPECT_EQ(Get(), QByteArray("ns1.example\r\n\r\n10.0.0.1\r\nns1.example\r\n"));
    QStringList read;
    ASSERT_TRUE(ReadServerListFile(Path(), &read));
    EXPECT_EQ(read, servers);
}

// A write that cannot open its file throws runtime_error naming the path, and the old bytes stay.
// A missing parent folder throws as well. Reading a path that is a directory throws instead of
// returning false as a missing file does.
TEST_F(ServerListFileTest, UnwritableFileThrowsAndStaysAsItWas) {
    Put(QStringLiteral("Servers.dat"), "old\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0444), 0);
    try {
        WriteServerListFile(Path(), {"new"});
        FAIL() << "a read-only list file was written";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + Path().toStdString());
    }
    EXPECT_EQ(Get(), QByteArray("old\r\n"));

    const QString inMissingFolder = m_dir.filePath(QStringLiteral("gone/Servers.dat"));
    EXPECT_THROW(WriteServerListFile(inMissingFolder, {"new"}), std::runtime_error);

    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.dat")));
    QStringList list;
    EXPECT_THROW(ReadServerListFile(Path(QStringLiteral("folder.dat")), &list), std::runtime_error);
}

// With no list file present, ServerListPath gives the usual name. A differently cased file is
// found when it is the only one, and the exact name wins once both exist.
TEST_F(ServerListFileTest, FindsTheListWhateverTheCaseOfItsName) {
    EXPECT_EQ(ServerListPath(m_dir.path()), Path(QStringLiteral("Servers.dat")));
    Put(QStringLiteral("servers.DAT"), "x\r\n");
    EXPECT_EQ(ServerListPath(m_dir.path()), Path(QStringLiteral("servers.DAT")));
    Put(QStringLiteral("Servers.dat"), "y\r\n");
    EXPECT_EQ(ServerListPath(m_dir.path()), Path(QStringLiteral("Servers.dat")));
}

} // namespace
} // namespace kivra::app
