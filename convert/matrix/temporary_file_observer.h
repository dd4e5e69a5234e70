#pragma once

#include <filesystem>
#include <system_error>

namespace listing2od {

// Told of the temporary file that a writer makes to take the place of a file
// when it is complete, so that the program can remove it when a signal ends
// the run, give it the mode and owner of the file it replaces, and put it in
// that file's place the way the system allows.
class TemporaryFileObserver {
public:
  // Before the writer creates `temporary`: from then until settled(), a file
  // of that name is the writer's, even when it fails between the two.
  virtual void creating(const std::filesystem::path& temporary) noexcept = 0;

  // When it has created `temporary`, which is to take the place of `target`
  // and is open at the C runtime's file `descriptor` (-1 where unknown).
  virtual void created(const std::filesystem::path& temporary, const std::filesystem::path& target,
                       int descriptor) noexcept = 0;

  // Gives `temporary` the name `target` at once, replacing the file there;
  // returns the system's reason when it cannot, and leaves both as they were.
  virtual std::error_code replace(const std::filesystem::path& temporary,
                                  const std::filesystem::path& target) noexcept = 0;

  // When there is no longer a temporary file: removed, or renamed into place.
  virtual void settled() noexcept = 0;

protected:
  ~TemporaryFileObserver() = default;
};

}  // namespace listing2od
