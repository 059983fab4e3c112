#include "app/commandline.h"

#include <ostream>
#include <string_view>

#ifndef KIVRA_VERSION
#error "KIVRA_VERSION must name the program's version"
#endif

namespace kivra::app {

namespace {

struct WindowSystemOption {
    std::string_view name;
    bool takesValue;
};

// Options that Qt's application object reads itself; a session manager restarts the program
// with -session, and users may pick a platform or style.
constexpr WindowSystemOption kWindowSystemOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"visual", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

constexpr std::string_view kHelp =
    "Usage: kivra [OPTION]\n"
    "Keeps a dial-up line alive and offers network tools (ping, traceroute, latency monitor,\n"
    "finger, resolve, ISP tree).\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "Qt's options, such as -platform NAME or -style NAME, are passed on to Qt.\n";

const WindowSystemOption* FindWindowSystemOption(std::string_view name) {
    for (const WindowSystemOption& option : kWindowSystemOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

int Refuse(std::ostream& err, std::string_view what, std::string_view argument) {
    err << "kivra: " << what << " '" << argument << "'\n"
        << "Try 'kivra --help' for more information.\n";
    return kUsageStatus;
}

} // namespace

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            out << kHelp;
            return 0;
        }
        if (argument == "--version") {
            out << "kivra " << KIVRA_VERSION << '\n';
            return 0;
        }
        if (argument.size() < 2 || argument[0] != '-')
            return Refuse(err, "unexpected argument", argument);
        std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
        const auto equals = name.find('=');
        const bool hasValue = equals != std::string_view::npos;
        name = name.substr(0, equals);
        const WindowSystemOption* option = FindWindowSystemOption(name);
        if (!option || (hasValue && !option->takesValue))
            return Refuse(err, "unknown option", argument);
        if (option->takesValue && !hasValue && ++i >= argc)
            return Refuse(err, "missing value for option", argument);
    }
    return std::nullopt;
}

} // namespace kivra::app
