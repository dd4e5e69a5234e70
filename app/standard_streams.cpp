#include "standard_streams.h"

#include "platform.h"
#include "same_file.h"

namespace listing2od {

StandardStreams StandardStreams::of(const CommandLine& options) {
  // "-" as the table is standard output, and so is a table that names the
  // file or pipe standard output writes already. "./-" names a file; on a
  // device (the null device, a terminal) nothing is mixed up.
  const bool tableIsStandardOutput =
      options.action == CommandLine::Action::convert &&
      ((!options.defaultTable && options.tablePath == "-") || sameFileNotDevice(platform::pathOf(options.tablePath),
                                                                               platform::standardOutputPath()));
  return {tableIsStandardOutput, tableIsStandardOutput ? stderr : stdout};
}

bool StandardStreams::tableOnScreen() const { return tableIsStandardOutput && platform::isTerminal(stdout); }

}  // namespace listing2od
