#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "convert/matrix/temporary_file_host.h"
#include "platform.h"

namespace listing2od {

// Keeps the OMX writer's temporary file in a folder of its own beside the
// table, which no other user may enter; a signal that ends the run removes
// both. The file takes the owner, permissions and attributes of the table it
// replaces, is flushed to the disk, and is renamed over it while the table's
// lock is held.
class TemporaryTable final : public TemporaryFileHost {
public:
  // `lock`, that of the table, must outlive this.
  explicit TemporaryTable(platform::FileLock& lock) noexcept : lock_(lock) {}

  std::error_code reserve(const std::filesystem::path& target, std::filesystem::path& temporary) noexcept override;
  std::error_code copy(const std::filesystem::path& target) noexcept override;
  std::error_code created(const std::filesystem::path& target, int descriptor) noexcept override;
  std::error_code overwriteStart(std::string_view bytes) noexcept override;
  std::error_code replace(const std::filesystem::path& target) noexcept override;
  void settled() noexcept override;

private:
  platform::FileLock& lock_;
  platform::ReplacementFolder folder_;
};

}  // namespace listing2od
