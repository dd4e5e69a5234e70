/*
 * Hands each step of the temporary file's life to one or two platform calls and keeps no state
 * itself. The path registered in creating stays the one a signal removes until settled withdraws
 * it.
 */
#include "temporary_table.h"

#include "platform.h"

namespace listing2od {

void TemporaryTable::creating(const std::filesystem::path& temporary) noexcept {
  platform::removeOnSignal(temporary);
}

void TemporaryTable::created(const std::filesystem::path& temporary, const std::filesystem::path& target,
                             int descriptor) noexcept {
  platform::closeOnSignal(descriptor);
  platform::copyOwnerAndMode(target, temporary);
}

std::error_code TemporaryTable::replace(const std::filesystem::path& temporary,
                                        const std::filesystem::path& target) noexcept {
  return platform::replaceFile(temporary, target);
}

void TemporaryTable::settled() noexcept { platform::keepOnSignal(); }

}  // namespace listing2od
