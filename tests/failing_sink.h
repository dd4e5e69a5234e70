#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <sys/types.h>  // ssize_t, for fopencookie: the tests run on glibc

namespace listing2od::testing {

// A file whose every write fails with `error`. Its stdio buffer holds a
// single byte, so each fwrite reaches the failing write at once, not at the
// close, and returns short. (glibc's unbuffered streams would not do: there
// fwrite returns the full count even when the write fails.) Counts the writes
// it is asked for.
struct FailingSink {
  int error = ENOSPC;
  int writes = 0;
  char buffer[1] = {};

  static ssize_t write(void* cookie, const char*, std::size_t) {
    auto& sink = *static_cast<FailingSink*>(cookie);
    ++sink.writes;
    errno = sink.error;
    return -1;
  }

  std::FILE* open() {
    std::FILE* file = fopencookie(this, "w", {nullptr, &FailingSink::write, nullptr, nullptr});
    if (file != nullptr) std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    return file;
  }
};

}  // namespace listing2od::testing
