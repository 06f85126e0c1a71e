#pragma once

namespace tavik::lib {

// Builds the application on the desktop shell and runs it until it exits;
// answers the exit code. The arguments are only forwarded to a running
// instance.
int run(int argc, char** argv);

}  // namespace tavik::lib
