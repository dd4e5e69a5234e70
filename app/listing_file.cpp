#include "listing_file.h"

#include <cerrno>
#include <system_error>

#include "complaint.h"
#include "convert/last_error.h"
#include "platform.h"

namespace listing2od {
namespace {

// Returns the size of the file at `path`, when it is a regular file, or -1.
std::int64_t regularFileSize(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

bool ListingFile::open() {
  errno = 0;
  stream_ = standardInput_ ? platform::binaryStandardInput() : platform::openFile(name_, "rb");
  if (stream_ == nullptr) {
    complainAbout("cannot open listing", name_, lastSystemError());
    return false;
  }
  // The readers ask for large blocks, which a stream without a buffer of its
  // own reads straight into theirs: a buffered one splits each block into two
  // reads and copies its end once more.
  std::setvbuf(stream_, nullptr, _IONBF, 0);
  path_ = standardInput_ ? platform::standardInputPath() : platform::pathOf(name_);
  size_ = regularFileSize(path_);
  return true;
}

void ListingFile::close() {
  if (!standardInput_ && stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

}  // namespace listing2od
