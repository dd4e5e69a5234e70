/*
 * Passes each stage of replacing a table on to one folder object, from reserving a temporary path
 * to putting the finished file in the target's place. The lock is checked just before that last
 * step, so a table swapped during the run is left alone.
 */
#include "temporary_table.h"

namespace listing2od {

std::error_code TemporaryTable::reserve(const std::filesystem::path& target, std::filesystem::path& temporary) noexcept {
  try {
    folder_.remove();
    return folder_.make(temporaryNameBeside(target, "XXXXXX"), target.filename(), temporary);
  } catch (...) {
    // Building the names can throw, and an exception leaving a noexcept function would end the
    // program; whatever is thrown becomes this one code.
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

std::error_code TemporaryTable::copy(const std::filesystem::path& target) noexcept { return folder_.copyFrom(target); }

std::error_code TemporaryTable::created(const std::filesystem::path& target, int descriptor) noexcept {
  platform::closeOnSignal(descriptor);
  return folder_.adopt(descriptor, target, lock_);
}

std::error_code TemporaryTable::overwriteStart(std::string_view bytes) noexcept { return folder_.overwriteStart(bytes); }

std::error_code TemporaryTable::replace(const std::filesystem::path& target) noexcept {
  // What the run read of the table, its zones and matrices, must still be there.
  if (!lock_.stillAt(target)) return platform::replacedMeanwhile();
  return folder_.replace(target);
}

void TemporaryTable::settled() noexcept { folder_.remove(); }

}  // namespace listing2od
