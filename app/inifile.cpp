#include "app/inifile.h"

#include "app/text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cstdint>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra::app {

namespace {

constexpr qsizetype kLongestText = 1023;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray TrimBlanks(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QByteArray Fold(const QByteArray& name) {
    QByteArray folded = TrimBlanks(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool CarriesLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Read-only means no write permission bit at all, for root too (root passes access()), or no
// permission for this user.
bool IsWritableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(native.constData(), W_OK) == 0;
}

} // namespace

bool ReplaceFileAtomically(const QString& path, const QByteArray& content,
                           std::optional<QFileDevice::Permissions> newFilePermissions) {
    const bool existed = QFileInfo::exists(path);
    // The replacement is renamed over the old file, which would succeed on a read-only file;
    // the user made it read-only to keep it as it is.
    if (existed && !IsWritableFile(path))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file before a byte of the content is in it.
    if (!existed && newFilePermissions && !file.setPermissions(*newFilePermissions))
        return false;
    return file.write(content) == content.size() && file.commit();
}

QString DecodeFileText(const QByteArray& bytes) {
    // Stateless: a sequence cut short at the end is an error, not state kept for more input.
    constexpr auto flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder utf8(QStringConverter::Utf8, flags);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder legacy("windows-1252", flags);
    if (legacy.isValid()) {
        text = legacy.decode(bytes);
        if (!legacy.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

std::optional<int> ParseIniInteger(const QByteArray& raw) {
    const QByteArray text = raw.trimmed();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        for (qsizetype i = 2; i < text.size(); ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
            if (value > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
        }
        return static_cast<int>(static_cast<std::uint32_t>(value));
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t{std::numeric_limits<int>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

IniDocument::IniDocument(const QByteArray& content) {
    QByteArray rest = content;
    if (rest.startsWith(kUtf8Bom)) {
        m_bom = kUtf8Bom;
        rest.remove(0, kUtf8Bom.size());
    }
    bool endChosen = false;
    qsizetype start = 0;
    while (start < rest.size()) {
        const qsizetype lf = rest.indexOf('\n', start);
        QByteArray text = rest.mid(start, (lf < 0 ? rest.size() : lf) - start);
        QByteArray end;
        if (lf >= 0)
            end = "\n";
        if (text.endsWith('\r')) {
            text.chop(1);
            end.prepend('\r');
        }
        // New lines follow the file's own line ends; a lone CR on an unfinished last line is
        // not taken as the file's style.
        if (!endChosen && (end == "\n" || end == "\r\n")) {
            m_newLineEnd = end;
            endChosen = true;
        }
        m_lines.push_back(MakeLine(std::move(text), std::move(end)));
        if (lf < 0)
            break;
        start = lf + 1;
    }
}

IniDocument::Line IniDocument::MakeLine(QByteArray text, QByteArray end) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    qsizetype first = 0;
    while (first < line.text.size() && IsBlank(line.text[first]))
        ++first;
    if (first == line.text.size())
        return line;
    const char lead = line.text[first];
    if (lead == ';' || lead == '#')
        return line;
    // A line opening with "[" is never a key, so that a new value can never turn a key line
    // into a section line.
    if (lead == '[') {
        const qsizetype close = line.text.indexOf(']', first + 1);
        if (close >= 0) {
            line.kind = Kind::Section;
            line.name = Fold(line.text.mid(first + 1, close - first - 1));
        }
        return line;
    }
    const qsizetype equals = line.text.indexOf('=');
    if (equals < 0)
        return line;
    QByteArray key = Fold(line.text.left(equals));
    if (key.isEmpty())
        return line;
    line.kind = Kind::Key;
    line.name = std::move(key);
    line.valueStart = equals + 1;
    return line;
}

QByteArray IniDocument::Serialize() const {
    QByteArray out = m_bom;
    for (const Line& line : m_lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

std::optional<std::size_t> IniDocument::FindKey(const QByteArray& section,
                                                const QByteArray& key) const {
    const QByteArray wantedSection = Fold(section);
    const QByteArray wantedKey = Fold(key);
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section)
            inSection = line.name == wantedSection;
        else if (inSection && line.kind == Kind::Key && line.name == wantedKey)
            return i;
    }
    return std::nullopt;
}

std::optional<QByteArray> IniDocument::Value(const QByteArray& section,
                                             const QByteArray& key) const {
    const auto found = FindKey(section, key);
    if (!found)
        return std::nullopt;
    const Line& line = m_lines[*found];
    return line.text.mid(line.valueStart);
}

void IniDocument::InsertLine(std::size_t at, QByteArray text) {
    // The line before may be an unfinished last line of the file.
    if (at > 0 && (m_lines[at - 1].end.isEmpty() || m_lines[at - 1].end == "\r"))
        m_lines[at - 1].end = m_newLineEnd;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at),
                   MakeLine(std::move(text), m_newLineEnd));
}

void IniDocument::SetValue(const QByteArray& section, const QByteArray& key,
                           const QByteArray& value) {
    const QByteArray sectionName = TrimBlanks(section);
    const QByteArray keyName = TrimBlanks(key);
    if (sectionName.isEmpty() || CarriesLineBreak(sectionName) || sectionName.contains(']'))
        throw std::invalid_argument("Unsuitable settings section name: " + section.toStdString());
    if (keyName.isEmpty() || CarriesLineBreak(keyName) || keyName.contains('=') ||
        keyName.startsWith('[') || keyName.startsWith(';') || keyName.startsWith('#'))
        throw std::invalid_argument("Unsuitable settings key name: " + key.toStdString());
    if (CarriesLineBreak(value))
        throw std::invalid_argument("A settings value cannot hold a line break or a zero byte: " +
                                    keyName.toStdString());

    if (const auto found = FindKey(sectionName, keyName)) {
        Line& line = m_lines[*found];
        line.text = line.text.left(line.valueStart) + value;
        return;
    }
    const QByteArray wantedSection = Fold(sectionName);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Kind::Section || m_lines[i].name != wantedSection)
            continue;
        // After the section's last non-blank line, so blank lines that part it from the next
        // section stay where they are.
        std::size_t last = i;
        for (std::size_t j = i + 1; j < m_lines.size() && m_lines[j].kind != Kind::Section; ++j) {
            if (!TrimBlanks(m_lines[j].text).isEmpty())
                last = j;
        }
        InsertLine(last + 1, keyName + '=' + value);
        return;
    }
    InsertLine(m_lines.size(), '[' + sectionName + ']');
    InsertLine(m_lines.size(), keyName + '=' + value);
}

IniFile::IniFile(const QString& path) : m_path(QFileInfo(path).absoluteFilePath()) {
    QFile file(m_path);
    if (!file.exists())
        return;
    // A file that is there but cannot be read must not be replaced by one holding only the keys
    // we write.
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        return;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        return;
    }
    m_document = IniDocument(content);
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return m_document.Value(section.toUtf8(), key.toUtf8()).has_value();
}

QByteArray IniFile::ReadRaw(const QString& section, const QString& key,
                            const QByteArray& defaultValue) const {
    return m_document.Value(section.toUtf8(), key.toUtf8()).value_or(defaultValue);
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const auto value = m_document.Value(section.toUtf8(), key.toUtf8());
    if (!value)
        return defaultValue;
    return FirstCharacters(DecodeFileText(value->trimmed()), kLongestText);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const auto value = m_document.Value(section.toUtf8(), key.toUtf8());
    if (!value)
        return defaultValue;
    return ParseIniInteger(*value).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteRaw(const QString& section, const QString& key, const QByteArray& value) {
    IniDocument next = m_document;
    next.SetValue(section.toUtf8(), key.toUtf8(), value);
    Commit(next);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    WriteRaw(section, key, value.toUtf8());
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteRaw(section, key, QByteArray::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteRaw(section, key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

void IniFile::ThrowWriteError() const {
    throw EIniFileException("Unable to write to " + m_path.toStdString());
}

void IniFile::Commit(const IniDocument& next) {
    if (m_unreadable)
        ThrowWriteError();
    if (!ReplaceFileAtomically(m_path, next.Serialize(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        ThrowWriteError();
    m_document = next;
}

} // namespace kivra::app
