#include "app/commandline.h"

#include <cstdlib>
#include <ostream>
#include <string_view>
#include <sys/auxv.h>

#ifndef KIVRA_VERSION
#error "KIVRA_VERSION must name the program's version"
#endif

namespace kivra::app {

namespace {

enum class Value {
    None,
    Separate,         // -name value
    SeparateOrEquals, // also -name=value, the two that Qt reads in both forms
};

struct WindowSystemOption {
    std::string_view name;
    Value value;
    // Names a folder or file from which Qt loads code.
    bool loadsCode = false;
};

// Options that Qt's application object reads itself; a session manager restarts the program
// with -session, and users may pick a platform or style.
constexpr WindowSystemOption kWindowSystemOptions[] = {
    {"platform", Value::Separate},
    {"platformpluginpath", Value::Separate, true},
    {"platformtheme", Value::Separate},
    {"plugin", Value::Separate, true},
    {"display", Value::Separate},
    {"geometry", Value::Separate},
    {"name", Value::Separate},
    {"title", Value::Separate},
    {"visual", Value::Separate},
    {"session", Value::Separate},
    {"style", Value::SeparateOrEquals},
    {"stylesheet", Value::SeparateOrEquals},
    {"qwindowgeometry", Value::Separate},
    {"qwindowicon", Value::Separate},
    {"qwindowtitle", Value::Separate},
    {"reverse", Value::None},
    {"widgetcount", Value::None},
    {"nograb", Value::None},
    {"dograb", Value::None},
    {"sync", Value::None},
};

// The variables by which Qt, and the GTK that its platform theme may bring in, load code from a
// folder, file or name of the user's choosing.
constexpr const char* kCodeLoadingVariables[] = {
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_GENERIC_PLUGINS",
    "QT_QPA_PLATFORMTHEME",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_PATH",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "GDK_PIXBUF_MODULE_FILE",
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

bool RunsInSecureMode() {
    return getauxval(AT_SECURE) != 0;
}

void ClearCodeLoadingEnvironment() {
    for (const char* variable : kCodeLoadingVariables)
        unsetenv(variable);
}

std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, bool secureMode) {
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
        // Qt reads "-name=value" only for the style options; it would ignore any other silently.
        if (!option || (hasValue && option->value != Value::SeparateOrEquals))
            return Refuse(err, "unknown option", argument);
        if (secureMode && option->loadsCode)
            return Refuse(err, "option not allowed in a privileged process", argument);
        if (option->value != Value::None && !hasValue && ++i >= argc)
            return Refuse(err, "missing value for option", argument);
    }
    return std::nullopt;
}

} // namespace kivra::app
