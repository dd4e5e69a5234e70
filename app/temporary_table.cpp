#include "temporary_table.h"

#include "platform.h"

namespace listing2od {

void TemporaryTable::creating(const std::filesystem::path& temporary) noexcept {
  platform::removeOnSignal(temporary);
}

void TemporaryTable::created(const std::filesystem::path& temporary, const std::filesystem::path& target) noexcept {
  platform::copyOwnerAndMode(target, temporary);
}

void TemporaryTable::settled() noexcept { platform::keepOnSignal(); }

}  // namespace listing2od
