#pragma once

namespace listing2od {

// Runs the program on its command line and returns the exit status, one of
// exit_status.h's (--help and --version as the first argument print and
// return 0): 0 after a complete conversion, 1 when the listing argument is
// missing, 2 when an option is wrong or a file cannot be opened, read or
// written, 3 when --check found something in an otherwise complete conversion.
int run(int argc, const char* const* argv);

}  // namespace listing2od
