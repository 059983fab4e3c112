// The settings file reader and writer against real files in a temporary folder.
#include "app/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kivra::app {
namespace {

// Each test gets its own temporary folder. Path, Put and Get default to the program's settings
// file name inside it.
class IniFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name = QStringLiteral("kivra2.ini")) const {
        return m_dir.filePath(name);
    }
    void Put(const QByteArray& content, const QString& name = QStringLiteral("kivra2.ini")) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    QByteArray Get(const QString& name = QStringLiteral("kivra2.ini")) const {
        QFile file(Path(name));
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static mode_t Mode(const QString& path) {
        // stat follows symbolic links, so a link's mode is its target's. The 07777 mask drops the
        // file-type bits and keeps permission, setuid, setgid and sticky bits.
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 07777;
    }

    QTemporaryDir m_dir;
};

// The files below write the section as "[values]", so every lookup with this name also relies on
// case-insensitive section matching.
const QString kSection = QStringLiteral("Values");

TEST_F(IniFileTest, ReadsIntegersAsStored) {
    struct Case {
        const char* stored; // nullptr: key missing
        int defaultValue;
        int expected;
    };
    // Worked limits: "2147483648" is one past INT_MAX and gives the default. "0xFFFFFFFF" fits 32
    // bits and wraps to -1, while "0x100000000" needs 33 bits and gives the default. Leading zeros
    // do not count toward the hex limit, so "0x0000000000A" reads as 10. Spaces around the number
    // are trimmed, but trailing text or an inner space rejects it.
    const Case cases[] = {
        {"0x0A", 5, 10},       {"0X1f", 5, 31},
        {"abc", 5, 5},         {"", 5, 5},
        {nullptr, 60, 60},     {"-12", 5, -12},
        {"+7", 5, 7},          {" 42 ", 5, 42},
        {"0x", 5, 5},          {"0xG1", 5, 5},
        {"12abc", 5, 5},       {"2147483647", 5, INT_MAX},
        {"2147483648", 5, 5},  {"-2147483648", 5, INT_MIN},
        {"0xFFFFFFFF", 5, -1}, {"0x100000000", 5, 5},
        {"007", 5, 7},         {"-", 5, 5},
        {"1 2", 5, 5},         {"0x0000000000A", 5, 10},
    };
    QByteArray content = "[values]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A case with no stored text writes no line, so key K<i> is absent and the default must
        // come back.
        if (cases[i].stored)
            content += "K" + QByteArray::number(i) + "=" + cases[i].stored + "\n";
    }
    Put(content);
    const IniFile ini(Path());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.ReadInteger(kSection, QStringLiteral("K%1").arg(i), cases[i].defaultValue),
                  cases[i].expected)
            << "stored " << (cases[i].stored ? cases[i].stored : "(missing)");
    }
}

TEST_F(IniFileTest, ReadsBooleansAsIntegers) {
    // ReadBool follows ReadInteger: any nonzero number is true, "0x0" is false, and text that does
    // not parse (junk or empty) returns the default given.
    Put("[Values]\nOne=1\nZero=0\nTwo=2\nJunk=abc\nHexZero=0x0\nEmpty=\n");
    const IniFile ini(Path());
    EXPECT_TRUE(ini.ReadBool(kSection, QStringLiteral("One"), false));
    EXPECT_FALSE(ini.ReadBool(kSection, QStringLiteral("Zero"), true));
    EXPECT_TRUE(ini.ReadBool(kSection, QStringLiteral("Two"), false));
    EXPECT_TRUE(ini.ReadBool(kSection, QStringLiteral("Junk"), true));
    EXPECT_FALSE(ini.ReadBool(kSection, QStringLiteral("Junk"), false));
    EXPECT_FALSE(ini.ReadBool(kSection, QStringLiteral("HexZero"), true));
    EXPECT_TRUE(ini.ReadBool(kSection, QStringLiteral("Empty"), true));
    EXPECT_TRUE(ini.ReadBool(kSection, QStringLiteral("Missing"), true));
    EXPECT_FALSE(ini.ReadBool(kSection, QStringLiteral("Missing"), false));
}

TEST_F(IniFileTest, ReadsTextTrimmedAndBounded) {
    const QByteArray longText(2000, 'x');
    // A character outside the basic plane straddles the 1023rd position.
    const QByteArray straddling = QByteArray(1022, 'a') + "\xF0\x9F\x98\x80" + "bbb";
    // The values cover trimming (including a tab), an empty value, a value longer than the bound,
    // a character past the bound, UTF-8, a byte that is not valid UTF-8, and raw spacing.
    Put("[Values]\nSpaced=  two words \t\nEmpty=\nLong=" + longText + "\nWide=" + straddling +
        "\nGreek=\xCE\xA9mega\nLegacy=caf\xE9\nRaw= keep  \n");
    const IniFile ini(Path());
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("Spaced"), QStringLiteral("d")),
              QStringLiteral("two words"));
    // An empty stored value reads as an empty string, not as the default. Only a missing key gives
    // the default.
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("Empty"), QStringLiteral("d")), QString());
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("Missing"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("Long"), {}), QString(1023, u'x'));
    const QString wide = ini.ReadString(kSection, QStringLiteral("Wide"), {});
    // The text is cut at 1023 characters, but the character straddling that point is kept whole,
    // as its two UTF-16 units (1024 in all). The "bbb" after it is dropped.
    EXPECT_EQ(wide, QString(1022, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("Greek"), {}), QStringLiteral("Ωmega"));
    // The lone byte that is not valid UTF-8 is read as Latin-1.
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("Legacy"), {}), QStringLiteral("café"));
    // ReadRaw returns the bytes after '=' untrimmed. Its third argument is returned for a missing
    // key.
    EXPECT_EQ(ini.ReadRaw(kSection, QStringLiteral("Raw")), QByteArray(" keep  "));
    EXPECT_EQ(ini.ReadRaw(kSection, QStringLiteral("Missing"), "dflt"), QByteArray("dflt"));
}

TEST_F(IniFileTest, MatchesNamesWithoutCaseAndOnlyInTheirSection) {
    // Section names are trimmed and matched without case, and so are key names. The value's
    // leading space survives only through ReadRaw. A ';' line is not a key, and a key before any
    // section belongs to none.
    Put("Stray=0\n"
        "[ Dial-Up OPTIONS ]\n"
        "  USERNAME = bob\n"
        "; Password=commented\n"
        "[Other]\n"
        "Password=other\n"
        "[dial-up options]\n"
        "Password=second\n"
        "Username=shadowed\n");
    const IniFile ini(Path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Dial-Up Options"), QStringLiteral("Username"), {}),
              QStringLiteral("bob"));
    // Only the spaces after '=' remain, since the key side has been trimmed.
    EXPECT_EQ(ini.ReadRaw(QStringLiteral("dial-up options"), QStringLiteral("username")),
              QByteArray(" bob"));
    // A section given twice is searched as one, first line first.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Dial-Up Options"), QStringLiteral("Password"), {}),
              QStringLiteral("second"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Dial-Up Options"), QStringLiteral("Stray")));
    // A section name must match in full; a prefix finds nothing.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Dial-Up Option"), QStringLiteral("Username")));
}

// Writing changes only the lines it must, in the file's own line ends.
class IniFileLineEndTest : public IniFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IniFileLineEndTest, WritesInPlaceAndLeavesTheRestAlone) {
    const QByteArray eol = GetParam();
    // Builds the file from the given lines, each ended with the line end under test.
    auto lines = [&](std::initializer_list<const char*> list) {
        QByteArray out;
        for (const char* line : list)
            out += QByteArray(line) + eol;
        return out;
    };
    Put(lines({"; written by hand", "[Dial-Up Options]", "  UserName = bob", "Unknown=keep", "",
               "[Proxy Options]", "Server=proxy", "", "[Extra]", "x=1"}));
    IniFile ini(Path());
    // Writes are held until Save. Matching ignores case, but the existing line keeps its own key
    // spelling and indentation, and only its text after '=' is replaced.
    ini.WriteString(QStringLiteral("dial-up options"), QStringLiteral("USERNAME"),
                    QStringLiteral("alice"));
    ini.WriteInteger(QStringLiteral("Dial-Up Options"), QStringLiteral("Connection"), -1);
    ini.WriteBool(QStringLiteral("General"), QStringLiteral("Stay on Top"), true);
    ini.WriteBool(QStringLiteral("Proxy Options"), QStringLiteral("Enabled"), false);
    ini.Save();
    // New keys go after the last key of their section, before its blank line, and a new section is
    // added at the end of the file.
    EXPECT_EQ(Get(), lines({"; written by hand", "[Dial-Up Options]", "  UserName =alice",
                            "Unknown=keep", "Connection=-1", "", "[Proxy Options]", "Server=proxy",
                            "Enabled=0", "", "[Extra]", "x=1", "[General]", "Stay on Top=1"}));
    const IniFile reread(Path());
    EXPECT_EQ(reread.ReadString(QStringLiteral("Dial-Up Options"), QStringLiteral("UserName"), {}),
              QStringLiteral("alice"));
    EXPECT_EQ(
        reread.ReadInteger(QStringLiteral("Dial-Up Options"), QStringLiteral("Connection"), 0), -1);
}

// Every test in this suite runs twice, once with LF and once with CRLF line ends.
INSTANTIATE_TEST_SUITE_P(LineEnds, IniFileLineEndTest, ::testing::Values("\n", "\r\n"));

TEST_F(IniFileTest, FinishesAnUnfinishedLastLineAndKeepsAByteOrderMark) {
    // The byte order mark must not hide the first section header.
    Put("\xEF\xBB\xBF[General]\r\nStay on Top=0");
    IniFile ini(Path());
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("General"), QStringLiteral("Stay on Top"), true));
    ini.WriteString(QStringLiteral("General"), QStringLiteral("Added"), QStringLiteral("v"));
    ini.Save();
    // The unfinished last line gets the file's CRLF before the new key is added, and the mark
    // stays in place.
    EXPECT_EQ(Get(), QByteArray("\xEF\xBB\xBF[General]\r\nStay on Top=0\r\nAdded=v\r\n"));
}

TEST_F(IniFileTest, CreatesANewFileForItsOwnerOnly) {
    IniFile ini(Path());
    // Reading a file that does not exist gives the defaults and does not create the file.
    EXPECT_EQ(ini.ReadInteger(kSection, QStringLiteral("K"), 56), 56);
    ini.WriteString(QStringLiteral("Ping Options"), QStringLiteral("Bytes"), QStringLiteral("64"));
    ini.WriteRaw(QStringLiteral("Ping Options"), QStringLiteral("Pad"), " x ");
    EXPECT_FALSE(QFile::exists(Path())) << "written before Save()";
    ini.Save();
    // A new file uses LF line ends, and WriteRaw keeps its spaces.
    EXPECT_EQ(Get(), QByteArray("[Ping Options]\nBytes=64\nPad= x \n"));
    EXPECT_EQ(Mode(Path()), mode_t{0600});
}

// The file holds passwords: whatever its mode was, a save leaves it to its owner only. A link
// is written through, so the link stays and its target is the file replaced, content beyond our
// keys kept.
TEST_F(IniFileTest, EverySaveLeavesTheFileToItsOwnerOnly) {
    // Both a plain file with mode 0640 and a link to a 0644 file elsewhere must come out as 0600
    // after a save, with the earlier content ahead of the appended section.
    const QByteArray before = "; kept\n[Extra]\nx=1\n";
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("elsewhere")));
    const QString target = Path(QStringLiteral("elsewhere/real.ini"));
    Put(before, QStringLiteral("elsewhere/real.ini"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(target, Path(QStringLiteral("linked.ini"))));
    Put(before, QStringLiteral("plain.ini"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path(QStringLiteral("plain.ini"))).constData(), 0640), 0);

    for (const char* name : {"plain.ini", "linked.ini"}) {
        IniFile ini(Path(QString::fromLatin1(name)));
        ini.WriteString(QStringLiteral("Proxy Options"), QStringLiteral("Pass"),
                        QStringLiteral("scrambled"));
        ini.Save();
        EXPECT_EQ(Get(QString::fromLatin1(name)), before + "[Proxy Options]\nPass=scrambled\n")
            << name;
    }
    EXPECT_EQ(Mode(Path(QStringLiteral("plain.ini"))), mode_t{0600});
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("linked.ini"))).isSymLink());
    EXPECT_EQ(Mode(target), mode_t{0600});
    // Nothing is left beside either file.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    EXPECT_EQ(QDir(m_dir.filePath(QStringLiteral("elsewhere")))
                  .entryList(QDir::Files | QDir::Hidden)
                  .size(),
              1);
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
    Put("[A]\nfirst=old\nsecond=old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0444), 0);
    IniFile ini(Path());
    ini.WriteString(QStringLiteral("A"), QStringLiteral("first"), QStringLiteral("new"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("second"), QStringLiteral("new"));
    try {
        // Save throws EIniFileException naming the path. Even though two keys were pending, the
        // bytes and the 0444 mode stay as they were.
        ini.Save();
        FAIL() << "a read-only settings file was written";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + Path().toStdString());
    }
    EXPECT_EQ(Get(), QByteArray("[A]\nfirst=old\nsecond=old\n"));
    EXPECT_EQ(Mode(Path()), mode_t{0444});
}

TEST_F(IniFileTest, FailsWhereNoFileCanBeWritten) {
    const QString inMissingFolder = m_dir.filePath(QStringLiteral("gone/kivra2.ini"));
    IniFile ini(inMissingFolder);
    ini.WriteBool(QStringLiteral("A"), QStringLiteral("k"), true);
    // With no folder to write into, Save throws and no file appears.
    EXPECT_THROW(ini.Save(), EIniFileException);
    EXPECT_FALSE(QFile::exists(inMissingFolder));

    // A path that exists but cannot be read as a file: its content is unknown, so it is never
    // replaced.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("kivra2.ini")));
    IniFile folder(Path());
    // A folder at the path reads as if empty, giving the default. Save still throws, and the
    // folder is left as it was.
    EXPECT_EQ(folder.ReadInteger(QStringLiteral("A"), QStringLiteral("k"), 3), 3);
    folder.WriteBool(QStringLiteral("A"), QStringLiteral("k"), true);
    EXPECT_THROW(folder.Save(), EIniFileException);
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// A stray CR or zero byte inside a line ends the value there, so the next save writes a clean
// line instead of refusing the value.
TEST_F(IniFileTest, ValueEndsAtTheFirstCrOrZeroByte) {
    // The length is given because of the zero byte: 4 + 7 + 12 + 9 + 7 = 39. Without it the array
    // would end at that byte.
    Put(QByteArray("[A]\nHost=a\rFrequecy=5\r\nZero=b\0c\nTail=d\r", 39));
    IniFile ini(Path());
    EXPECT_EQ(ini.ReadRaw(QStringLiteral("A"), QStringLiteral("Host")), QByteArray("a"));
    // Frequecy follows a stray CR on the Host line, so it belongs to the Host line's cut-off tail
    // and is never read as a key.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("Frequecy")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("Zero"), {}), QStringLiteral("b"));
    EXPECT_EQ(ini.ReadRaw(QStringLiteral("A"), QStringLiteral("Tail")), QByteArray("d"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("Host"),
                    ini.ReadString(QStringLiteral("A"), QStringLiteral("Host"), {}));
    ini.Save();
    // Rewriting Host replaces its whole line with "Host=a\r\n", which drops the Frequecy text: 4 +
    // 8 + 9 + 7 = 28 bytes. The Zero and Tail lines keep their bytes as they were.
    EXPECT_EQ(Get(), QByteArray("[A]\nHost=a\r\nZero=b\0c\nTail=d\r", 28));
}

TEST_F(IniFileTest, RefusesWhatALineCannotCarry) {
    Put("[A]\nk=1\n");
    IniFile ini(Path());
    // Each refused write throws std::invalid_argument for a newline in a value, a zero byte, an
    // '=' in a key, a ']' in a section name, or an empty section name. None of them leaves a
    // pending change, so the later Save writes the file unchanged.
    EXPECT_THROW(
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("x\ny=2")),
        std::invalid_argument);
    EXPECT_THROW(ini.WriteRaw(QStringLiteral("A"), QStringLiteral("k"), QByteArray("a\0b", 3)),
                 std::invalid_argument);
    EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("k=j"), {}),
                 std::invalid_argument);
    EXPECT_THROW(ini.WriteString(QStringLiteral("A]"), QStringLiteral("k"), {}),
                 std::invalid_argument);
    EXPECT_THROW(ini.WriteString(QString(), QStringLiteral("k"), {}), std::invalid_argument);
    ini.Save();
    EXPECT_EQ(Get(), QByteArray("[A]\nk=1\n"));
}

} // namespace
} // namespace kivra::app
