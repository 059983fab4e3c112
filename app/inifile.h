#pragma once
// The settings file: a private-profile ("INI") text file of [Section] lines and Key=Value
// lines. Sections and keys match without regard to ASCII case; every line this program does
// not write (comments, other keys and sections, blank lines, line ends) stays as it was.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kivra::app {

// A write that did not reach the disk. what() is "Unable to write to " + the file's full path,
// the text the general error box shows.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text of one of our files: UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252, the
// code page older builds wrote in, so such a file reads as its author saw it.
QString DecodeFileText(const QByteArray& bytes);

// Replaces the file at `path` with `content` in one step: a crash or a full disk leaves either
// the old file or the new one, never a mix. A file that exists but is read-only (no write
// permission bit, which stops root as well) is not replaced. A new file gets
// `newFilePermissions` when given, the usual permissions otherwise; an existing file keeps its
// own. Returns false when the file was not replaced.
bool ReplaceFileAtomically(const QString& path, const QByteArray& content,
                           std::optional<QFileDevice::Permissions> newFilePermissions);

// An integer value as the settings file holds it: surrounding blanks ignored; more than two
// characters starting "0x" or "0X" is hexadecimal (up to 32 bits, taken as a signed 32-bit
// number); anything else is a decimal with an optional sign that must fit an int. Returns
// nothing for an empty or unparsable text.
std::optional<int> ParseIniInteger(const QByteArray& text);

// The file's lines in memory, free of any disk access. Serialize() gives back exactly the bytes
// it was built from until a value is set.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(const QByteArray& content);

    QByteArray Serialize() const;

    // The bytes after the first "=" of the first matching key, verbatim.
    std::optional<QByteArray> Value(const QByteArray& section, const QByteArray& key) const;

    // Replaces the value of the first matching key in place, or adds the key after the last
    // non-blank line of the first matching section, or adds the section at the end. Throws
    // std::invalid_argument for names or values that a line cannot carry (line breaks, zero
    // bytes, "=" in a key, "]" in a section, an empty name).
    void SetValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray text;
        QByteArray end; // "\r\n", "\n", or empty/"\r" on a last line
        Kind kind = Kind::Other;
        QByteArray name;          // folded section or key name
        qsizetype valueStart = 0; // Key lines: index after the "="
    };
    static Line MakeLine(QByteArray text, QByteArray end);
    std::optional<std::size_t> FindKey(const QByteArray& section, const QByteArray& key) const;
    void InsertLine(std::size_t at, QByteArray text);

    QByteArray m_bom;
    std::vector<Line> m_lines;
    QByteArray m_newLineEnd = "\n";
};

// A settings file on disk. The file is read once, when the object is made (a missing file is
// an empty one). Each write commits the whole file atomically: it is either fully replaced or
// left as it was, so a failed write leaves the earlier writes of a save in place and none after
// it. A file that is read-only, or that exists but cannot be read, is never replaced. A file
// this class creates is readable and writable by its owner only, as it holds passwords; an
// existing file keeps its permissions. New files use LF line ends; an existing file keeps its
// own.
class IniFile {
public:
    explicit IniFile(const QString& path);

    // The full path, as the error text names it.
    const QString& FileName() const { return m_path; }

    bool ValueExists(const QString& section, const QString& key) const;

    // Verbatim bytes after the "=", for scrambled passwords.
    QByteArray ReadRaw(const QString& section, const QString& key,
                       const QByteArray& defaultValue = {}) const;
    // Trimmed, at most 1023 characters; a missing key gives the default, an empty value does
    // not.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // A missing, empty or unparsable value gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Read as an integer with default 1 or 0; any non-zero value is true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Each throws EIniFileException when the file cannot be written (the file is then as it
    // was), and std::invalid_argument for a value with a line break or zero byte.
    void WriteRaw(const QString& section, const QString& key, const QByteArray& value);
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    [[noreturn]] void ThrowWriteError() const;
    void Commit(const IniDocument& next);

    QString m_path;
    IniDocument m_document;
    bool m_unreadable = false;
};

} // namespace kivra::app
