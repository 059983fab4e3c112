#include "net/icmp.h"

#include "net/resolver.h"
#include "net/winsock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivra::net {

QString IcmpErrorString(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("No error");
    case 11001:
        return QStringLiteral("Buffer too small");
    case 11002:
        return QStringLiteral("Destination network unreachable");
    case 11003:
        return QStringLiteral("Destination host unreachable");
    case 11004:
        return QStringLiteral("Destination protocol unreachable");
    case 11005:
        return QStringLiteral("Destination port unreachable");
    case 11006:
        return QStringLiteral("No resources");
    case 11007:
        return QStringLiteral("Bad option");
    case 11008:
        return QStringLiteral("Hardware error");
    case 11009:
        return QStringLiteral("Packet too big");
    case 11010:
        return QStringLiteral("Request timed out");
    case 11011:
        return QStringLiteral("Bad request");
    case 11012:
        return QStringLiteral("Bad route");
    case 11013:
        return QStringLiteral("TTL expired in transit");
    case 11014:
        return QStringLiteral("TTL expired in reassembly");
    case 11015:
        return QStringLiteral("Parameter problem");
    case 11016:
        return QStringLiteral("Source quench");
    case 11017:
        return QStringLiteral("Option too big");
    case 11018:
        return QStringLiteral("Bad Destination");
    case 11019:
        return QStringLiteral("Address deleted");
    case 11020:
        return QStringLiteral("Spec MTU change");
    case 11021:
        return QStringLiteral("MTU change");
    case 11050:
        return QStringLiteral("General failure");
    case 11255:
        return QStringLiteral("Pending");
    default:
        return QStringLiteral("ICMP error #%1").arg(code);
    }
}

TICMP::TICMP() {
    m_handle = IcmpCreateFile();
    if (m_handle == INVALID_ICMP_HANDLE)
        throw TICMPException(
            QStringLiteral("Unable to get ping handle: %1").arg(IcmpCreateFailure()).toStdString());
}

TICMP::~TICMP() {
    IcmpCloseHandle(m_handle);
}

void TICMP::SetAddress(const QString& address) {
    if (address == m_addressText)
        return;
    m_addressText = address;
    // The old address must not be pinged under the new name should resolving it fail.
    m_address = 0xFFFFFFFFu;
    m_resolved = false;
}

void TICMP::Resolve() {
    m_address = 0xFFFFFFFFu;
    const std::uint32_t numeric = InetAddr(m_addressText);
    if (numeric != INADDR_NONE_NET) {
        m_address = numeric;
        m_hostName = m_addressText;
    } else {
        HostEntry entry;
        int error = GetHostByName(m_addressText, &entry);
        if (error == 0 && entry.addresses.isEmpty())
            error = WSANO_DATA;
        if (error != 0) {
            m_lastError = error;
            if (OnDisplay)
                OnDisplay(this, QStringLiteral("Unable to resolve ") + m_addressText);
            return;
        }
        m_address = entry.addresses.first();
        m_hostName = entry.name;
    }
    m_hostIP = InetNtoa(m_address);
    m_resolved = true;
}

int TICMP::Ping() {
    m_lastError = 0;
    if (!m_resolved)
        Resolve();
    if (m_address == 0xFFFFFFFFu) {
        m_lastError = IP_BAD_DESTINATION;
        if (OnDisplay)
            OnDisplay(this, QStringLiteral("Invalid host address"));
        return 0;
    }

    if (OnEchoRequest)
        OnEchoRequest(this);
    if (m_ttl < 0 || m_ttl > 255)
        throw ERangeError(QStringLiteral("Range check error: TTL must lie in 0..255, not %1")
                              .arg(m_ttl)
                              .toStdString());
    if (m_size < 0 || m_size > 65535)
        throw ERangeError(QStringLiteral("Range check error: Size must lie in 0..65535, not %1")
                              .arg(m_size)
                              .toStdString());

    const auto size = static_cast<std::size_t>(m_size);
    std::vector<std::uint8_t> payload(size, ' ');
    std::copy_n(kIcmpIdentification, std::min(size, sizeof kIcmpIdentification - 1),
                payload.begin());
    std::vector<std::uint8_t> replyBuffer(size + sizeof(ICMP_ECHO_REPLY), 0);

    IP_OPTION_INFORMATION options;
    options.Ttl = static_cast<std::uint8_t>(m_ttl);
    // A negative time-out would read as some seven weeks of blocking.
    const auto timeout = static_cast<std::uint32_t>(std::max(m_timeout, 0));
    int replies = static_cast<int>(IcmpSendEcho(
        m_handle, m_address, payload.data(), static_cast<std::uint16_t>(size), &options,
        replyBuffer.data(), static_cast<std::uint32_t>(replyBuffer.size()), timeout));
    m_lastError = static_cast<int>(IcmpGetLastError());
    std::memcpy(&m_reply, replyBuffer.data(), sizeof m_reply);
    m_reply.Data = nullptr;
    // A router's "time exceeded" or "unreachable" is an answer, but the host was not reached.
    if (replies > 0 && m_reply.Status != IP_SUCCESS)
        replies = 0;

    if (OnEchoReply)
        OnEchoReply(this, replies);
    return replies;
}

} // namespace kivra::net
