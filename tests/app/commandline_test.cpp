// The command line is read before Qt is, so every answer here comes without a display.
#include "app/commandline.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using kivra::app::HandleCommandLine;

namespace {

struct Case {
    std::vector<const char*> args;
    std::optional<int> status;
    std::string out; // what standard output must contain ("" when it must be empty)
    std::string err; // what standard error must contain ("" when it must be empty)
    bool secureMode = false;
};

TEST(CommandLine, AnswersVersionAndHelpRefusesTheUnknownAndPassesQtOptionsOn) {
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--version"}, 0, "kivra 2.1\n", ""},
        {{"--help"}, 0, "--version", ""},
        {{"-h"}, 0, "Usage: kivra", ""},
        // The first request wins; nothing after it is looked at.
        {{"--version", "--bogus"}, 0, "kivra 2.1", ""},
        {{"-platform", "offscreen"}, std::nullopt, "", ""},
        {{"--style=Fusion", "-reverse"}, std::nullopt, "", ""},
        {{"-session", "1234", "--help"}, 0, "Usage", ""},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"-reverse=1"}, 2, "", "unknown option '-reverse=1'"},
        // Qt reads "=value" only for the style options and ignores the others silently.
        {{"-stylesheet=look.qss"}, std::nullopt, "", ""},
        {{"-platform=offscreen"}, 2, "", "unknown option '-platform=offscreen'"},
        // A process given rights by its file loads no code its user points it to.
        {{"-platformpluginpath", "/tmp/p"}, std::nullopt, "", ""},
        {{"-platformpluginpath", "/tmp/p"}, 2, "", "not allowed in a privileged process", true},
        {{"-plugin", "evdevmouse"}, 2, "", "not allowed in a privileged process", true},
        {{"-platform", "offscreen"}, std::nullopt, "", "", true},
        {{"-platform"}, 2, "", "missing value for option '-platform'"},
        {{"file.txt"}, 2, "", "unexpected argument 'file.txt'"},
        {{"-"}, 2, "", "unexpected argument '-'"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"kivra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const char* arg : c.args)
            line += std::string(arg) + " ";
        SCOPED_TRACE(line + (c.secureMode ? "(secure mode)" : ""));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(HandleCommandLine(int(argv.size()), argv.data(), out, err, c.secureMode),
                  c.status);
        if (c.out.empty())
            EXPECT_EQ(out.str(), "");
        else
            EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        if (c.err.empty()) {
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
            EXPECT_NE(err.str().find("kivra --help"), std::string::npos) << err.str();
        }
    }
}

} // namespace
