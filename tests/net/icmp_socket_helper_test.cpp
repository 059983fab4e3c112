// Raw ICMP sockets handed over by the socket helper when this process lacks CAP_NET_RAW: the
// real helper, and stand-ins that misbehave, each in a folder of its own.

#include "icmp_network.h"
#include "net/icmp_echo.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef KIVRA_ICMP_SOCKET_HELPER
#error "KIVRA_ICMP_SOCKET_HELPER must name the helper"
#endif
#ifndef KIVRA_ICMP_SOCKET_HELPER_DIR
#error "KIVRA_ICMP_SOCKET_HELPER_DIR must name the folder the build puts the helper in"
#endif

namespace kivra::net {

namespace {

// Makes the process ask the helper in `folder`, and no helper again when it goes.
class HelperFolder {
public:
    explicit HelperFolder(const QString& folder) { IcmpSetSocketHelperFolder(folder); }
    ~HelperFolder() { IcmpSetSocketHelperFolder(QString()); }
};

// Opens a handle of `kind` on a thread without CAP_NET_RAW inside `ns`; returns why it failed
// ("" when it opened) and the handle, which the caller closes.
struct Attempt {
    IcmpHandle handle = INVALID_ICMP_HANDLE;
    std::string failure;
};

Attempt OpenWithoutNetRaw(const test::NetNamespace& ns, IcmpSocketKind kind) {
    Attempt attempt;
    EXPECT_TRUE(test::RunWithoutNetRaw([&] {
        test::ThreadInNamespace inside(ns);
        attempt.handle = IcmpCreateFile(kind);
        attempt.failure = IcmpCreateFailure().toStdString();
    }));
    return attempt;
}

// Root starting the helper gets every capability back in it (the kernel gives root's programs
// the whole bounding set on exec), as an unprivileged user would from setcap: the socket it hands
// over answers echoes like one opened here.
TEST(IcmpSocketHelper, HandsOverARawSocketThatPings) {
    SKIP_UNLESS_ROOT();
    test::NetNamespace ns("icmphelp");
    HelperFolder helper(QStringLiteral(KIVRA_ICMP_SOCKET_HELPER_DIR));
    for (const IcmpSocketKind kind : {IcmpSocketKind::Raw, IcmpSocketKind::Automatic}) {
        SCOPED_TRACE(KindName(kind));
        const Attempt attempt = OpenWithoutNetRaw(ns, kind);
        ASSERT_NE(attempt.handle, INVALID_ICMP_HANDLE) << attempt.failure;
        EXPECT_EQ(IcmpHandleSocketKind(attempt.handle), IcmpSocketKind::Raw);
        const char payload[] = "through the helper";
        std::vector<std::uint8_t> buffer(sizeof(ICMP_ECHO_REPLY) + sizeof payload);
        ASSERT_EQ(IcmpSendEcho(attempt.handle, test::Ip("127.0.0.1"), payload, sizeof payload,
                               nullptr, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                               3000),
                  1u);
        ICMP_ECHO_REPLY reply;
        std::memcpy(&reply, buffer.data(), sizeof reply);
        EXPECT_EQ(reply.Status, IP_SUCCESS);
        EXPECT_EQ(reply.DataSize, sizeof payload);
        IcmpCloseHandle(attempt.handle);
    }
}

// Whatever a helper does short of handing over a raw ICMP socket, the refusal stays the one
// without it, naming the helper as the place for the capability; one that hangs is ended.
TEST(IcmpSocketHelper, AHelperThatGivesNoSocketLeavesTheRefusal) {
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        const char* script; // nullptr: no helper in the folder
        std::vector<std::string> mentions;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"missing", nullptr, {"need root or CAP_NET_RAW"}, {"the helper"}},
        // EPERM (1) in the helper's message, as a helper without the capability sends it.
        {"refused",
         "printf '\\001\\000\\000\\000' >&0",
         {"need root or CAP_NET_RAW (Operation not permitted)"},
         {"the helper"}},
        {"garbage",
         "printf 'hello, world' >&0",
         {"the helper ", "something other than a raw ICMP socket"},
         {}},
        {"success without a socket",
         "printf '\\000\\000\\000\\000' >&0",
         {"something other than a raw ICMP socket"},
         {}},
        {"silent", "exit 0", {"something other than a raw ICMP socket"}, {}},
        {"hangs", "exec /bin/sleep 60", {"did not answer in time"}, {}},
    };
    test::NetNamespace ns("icmpnohelp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.path() + QStringLiteral("/" KIVRA_ICMP_SOCKET_HELPER);
        if (c.script != nullptr) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
            file.close();
            ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        HelperFolder helper(folder.path());
        const Attempt attempt = OpenWithoutNetRaw(ns, IcmpSocketKind::Raw);
        EXPECT_EQ(attempt.handle, INVALID_ICMP_HANDLE);
        IcmpCloseHandle(attempt.handle);
        EXPECT_NE(attempt.failure.find("sudo setcap cap_net_raw+ep " + path.toStdString() + "."),
                  std::string::npos)
            << attempt.failure;
        for (const std::string& word : c.mentions)
            EXPECT_NE(attempt.failure.find(word), std::string::npos) << attempt.failure;
        for (const std::string& word : c.absent)
            EXPECT_EQ(attempt.failure.find(word), std::string::npos) << attempt.failure;
    }
}

} // namespace

} // namespace kivra::net
