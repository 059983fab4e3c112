/*
 * Splits host, port and protocol text into a number, a name to look up, or an error, then finishes
 * the job with the system lists and throws ESocketException on any failure. Each WSocketResolve
 * function calls its Parse function first and reaches a lookup only for the Name kind, so
 * malformed text never gets to the system. Service and protocol lookups use the reentrant _r
 * calls, each with a buffer of its own. A protocol missing from the system list falls back to tcp,
 * udp or icmp. WSocketHostByAddr returns the reverse lookup's error number instead of throwing.
 */
#include "net/wsockaddr.h"

#include "net/wsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <netdb.h>
#include <netinet/in.h>
#include <vector>

namespace kivra::net {

namespace {

// Longer texts are refused before anything else looks at them.
constexpr int kLongestHostText = 256;
constexpr int kLongestServiceText = 31;
// Room for one entry of the system's service or protocol list.
constexpr std::size_t kLookupBuffer = 4096;

// Only ASCII 0-9 count, and only the first character is tested. This test alone decides between
// the Number and Name kinds.
bool StartsWithDigit(const QString& text) {
    return !text.isEmpty() && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

// The decimal number formed by the leading digits, after leading blanks. Digits beyond what a
// port or protocol number can hold are reported as out of range instead of wrapping.
std::optional<int> LeadingNumber(const QString& text) {
    // Only spaces are skipped; a tab ends the scan before any digit is read, which gives none.
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    long value = 0;
    bool any = false;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
         ++i) {
        any = true;
        value = value * 10 + (text.at(i).unicode() - '0');
        // Checked after every digit: "2147483648" passes INT_MAX at its last digit and gives none,
        // whatever follows.
        if (value > INT_MAX)
            return std::nullopt;
    }
    // Text after the digits is ignored, so "80abc" gives 80. Text with no digits gives none.
    return any ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
}

// Protocol numbers that must work even on a system without a protocol list (/etc/protocols
// comes with an optional package on Debian).
std::optional<int> WellKnownProtocol(const QString& name) {
    // The name is compared in lower case, so "TCP" and "Udp" also match.
    const QString lower = name.toLower();
    if (lower == QLatin1String("tcp"))
        return IPPROTO_TCP;
    if (lower == QLatin1String("udp"))
        return IPPROTO_UDP;
    if (lower == QLatin1String("icmp"))
        return IPPROTO_ICMP;
    return std::nullopt;
}

ServiceText Invalid(const QString& message) {
    ServiceText result;
    result.error = message;
    return result;
}

} // namespace

HostText ParseHostText(const QString& text) {
    HostText result;
    // The length is checked before trimming, so blanks count toward the 256.
    if (text.isEmpty() || text.size() > kLongestHostText) {
        result.error =
            QStringLiteral("WSocketResolveHost: '") + text + QStringLiteral("' Invalid Hostname.");
        return result;
    }
    const QString trimmed = text.trimmed();
    // Any text that does not start with a digit is taken as a name, including an IPv6 literal such
    // as "::1".
    if (!StartsWithDigit(trimmed)) {
        result.kind = HostText::Name;
        result.name = trimmed;
        return result;
    }
    const std::uint32_t address = InetAddr(trimmed);
    // The sentinel is also the broadcast address, which only its own spelling means.
    if (address == INADDR_NONE_NET && trimmed != QLatin1String("255.255.255.255")) {
        result.error = QStringLiteral("WSocketResolveHost: '") + text +
                       QStringLiteral("' Invalid IP address.");
        return result;
    }
    result.kind = HostText::Address;
    result.address = address;
    return result;
}

ServiceText ParsePortText(const QString& text) {
    const QString invalid = QStringLiteral("WSocketResolvePort: Invalid Port.");
    if (text.isEmpty() || text.size() > kLongestServiceText)
        return Invalid(invalid);
    ServiceText result;
    if (StartsWithDigit(text)) {
        // A number beyond 65535 would silently name another port: refuse it.
        const std::optional<int> number = LeadingNumber(text);
        // "65535" gives port 65535 and "0" is accepted, while "65536" and "99999999999" are
        // refused.
        if (!number || *number > 65535)
            return Invalid(invalid);
        result.kind = ServiceText::Number;
        result.number = *number;
        return result;
    }
    result.kind = ServiceText::Name;
    result.name = text.trimmed();
    return result;
}

ServiceText ParseProtoText(const QString& text) {
    const QString invalid = QStringLiteral("WSocketResolveProto: Invalid Protocol.");
    if (text.isEmpty() || text.size() > kLongestServiceText)
        return Invalid(invalid);
    const QString trimmed = text.trimmed();
    ServiceText result;
    // Unlike a port, a protocol number has no upper bound below INT_MAX.
    if (StartsWithDigit(trimmed)) {
        const std::optional<int> number = LeadingNumber(trimmed);
        if (!number)
            return Invalid(invalid);
        result.kind = ServiceText::Number;
        result.number = *number;
        return result;
    }
    result.kind = ServiceText::Name;
    result.name = trimmed;
    return result;
}

std::uint32_t WSocketResolveHost(const QString& InAddr) {
    const HostText host = ParseHostText(InAddr);
    switch (host.kind) {
    case HostText::Invalid:
        throw ESocketException(host.error);
    case HostText::Address:
        return host.address;
    case HostText::Name:
        break;
    }
    HostEntry entry;
    // A nonzero answer fails, and so does an entry with no address. Otherwise only the first
    // address is returned.
    if (GetHostByName(host.name, &entry) != 0 || entry.addresses.isEmpty())
        throw ESocketException(
            QStringLiteral("WSocketResolveHost: Cannot convert host address '%1'").arg(InAddr));
    return entry.addresses.first();
}

std::uint16_t WSocketResolvePort(const QString& Port, const QString& Proto) {
    const ServiceText port = ParsePortText(Port);
    if (port.kind == ServiceText::Invalid)
        throw ESocketException(port.error);
    if (port.kind == ServiceText::Number)
        return static_cast<std::uint16_t>(port.number);
    const QByteArray name = port.name.toUtf8();
    // An empty protocol is passed as null, which lets getservbyname_r match the service under any
    // protocol.
    const QByteArray proto = Proto.trimmed().toUtf8();
    servent entry{};
    servent* found = nullptr;
    std::vector<char> buffer(kLookupBuffer);
    // An embedded NUL would end the C string early and look up a shorter name, so such text fails
    // without a lookup.
    const int rc =
        name.contains('\0') || proto.contains('\0')
            ? ENOENT
            : getservbyname_r(name.constData(), proto.isEmpty() ? nullptr : proto.constData(),
                              &entry, buffer.data(), buffer.size(), &found);
    // getservbyname_r can return 0 yet leave found null when the name is unknown, so both are
    // tested.
    if (rc != 0 || found == nullptr)
        throw ESocketException(
            QStringLiteral("WSocketResolvePort: Cannot convert port '%1'").arg(Port));
    // s_port holds the port in network order inside an int. It is narrowed and swapped into the
    // host order that callers expect.
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

int WSocketResolveProto(const QString& Proto) {
    const ServiceText proto = ParseProtoText(Proto);
    if (proto.kind == ServiceText::Invalid)
        throw ESocketException(proto.error);
    if (proto.kind == ServiceText::Number)
        return proto.number;
    const QByteArray name = proto.name.toUtf8();
    protoent entry{};
    protoent* found = nullptr;
    std::vector<char> buffer(kLookupBuffer);
    const int rc = name.contains('\0') ? ENOENT
                                       : getprotobyname_r(name.constData(), &entry, buffer.data(),
                                                          buffer.size(), &found);
    // The system list wins. The built-in names are tried only when it has no entry or the lookup
    // failed.
    if (rc == 0 && found != nullptr)
        return found->p_proto;
    if (const auto known = WellKnownProtocol(proto.name))
        return *known;
    throw ESocketException(
        QStringLiteral("WSocketResolveProto: Cannot convert protocol '%1'").arg(Proto));
}

std::optional<HostEntry> WSocketHostByAddr(const QString& Addr, int* error) {
    HostEntry entry;
    // The error number is stored whenever a pointer is given, and it is 0 on success.
    const SocketErrorCode rc = GetHostByAddr(InetAddr(Addr), &entry);
    if (error)
        *error = rc;
    if (rc != 0)
        return std::nullopt;
    return entry;
}

} // namespace kivra::net
