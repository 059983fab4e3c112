#include "net/icmp.h"

#include "net/resolver.h"
#include "net/winsock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivra::net {

namespace {

constexpr IcmpStatusText kStatusTexts[] = {
    {IP_SUCCESS, "No error"},
    {IP_BUF_TOO_SMALL, "Buffer too small"},
    {IP_DEST_NET_UNREACHABLE, "Destination network unreachable"},
    {IP_DEST_HOST_UNREACHABLE, "Destination host unreachable"},
    {IP_DEST_PROT_UNREACHABLE, "Destination protocol unreachable"},
    {IP_DEST_PORT_UNREACHABLE, "Destination port unreachable"},
    {IP_NO_RESOURCES, "No resources"},
    {IP_BAD_OPTION, "Bad option"},
    {IP_HW_ERROR, "Hardware error"},
    {IP_PACKET_TOO_BIG, "Packet too big"},
    {IP_REQ_TIMED_OUT, "Request timed out"},
    {IP_BAD_REQ, "Bad request"},
    {IP_BAD_ROUTE, "Bad route"},
    {IP_TTL_EXPIRED_TRANSIT, "TTL expired in transit"},
    {IP_TTL_EXPIRED_REASSEM, "TTL expired in reassembly"},
    {IP_PARAM_PROBLEM, "Parameter problem"},
    {IP_SOURCE_QUENCH, "Source quench"},
    {IP_OPTION_TOO_BIG, "Option too big"},
    {IP_BAD_DESTINATION, "Bad Destination"},
    {IP_ADDR_DELETED, "Address deleted"},
    // A change of the MTU of one route, in the platform's own wording ("Spec" for specified).
    {IP_ROUTE_MTU_CHANGE, "Spec MTU change"},
    {IP_MTU_CHANGE, "MTU change"},
    {IP_GENERAL_FAILURE, "General failure"},
    {IP_PENDING, "Pending"},
};

} // namespace

std::span<const IcmpStatusText> IcmpStatusTexts() {
    return kStatusTexts;
}

QString IcmpErrorString(int code) {
    for (const IcmpStatusText& row : kStatusTexts) {
        if (code >= 0 && row.code == static_cast<std::uint32_t>(code))
            return QString::fromLatin1(row.text);
    }
    return QStringLiteral("ICMP error #%1").arg(code);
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
    m_address = INADDR_NONE_NET;
    m_resolved = false;
}

void TICMP::Resolve() {
    m_address = INADDR_NONE_NET;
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
    if (m_address == INADDR_NONE_NET) {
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
