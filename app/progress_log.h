#pragma once

#include <cstdint>
#include <cstdio>

namespace listing2od {

// The console lines of a run, each written and flushed at once:
//   Clock\t\t<seconds> : Starting
//   Clock\t\t<seconds> : Argument(s) missing...Default output file name used
//   Clock\t\t<seconds> : Finishing
//   CPU time elapsed: <finish - start> sec
class ProgressLog {
public:
  explicit ProgressLog(std::FILE* console) noexcept : console_(console) {}

  void starting(std::int32_t seconds) noexcept;
  void defaultTableName(std::int32_t seconds) noexcept;
  // Writes the Finishing line and the time elapsed since starting.
  void finishing(std::int32_t seconds) noexcept;

private:
  void clockLine(std::int32_t seconds, const char* message) noexcept;

  std::FILE* console_;
  std::int32_t start_ = 0;
};

}  // namespace listing2od
