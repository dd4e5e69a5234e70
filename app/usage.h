#pragma once

namespace listing2od {

// The text of --help: the command line, the options, the warnings of
// --check, the exit statuses and examples.
extern const char kUsage[];

}  // namespace listing2od
