#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace listing2od {

// Gives a writer the place of the temporary file that is to take the place
// of a file when it is complete, and takes it there: the program keeps it
// where no other user can reach it, removes it when a signal ends the run,
// gives it the owner and permissions of the file it replaces, and renames it
// the way the system allows, flushed so that a power cut loses neither file.
class TemporaryFileHost {
public:
  // Returns in `temporary` where the writer is to create the file that takes
  // `target`'s place; it does not exist yet. From then until settled(), a
  // file there is the writer's, even when it fails between the two.
  virtual std::error_code reserve(const std::filesystem::path& target, std::filesystem::path& temporary) noexcept = 0;

  // Creates the temporary file as a copy of the bytes of `target`.
  virtual std::error_code copy(const std::filesystem::path& target) noexcept = 0;

  // When the writer has created the temporary file, open at the C runtime's
  // file `descriptor` (-1 where unknown): refuses a file that is not the one
  // created there, and dresses it as `target`.
  virtual std::error_code created(const std::filesystem::path& target, int descriptor) noexcept = 0;

  // Writes `bytes` over the first bytes of the temporary file, closed.
  virtual std::error_code overwriteStart(std::string_view bytes) noexcept = 0;

  // Gives the temporary file, closed, the name `target` at once, replacing
  // the file there; returns the system's reason when it cannot, and leaves
  // both as they were.
  virtual std::error_code replace(const std::filesystem::path& target) noexcept = 0;

  // Removes the temporary file, unless it took its name, and all that was
  // made for it.
  virtual void settled() noexcept = 0;

protected:
  ~TemporaryFileHost() = default;
};

// Returns the file that writing `path` replaces: `path`, or the end of the
// chain of symbolic links from it (which may not exist yet), so that the
// links stay links. A relative link leads from the link's folder.
std::filesystem::path replacedFile(std::filesystem::path path, std::error_code& error) noexcept;

// Returns the name of a temporary file beside `target` that says whose it
// is, should a run killed outright leave it: .NAME.listing2od-ENDING, with
// NAME cut at a UTF-8 character so that the whole fits in the 255 bytes that
// file systems allow a name. `ending` is 6 characters.
std::filesystem::path temporaryNameBeside(const std::filesystem::path& target, std::string_view ending);

}  // namespace listing2od
