#pragma once
// The start of the process: the runtime check, the assembly of the shell in its fixed order,
// the generated context built on its own 8 MiB thread, and the event loop.

namespace zoziz {

// Exit codes: 0 when window "main" was destroyed (or a second copy handed over); 101 on the
// fatal start-up paths.
inline constexpr int kFatalExit = 101;

int runApp(int argc, char** argv);

}  // namespace zoziz
