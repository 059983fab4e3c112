/*
 * Turns a password field's text into the bytes kept under a settings key and back. WritePassword
 * runs the UTF-8 bytes through ScramblePassword and then EncodeStoredPassword, and ReadPassword
 * undoes those steps in reverse order before DecodeFileText. Scrambling XORs each byte with the
 * high byte of a 16-bit running key that starts at kStartKey. Encoding then picks a raw or hex
 * stored form.
 */
#include "app/password.h"

#include "app/inifile.h"

#include <algorithm>
#include <cstdint>

namespace kivra::app {

namespace {

constexpr std::uint16_t kStartKey = 2740;
constexpr std::uint16_t kMultiplier = 64274;
constexpr std::uint16_t kIncrement = 61156;
// A raw form is at most 255 bytes and a hex form is padded to at least 256, so a value's length
// and first byte are enough to tell the two forms apart.
constexpr qsizetype kLongestRawForm = 255;
constexpr qsizetype kShortestHexForm = 256;
constexpr char kHexMark = '!';

// The key runs on the scrambled byte in both directions, which is what makes the two routines
// each other's inverse.
std::uint16_t NextKey(std::uint16_t key, std::uint8_t scrambled) {
    // The sum and product are taken in 32 bits, and the cast keeps the low 16 bits, so the key
    // wraps modulo 65536.
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(key) + scrambled) * kMultiplier +
                                      kIncrement);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

QByteArray ScramblePassword(const QByteArray& plain) {
    QByteArray out(plain.size(), Qt::Uninitialized);
    std::uint16_t key = kStartKey;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const auto scrambled =
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ (key >> 8));
        out[i] = static_cast<char>(scrambled);
        key = NextKey(key, scrambled);
    }
    return out;
}

QByteArray UnscramblePassword(const QByteArray& scrambled) {
    QByteArray out(scrambled.size(), Qt::Uninitialized);
    std::uint16_t key = kStartKey;
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const auto in = static_cast<std::uint8_t>(scrambled[i]);
        out[i] = static_cast<char>(in ^ (key >> 8));
        key = NextKey(key, in);
    }
    return out;
}

QByteArray EncodeStoredPassword(const QByteArray& scrambled) {
    const bool lineSafe =
        !scrambled.contains('\0') && !scrambled.contains('\r') && !scrambled.contains('\n');
    if (lineSafe && scrambled.size() <= kLongestRawForm)
        return scrambled;
    // For example, a 3-byte form holding an LF becomes "!" plus 6 hex digits, which is 7
    // characters, and is then padded with 249 "!" to reach 256.
    QByteArray stored = kHexMark + scrambled.toHex().toUpper();
    if (stored.size() < kShortestHexForm)
        stored.append(kShortestHexForm - stored.size(), kHexMark);
    return stored;
}

QByteArray DecodeStoredPassword(const QByteArray& stored) {
    if (stored.size() < kShortestHexForm || stored.front() != kHexMark)
        return stored;
    // Hex digits never include "!", so the first "!" after the mark is where the padding starts. A
    // hex form of 256 characters or more has no padding, and the end is then the value's size.
    qsizetype end = stored.indexOf(kHexMark, 1);
    if (end < 0)
        end = stored.size();
    const QByteArray hex = stored.mid(1, end - 1);
    // Only a hand-edited file gets here with a damaged hex form; give it back as it stands
    // rather than guess.
    if (hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), IsHexDigit))
        return stored;
    return QByteArray::fromHex(hex);
}

QString ReadPassword(const IniFile& ini, const QString& section, const QString& key) {
    return DecodeFileText(UnscramblePassword(DecodeStoredPassword(ini.ReadRaw(section, key))));
}

void WritePassword(IniFile& ini, const QString& section, const QString& key,
                   const QString& password) {
    ini.WriteRaw(section, key, EncodeStoredPassword(ScramblePassword(password.toUtf8())));
}

} // namespace kivra::app
