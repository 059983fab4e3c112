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
// should go on and start.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

} // namespace kivra::app
