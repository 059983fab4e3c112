// Any bytes as a socket's host, port or protocol text: parsing never fails, and what it
// answers is consistent with the text.
#include "fuzz_check.h"
#include "net/resolver.h"
#include "net/wsockaddr.h"

#include <QString>
#include <climits>
#include <cstddef>
#include <cstdint>

using namespace kivra::net;

namespace {

void CheckService(const ServiceText& parsed, const QString& text, int largest) {
    switch (parsed.kind) {
    case ServiceText::Invalid:
        CHECK(!parsed.error.isEmpty());
        break;
    case ServiceText::Number:
        CHECK(parsed.number >= 0 && parsed.number <= largest);
        CHECK(!text.trimmed().isEmpty() && text.trimmed().at(0).isDigit());
        break;
    case ServiceText::Name:
        CHECK(parsed.name == text.trimmed());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const HostText host = ParseHostText(text);
    switch (host.kind) {
    case HostText::Invalid:
        CHECK(host.error.contains(text));
        break;
    case HostText::Address:
        // The canonical form of the address names the same address.
        CHECK(InetAddr(InetNtoa(host.address)) == host.address);
        break;
    case HostText::Name:
        CHECK(host.name == text.trimmed());
        break;
    }

    CheckService(ParsePortText(text), text, 65535);
    CheckService(ParseProtoText(text), text, INT_MAX);
    return 0;
}
