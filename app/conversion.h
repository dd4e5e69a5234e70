#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "convert/check/listing_checker.h"
#include "convert/conversion_progress.h"
#include "convert/listing_status.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/fast_paths.h"

namespace listing2od {

// The listing's reading for a format: in pieces on several threads, or whole
// on the calling thread where one thread is asked for or a check, which
// tells its warnings in listing order, watches it.
class Conversion {
public:
  Conversion(std::FILE* listing, unsigned jobs, ListingChecker* checker, std::size_t pieceSize, FastPaths paths)
      : frame_(listing, jobs, jobs > 1 && checker == nullptr ? pieceSize : ParallelConverter::kWhole, paths),
        checker_(checker) {}

  std::error_code start() { return frame_.start(); }

  // Converts the listing for `format` (see PieceFormat).
  template <class Format>
  ListingStatus run(Format& format) {
    return frame_.run(format, checker_);
  }

  // Returns how many blocks and entries run() read.
  std::int64_t blocks() const { return frame_.blocks(); }
  std::int64_t entries() const { return frame_.entries(); }
  // Returns the listing's first bytes, after start() and before run().
  std::string_view firstBytes() const { return frame_.firstBytes(); }

  // Counts the bytes read and the rows written into `progress`.
  void reportTo(ConversionProgress* progress) { frame_.reportTo(progress); }

private:
  ParallelConverter frame_;
  ListingChecker* checker_;
};

}  // namespace listing2od
