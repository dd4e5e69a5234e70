#pragma once

#include <cstdio>

#include "command_line.h"

namespace listing2od {

// Whether a run writes its table to standard output, and so which stream
// takes its console lines: standard output, or standard error when the
// table is there, so that the table holds nothing else.
struct StandardStreams {
  static StandardStreams of(const CommandLine& options);

  // True when the table is written to standard output and that is a terminal.
  bool tableOnScreen() const;

  bool tableIsStandardOutput = false;
  std::FILE* console = stdout;
};

}  // namespace listing2od
