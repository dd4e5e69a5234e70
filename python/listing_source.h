#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <system_error>

namespace listing2od::python {

// The listing a function reads: a file by its path, or bytes in memory, as
// a stream whose every read gives up once the caller's flag is set, so that
// Ctrl-C ends a conversion that waits on a slow pipe too.
class ListingSource {
public:
  // A file, opened at once (see error()).
  ListingSource(const std::string& path, const std::atomic<bool>& stop);
  // Bytes that outlive the source.
  ListingSource(const char* bytes, std::size_t size, const std::atomic<bool>& stop);
  ~ListingSource();

  ListingSource(const ListingSource&) = delete;
  ListingSource& operator=(const ListingSource&) = delete;

  // Returns why the file could not be opened, if it could not.
  const std::error_code& error() const noexcept { return error_; }
  std::FILE* stream() const noexcept { return stream_; }
  // A regular file or bytes: it can be read again from its start.
  bool rereadable() const noexcept { return rereadable_; }
  // Returns the size of a regular file or of the bytes, else 0.
  std::size_t size() const noexcept { return size_; }
  // Goes back to the start, for another reading.
  void rewind() noexcept;

private:
  static long read(void* cookie, char* buffer, std::size_t size);
  static int seek(void* cookie, long* offset, int whence);
  static int close(void* cookie);
  void open();

  const std::atomic<bool>& stop_;
  int fd_ = -1;
  const char* bytes_ = nullptr;
  std::size_t size_ = 0;  // of the bytes, or of a regular file
  std::size_t at_ = 0;
  bool rereadable_ = true;
  std::error_code error_;
  std::FILE* stream_ = nullptr;
};

}  // namespace listing2od::python
