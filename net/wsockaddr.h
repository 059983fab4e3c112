#pragma once
// The host, port and protocol texts of a socket. The Parse functions only read the text (no
// lookup, no system call), so they can be tried on any input; the WSocketResolve functions
// finish the job with the system's host, service and protocol lists.

#include "net/resolver.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kivra::net {

// What a host text names.
struct HostText {
    enum Kind { Invalid, Address, Name };
    Kind kind = Invalid;
    std::uint32_t address = 0; // Address: network byte order
    QString name;              // Name: the trimmed text, to be looked up
    QString error;             // Invalid: the message, naming the text
};
HostText ParseHostText(const QString& text);

// What a port or protocol text names.
struct ServiceText {
    enum Kind { Invalid, Number, Name };
    Kind kind = Invalid;
    int number = 0; // Number: a port lies in 0..65535, a protocol in 0..INT_MAX
    QString name;   // Name: the trimmed text, to be looked up
    QString error;  // Invalid: the message
};
ServiceText ParsePortText(const QString& text);
ServiceText ParseProtoText(const QString& text);

// Host text to an IPv4 address in network order; a name is looked up (blocking). Throws
// ESocketException.
std::uint32_t WSocketResolveHost(const QString& InAddr);
// Port text (number or service name) to a port number in host order. Throws ESocketException.
std::uint16_t WSocketResolvePort(const QString& Port, const QString& Proto);
// Protocol text (number or name) to a protocol number. Throws ESocketException.
int WSocketResolveProto(const QString& Proto);
// Blocking reverse lookup of a dotted address; none when nothing is found (the error number
// goes to `error` when given).
std::optional<HostEntry> WSocketHostByAddr(const QString& Addr, int* error = nullptr);

} // namespace kivra::net
