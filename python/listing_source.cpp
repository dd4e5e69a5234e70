/*
 * Wraps a file descriptor or a block of memory in a stdio stream whose reads can be cancelled.
 * Both constructors end in open(), which ties the stream to the static callbacks by passing the
 * object itself as the cookie. The callbacks tell the two cases apart by fd_, which stays -1 for
 * memory. The stop flag and the memory are only referred to, so both must outlive the object.
 */
#include "listing_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace listing2od::python {
namespace {

// How long a read waits on a pipe before it looks at the caller's flag again.
constexpr int kWaitMilliseconds = 100;
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

ListingSource::ListingSource(const std::string& path, const std::atomic<bool>& stop) : stop_(stop) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    // Kept as a generic errno value so that callers can compare it with std::errc; openSource
    // tries again on interrupted.
    error_ = std::error_code(errno, std::generic_category());
    return;
  }
  struct stat status {};
  if (::fstat(fd_, &status) == 0) {
    rereadable_ = S_ISREG(status.st_mode);
    if (rereadable_) size_ = static_cast<std::size_t>(status.st_size);
    // Opening a directory read-only succeeds, so it has to be refused here; with no stream made,
    // the destructor closes fd_.
    if (S_ISDIR(status.st_mode)) {
      error_ = std::make_error_code(std::errc::is_a_directory);
      return;
    }
  }
  open();
}

ListingSource::ListingSource(const char* bytes, std::size_t size, const std::atomic<bool>& stop)
    : stop_(stop), bytes_(bytes), size_(size) {
  open();
}

ListingSource::~ListingSource() {
  // Closing the stream runs the close callback, which closes fd_ too; a second close here could
  // hit a reused descriptor.
  if (stream_ != nullptr) std::fclose(stream_);
  else if (fd_ >= 0) ::close(fd_);
}

void ListingSource::open() {
  cookie_io_functions_t functions{};
  functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t { return read(cookie, buffer, size); };
  functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    long at = static_cast<long>(*offset);
    const int result = seek(cookie, &at, whence);
    *offset = at;
    return result;
  };
  functions.close = [](void* cookie) -> int { return close(cookie); };
  stream_ = fopencookie(this, "rb", functions);
  if (stream_ == nullptr) {
    error_ = std::make_error_code(std::errc::not_enough_memory);
    return;
  }
  // A stream of cookies reads a byte at a time without a buffer, whatever
  // the size asked for: it reads a large block at a time into its own.
  std::setvbuf(stream_, nullptr, _IOFBF, kBufferSize);
}

void ListingSource::rewind() noexcept {
  if (stream_ != nullptr) std::rewind(stream_);
}

long ListingSource::read(void* cookie, char* buffer, std::size_t size) {
  auto& source = *static_cast<ListingSource*>(cookie);
  for (;;) {
    if (source.stop_.load(std::memory_order_relaxed)) {
      errno = ECANCELED;
      return -1;
    }
    if (source.fd_ < 0) {
      // With 10 bytes held and at_ at 8, a request for 4096 copies 2; the next copies 0, which
      // stdio takes as the end.
      const std::size_t count = std::min(size, source.size_ - source.at_);
      std::memcpy(buffer, source.bytes_ + source.at_, count);
      source.at_ += count;
      return static_cast<long>(count);
    }
    pollfd wait{source.fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, kWaitMilliseconds);
    // A timeout or a signal leads back to the flag; other poll errors fall through to the read,
    // which reports its own result.
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ::read(source.fd_, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

int ListingSource::seek(void* cookie, long* offset, int whence) {
  auto& source = *static_cast<ListingSource*>(cookie);
  // Only a return to the start is supported, which is all that rewind() needs.
  if (whence != SEEK_SET || *offset != 0 || !source.rereadable_) {
    errno = ESPIPE;
    return -1;
  }
  if (source.fd_ < 0) {
    source.at_ = 0;
    return 0;
  }
  return ::lseek(source.fd_, 0, SEEK_SET) == 0 ? 0 : -1;
}

int ListingSource::close(void* cookie) {
  auto& source = *static_cast<ListingSource*>(cookie);
  const int result = source.fd_ >= 0 ? ::close(source.fd_) : 0;
  source.fd_ = -1;
  return result;
}

}  // namespace listing2od::python
