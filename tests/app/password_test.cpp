// Password scrambling and the stored form, down to a real settings file.
#include "app/inifile.h"
#include "app/password.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace kivra::app {
namespace {

// A six-byte password scrambles to six bytes, and empty input gives empty output, so scrambling
// keeps the length in these cases.
TEST(PasswordTest, ScramblesAsStoredFilesExpect) {
    EXPECT_EQ(ScramblePassword("secret"), QByteArray::fromHex("79B2394E742F"));
    EXPECT_EQ(UnscramblePassword(QByteArray::fromHex("79B2394E742F")), QByteArray("secret"));
    EXPECT_EQ(ScramblePassword({}), QByteArray());
}

// Each single byte value must come back unchanged, and a 512-byte input checks that the length
// still holds and the round trip still works past 256 bytes.
TEST(PasswordTest, EveryByteValueRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        EXPECT_EQ(UnscramblePassword(ScramblePassword(one)), one) << b;
        all.append(static_cast<char>(b));
    }
    const QByteArray scrambled = ScramblePassword(all + all);
    EXPECT_EQ(scrambled.size(), 512);
    EXPECT_EQ(UnscramblePassword(scrambled), all + all);
}

TEST(PasswordTest, StoresRawWhenALineCanCarryIt) {
    const QByteArray safe = ScramblePassword("secret");
    EXPECT_EQ(EncodeStoredPassword(safe), safe);
    const QByteArray longest(255, 'a');
    EXPECT_EQ(EncodeStoredPassword(longest), longest);

    // A line break cannot sit on an ini line, so the value becomes "!" plus two hex digits per
    // byte, padded with "!" to 256 characters: 1 + 6 digits + 249 pads = 256.
    const QByteArray withLineBreak("a\nb");
    const QByteArray hexForm = EncodeStoredPassword(withLineBreak);
    EXPECT_EQ(hexForm, "!610A62" + QByteArray(256 - 7, '!'));
    EXPECT_EQ(DecodeStoredPassword(hexForm), withLineBreak);

    // At 256 bytes the raw form is no longer used, even without unsafe bytes: "!" plus 2 × 256 hex
    // digits gives 513.
    const QByteArray tooLong(256, 'a');
    const QByteArray longForm = EncodeStoredPassword(tooLong);
    EXPECT_EQ(longForm.size(), 513);
    EXPECT_EQ(DecodeStoredPassword(longForm), tooLong);

    // A short value starting with "!" is raw; a damaged long hex form comes back as it stands.
    EXPECT_EQ(DecodeStoredPassword("!41"), QByteArray("!41"));
    // At 303 characters this has the length of a hex form, but "Z" is not a hex digit, so decoding
    // gives back the stored text unchanged.
    const QByteArray damaged = "!4Z" + QByteArray(300, '!');
    EXPECT_EQ(DecodeStoredPassword(damaged), damaged);
}

// The first printable password of two characters whose scrambled form has the property.
QString FindPassword(const std::function<bool(const QByteArray&)>& scrambledHas) {
    // Tries all 95 × 95 printable pairs, first character outermost, so the same password is found
    // on every run.
    for (char a = ' '; a <= '~'; ++a) {
        for (char b = ' '; b <= '~'; ++b) {
            const QByteArray plain{a, b};
            if (scrambledHas(ScramblePassword(plain)))
                return QString::fromLatin1(plain);
        }
    }
    // A non-fatal failure, so the other cases in the calling test still run with an empty
    // password.
    ADD_FAILURE() << "no such password";
    return {};
}

TEST(PasswordTest, EveryPasswordSurvivesTheSettingsFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivra2.ini"));
    // Each found password scrambles to bytes an ini line could lose or misread: NUL, CR, LF,
    // leading or trailing whitespace, a leading "!" like the hex form, and "=". Non-Latin text and
    // 300 characters test the encoding and the long form.
    const QString passwords[] = {
        QStringLiteral("secret"),
        QString(),
        FindPassword([](const QByteArray& s) { return s.contains('\0'); }),
        FindPassword([](const QByteArray& s) { return s.contains('\r'); }),
        FindPassword([](const QByteArray& s) { return s.contains('\n'); }),
        FindPassword([](const QByteArray& s) { return s.startsWith(' '); }),
        FindPassword([](const QByteArray& s) { return s.endsWith(' ') || s.endsWith('\t'); }),
        FindPassword([](const QByteArray& s) { return s.startsWith('!'); }),
        FindPassword([](const QByteArray& s) { return s.contains('='); }),
        QStringLiteral("pässwörd 😀"),
        QString(300, u'p'),
    };
    // Writing and saving in one scope, then reading through a new IniFile, makes each password go
    // through the file on disk; every pass overwrites the same path.
    for (const QString& password : passwords) {
        {
            IniFile ini(path);
            WritePassword(ini, QStringLiteral("Dial-Up Options"), QStringLiteral("Password"),
                          password);
            WritePassword(ini, QStringLiteral("Proxy Options"), QStringLiteral("Pass"), password);
            ini.Save();
        }
        const IniFile ini(path);
        EXPECT_EQ(ReadPassword(ini, QStringLiteral("Dial-Up Options"), QStringLiteral("Password")),
                  password);
        EXPECT_EQ(ReadPassword(ini, QStringLiteral("Proxy Options"), QStringLiteral("Pass")),
                  password);
    }
}

// The file is written by hand with CRLF line ends and raw scrambled bytes, the second password
// encoded as windows-1252 rather than UTF-8.
TEST(PasswordTest, ReadsFilesWrittenBefore) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivra2.ini"));
    QStringEncoder windows1252("windows-1252");
    ASSERT_TRUE(windows1252.isValid());
    const QByteArray legacy = windows1252.encode(QStringLiteral("pässwörd"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Dial-Up Options]\r\nPassword=" + ScramblePassword("secret") +
                   "\r\n[Proxy Options]\r\nPass=" + ScramblePassword(legacy) + "\r\n");
    }
    const IniFile ini(path);
    const QByteArray stored =
        ini.ReadRaw(QStringLiteral("Dial-Up Options"), QStringLiteral("Password"));
    // The raw stored value is the six scrambled bytes, not the plain text.
    EXPECT_EQ(stored.size(), 6);
    EXPECT_NE(stored, QByteArray("secret"));
    EXPECT_EQ(ReadPassword(ini, QStringLiteral("Dial-Up Options"), QStringLiteral("Password")),
              QStringLiteral("secret"));
    EXPECT_EQ(ReadPassword(ini, QStringLiteral("Proxy Options"), QStringLiteral("Pass")),
              QStringLiteral("pässwörd"));
}

} // namespace
} // namespace kivra::app
