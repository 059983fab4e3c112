#pragma once
// The two stored passwords (dial-up and proxy) are kept in the settings file in a reversible,
// scrambled form, and a stored form that every line of that file can carry.

#include <QByteArray>
#include <QString>

namespace kivra::app {

class IniFile;

// Each returns as many bytes as it is given; UnscramblePassword(ScramblePassword(x)) == x.
QByteArray ScramblePassword(const QByteArray& plain);
QByteArray UnscramblePassword(const QByteArray& scrambled);

// Scrambling may produce a zero byte, CR or LF, which no line of the settings file can carry.
// Such a form (and any form longer than 255 bytes) is stored as "!" + upper-case hex, padded
// with "!" to at least 256 characters; every other form is stored raw, exactly as scrambled, so
// settings files written before keep reading. A raw form never exceeds 255 bytes, so a value of
// 256 characters or more that starts with "!" can only be the hex form.
QByteArray EncodeStoredPassword(const QByteArray& scrambled);
QByteArray DecodeStoredPassword(const QByteArray& stored);

// The whole way between a password field's text and its key: UTF-8 bytes, scrambled, stored.
// A stored password that is not valid UTF-8 (written by an older build in the Windows code
// page) is read as Windows-1252 rather than mangled.
QString ReadPassword(const IniFile& ini, const QString& section, const QString& key);
// Like every other write, changes the document in memory until IniFile::Save().
void WritePassword(IniFile& ini, const QString& section, const QString& key,
                   const QString& password);

} // namespace kivra::app
