/*
 * Writes the run's console lines and keeps the starting reading for finishing() to subtract;
 * without starting() first, the elapsed time would count from 0.
 */
#include "progress_log.h"

namespace listing2od {

void ProgressLog::starting(std::int32_t seconds) noexcept {
  start_ = seconds;
  clockLine(seconds, " : Starting");
}

void ProgressLog::defaultTableName(std::int32_t seconds) noexcept {
  clockLine(seconds, " : Argument(s) missing...Default output file name used");
}

void ProgressLog::finishing(std::int32_t seconds) noexcept {
  clockLine(seconds, " : Finishing");
  // The difference of the whole-second readings, not of the exact times.
  std::fprintf(console_, "CPU time elapsed: %ld sec\n", static_cast<long>(seconds) - start_);
  // The flush in clockLine() came before this line was written, so it needs its own.
  std::fflush(console_);
}

void ProgressLog::clockLine(std::int32_t seconds, const char* message) noexcept {
  std::fprintf(console_, "Clock\t\t%ld%s\n", static_cast<long>(seconds), message);
  std::fflush(console_);
}

}  // namespace listing2od
