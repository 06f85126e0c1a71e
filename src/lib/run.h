#pragma once

#include "app/application.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

namespace tavik::lib {

// The X11 desktop layer: pasteboard, workspace, keyboard, screens, the
// launcher panel and the login item.
app::PlatformParts linux_platform(shell::Shell& shell);

// Builds the application on the desktop shell and runs it until it exits;
// answers the exit code. The arguments are only forwarded to a running
// instance. instance is the single-instance claim the program's entry has
// made already; without one the shell makes its own.
int run(int argc, char** argv, shell::SingleInstance* instance = nullptr);

}  // namespace tavik::lib
