#include "app/inifile.h"

#include "app/text.h"
#include "ui/boundedread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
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

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int kMostLinksFollowed = 40;
constexpr int kTemporaryNameAttempts = 100;

// The file a path finally names, also when the last link points to nothing yet (the write
// then creates it). Empty for a loop of links.
QString FinalTarget(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return {};
}

bool WriteAll(int fd, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t wrote =
            ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// The hidden name of a temporary file beside `target`: "." + its name + "." + a random number
// in hexadecimal.
QByteArray TemporaryName(const QFileInfo& target) {
    return QFile::encodeName(target.dir().filePath(QStringLiteral(".%1.%2").arg(
        target.fileName(), QString::number(QRandomGenerator::global()->generate(), 16))));
}

// Removes what a writer killed before its rename left beside `target`. Only a name of the form
// TemporaryName() gives is touched.
void RemoveStaleTemporaries(const QFileInfo& target) {
    const QString prefix = QLatin1Char('.') + target.fileName() + QLatin1Char('.');
    const QStringList names = target.dir().entryList({prefix + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString number = name.mid(prefix.size());
        bool hex = false;
        number.toUInt(&hex, 16);
        if (hex && number.size() <= 8 && number == number.toLower())
            ::unlink(QFile::encodeName(target.dir().filePath(name)).constData());
    }
}

// A file in the target's folder that has no name until NameUnnamed gives it one, so a kill
// before then leaves nothing behind; -1 where the file system cannot make one.
int CreateUnnamedBeside(const QFileInfo& target, mode_t mode) {
    return ::open(QFile::encodeName(target.absolutePath()).constData(),
                  O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives the unnamed file `fd` a fresh hidden name beside `target`, through its entry in /proc
// (linking by descriptor alone needs a privilege).
bool NameUnnamed(int fd, const QFileInfo& target, QByteArray* name) {
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const QByteArray candidate = TemporaryName(target);
        if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, candidate.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            *name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A new, hidden, named file beside `target`; -1 when none can be made.
int CreateTemporaryBeside(const QFileInfo& target, mode_t mode, QByteArray* name) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const QByteArray candidate = TemporaryName(target);
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            *name = candidate;
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Read-only means no write permission bit at all, for root too (root passes access()), or no
// permission for this user.
bool IsWritable(const QByteArray& native, const struct stat& info) {
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(native.constData(), W_OK) == 0;
}

} // namespace

bool ReplaceFileAtomically(const QString& path, const QByteArray& content, FileAccess access) {
    const QString target = FinalTarget(path);
    if (target.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(target);
    struct stat old {};
    const bool existed = ::stat(native.constData(), &old) == 0;
    if (!existed && errno != ENOENT)
        return false;
    // The replacement is renamed over the old file, which would succeed on a read-only file;
    // the user made it read-only to keep it as it is.
    if (existed && (!S_ISREG(old.st_mode) || !IsWritable(native, old)))
        return false;

    // Owner-only from the first byte; a usual new file gets what the umask leaves of 0666.
    const bool usualNewFile = access == FileAccess::Usual && !existed;
    const mode_t mode = usualNewFile ? 0666 : 0600;
    const QFileInfo targetInfo(target);
    RemoveStaleTemporaries(targetInfo);
    QByteArray temporary; // empty while the file has no name
    const int unnamed = CreateUnnamedBeside(targetInfo, mode);
    const int fd = unnamed >= 0 ? unnamed : CreateTemporaryBeside(targetInfo, mode, &temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Root saving a user's file must not take it from them; anyone else cannot give a file
        // away, and the file is then simply theirs.
        [[maybe_unused]] const int kept = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (access == FileAccess::OwnerOnly)
        ok = ::fchmod(fd, 0600) == 0;
    else if (existed)
        ok = ::fchmod(fd, old.st_mode & 0777) == 0;
    // Every byte is checked here, and fsync() reports what the disk refused later; only then
    // does the new file take the old one's place.
    ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
    // Named only now, just before the rename: only a kill between the two leaves it, and the
    // next save removes it.
    if (unnamed >= 0)
        ok = ok && NameUnnamed(fd, targetInfo, &temporary);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), native.constData()) == 0;
    if (!ok) {
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        // The rename itself reaches the disk; the file is replaced whether or not this succeeds.
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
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
    const QByteArray value = line.text.mid(line.valueStart);
    qsizetype end = 0;
    while (end < value.size() && value[end] != '\r' && value[end] != '\n' && value[end] != '\0')
        ++end;
    return value.left(end);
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
        throw std::invalid_argument("A settings value cannot hold a line break or a zero byte: [" +
                                    sectionName.toStdString() + "] " + keyName.toStdString());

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
    const ui::FileContent file = ui::ReadRegularFile(m_path, kLargestSettingsFile);
    if (file.status == ui::ReadStatus::Missing)
        return;
    // A file that is there but cannot be read must not be replaced by one holding only the keys
    // we write.
    if (file.status != ui::ReadStatus::Ok) {
        m_unreadable = true;
        return;
    }
    m_document = IniDocument(file.bytes);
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
    m_document.SetValue(section.toUtf8(), key.toUtf8(), value);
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

void IniFile::Save() {
    if (m_unreadable ||
        !ReplaceFileAtomically(m_path, m_document.Serialize(), FileAccess::OwnerOnly))
        throw EIniFileException("Unable to write to " + m_path.toStdString());
}

} // namespace kivra::app
