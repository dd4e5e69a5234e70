#pragma once

#include <cstdint>
#include <system_error>

namespace listing2od {

// How a conversion of a listing ended.
struct ListingStatus {
  enum class Error {
    none,
    lineTooLong,  // a line went over its limit; the conversion stopped there
    readFailed,   // the listing could not be read to its end
  };
  Error error = Error::none;
  std::int64_t line = 0;       // lineTooLong: the line's number, counted from 1
  int limit = 0;               // lineTooLong: the characters that line may hold
  std::error_code readError;   // readFailed: the system's reason

  explicit operator bool() const noexcept { return error == Error::none; }
};

}  // namespace listing2od
