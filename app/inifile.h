#pragma once
// The settings file: a private-profile ("INI") text file of [Section] lines and Key=Value
// lines. Sections and keys match without regard to ASCII case; every line this program does
// not write (comments, other keys and sections, blank lines, line ends) stays as it was.

#include <QByteArray>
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

// How a replaced file's permission bits are set.
enum class FileAccess {
    Usual,     // an existing file keeps its own; a new one gets 0666 less the umask
    OwnerOnly, // 0600 after every write, whatever the file had before: it holds secrets
};

// Replaces the file at `path` with `content` in one step: the content goes to a new file beside
// the old one and is renamed over it only once every byte is on disk, so a crash, a kill or a
// full disk leaves either the old file or the new one, never a mix or a short file. The new
// file has no name until just before the rename where the file system allows; the hidden
// temporary names a killed write left beside the file are removed first. A symbolic
// link is written through: its final target is replaced and the link stays. A target that
// exists but is not a regular file, or is read-only (no write permission bit, which stops root
// as well), is not replaced. An existing file keeps its owner where the system allows. Returns
// false when the file was not replaced.
bool ReplaceFileAtomically(const QString& path, const QByteArray& content, FileAccess access);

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

    // The bytes after the first "=" of the first matching key, verbatim up to the first CR or
    // zero byte: a value never carries what no line can, so a stray CR inside a line cannot
    // make the next save fail.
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

// The largest settings file read; anything larger is not ours.
inline constexpr qint64 kLargestSettingsFile = 64LL * 1024 * 1024;

// A settings file on disk. The file is read once, when the object is made: a missing file is an
// empty one; a file that is there but is not a regular file, is larger than
// kLargestSettingsFile or cannot be read gives the defaults and is never replaced, since its
// content is unknown. Writes change the document in memory only; Save() commits them all at
// once, so a save is all or nothing. The file written is readable and writable by its owner
// only, as it holds passwords. New files use LF line ends; an existing file keeps its own.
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

    // Each throws std::invalid_argument for a value with a line break or zero byte, and then
    // changes nothing.
    void WriteRaw(const QString& section, const QString& key, const QByteArray& value);
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Commits every write so far in one replacement of the file. Throws EIniFileException when
    // the file cannot be written; the file on disk is then exactly as it was.
    void Save();

private:
    QString m_path;
    IniDocument m_document;
    bool m_unreadable = false;
};

} // namespace kivra::app
