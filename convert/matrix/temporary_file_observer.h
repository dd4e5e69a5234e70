#pragma once

#include <filesystem>

namespace listing2od {

// Told of the temporary file that a writer makes to take the place of a file
// when it is complete, so that the program can remove it when a signal ends
// the run, and give it the mode and owner of the file it replaces.
class TemporaryFileObserver {
public:
  // Before the writer creates `temporary`: from then until settled(), a file
  // of that name is the writer's, even when it fails between the two.
  virtual void creating(const std::filesystem::path& temporary) noexcept = 0;

  // When it has created `temporary`, which is to take the place of `target`.
  virtual void created(const std::filesystem::path& temporary, const std::filesystem::path& target) noexcept = 0;

  // When there is no longer a temporary file: removed, or renamed into place.
  virtual void settled() noexcept = 0;

protected:
  ~TemporaryFileObserver() = default;
};

}  // namespace listing2od
