#pragma once
// The program's command line, read before any window system is reached so that --version and
// --help work without a display. The window system's own options (-platform, -display, ...)
// pass through to it.

#include <iosfwd>
#include <optional>

namespace kivra::app {

// Exit status for a command line that cannot be understood.
inline constexpr int kUsageStatus = 2;

// Acts on the options in `argv`. Returns the exit status when the program has done what was
// asked (printed its version or help, or refused an unknown option on `err`), nothing when it
// should go on and start. In secure mode the options by which Qt loads code are refused too.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, bool secureMode = false);

// True when the kernel started this process in secure mode (AT_SECURE): set-user-ID, or given
// capabilities by its file. Nobody should give the program any, but should someone do it, its
// user must not be able to load code into it.
bool RunsInSecureMode();
// Removes the environment variables by which Qt and GTK load plugins and modules.
void ClearCodeLoadingEnvironment();

} // namespace kivra::app
