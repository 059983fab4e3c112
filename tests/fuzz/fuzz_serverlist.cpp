// Any bytes as a server list file: every entry survives a save and a fresh read, and a saved
// list reads back to the same bytes.
#include "app/serverlist.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace kivra::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList servers = ParseServerList(input);
    for (const QString& server : servers)
        CHECK(!server.contains(u'\r') && !server.contains(u'\n'));
    // No more entries than line ends, plus an unfinished last line.
    CHECK(servers.size() <= input.count('\r') + input.count('\n') + 1);
    CHECK(input.isEmpty() == servers.isEmpty());

    const QByteArray saved = FormatServerList(servers);
    CHECK(ParseServerList(saved) == servers);
    CHECK(FormatServerList(ParseServerList(saved)) == saved);
    return 0;
}
