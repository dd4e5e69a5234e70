#pragma once

#include <filesystem>
#include <system_error>

#include "convert/matrix/temporary_file_observer.h"

namespace listing2od {

// Tells the platform of the OMX writer's temporary file: a signal that ends
// the run removes it, it takes the mode and owner of the file it replaces,
// and the platform's own call puts it in that file's place.
class TemporaryTable final : public TemporaryFileObserver {
public:
  void creating(const std::filesystem::path& temporary) noexcept override;
  void created(const std::filesystem::path& temporary, const std::filesystem::path& target,
               int descriptor) noexcept override;
  std::error_code replace(const std::filesystem::path& temporary, const std::filesystem::path& target) noexcept override;
  void settled() noexcept override;
};

}  // namespace listing2od
