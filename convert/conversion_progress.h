#pragma once

#include <atomic>
#include <cstdint>

namespace listing2od {

// How far a conversion has got, for another thread to show: the bytes read
// from the listing and the rows handed to the table. Counted a read or a
// buffer at a time, never an entry at a time.
struct ConversionProgress {
  std::atomic<std::int64_t> bytesRead = 0;
  std::atomic<std::int64_t> rowsWritten = 0;
};

}  // namespace listing2od
