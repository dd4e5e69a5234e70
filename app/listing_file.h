#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace listing2od {

// The listing a run reads: the file a name names, or standard input for "-"
// ("./-" names a file).
class ListingFile {
public:
  explicit ListingFile(const std::string& name) : name_(name), standardInput_(name == "-") {}
  ~ListingFile() { close(); }

  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  // Opens it, without a buffer of the stream's own, and finds its path and
  // size; says why and returns false when it cannot be opened.
  bool open();
  // Closes it, unless it is standard input, which stays open to the end;
  // once closed, it stays closed.
  void close();

  std::FILE* stream() const { return stream_; }
  bool isStandardInput() const { return standardInput_; }
  // The path that names it; empty for a standard input that the system names by none.
  const std::filesystem::path& path() const { return path_; }
  // Its size when it is a regular file, else -1.
  std::int64_t size() const { return size_; }

private:
  std::string name_;
  bool standardInput_;
  std::FILE* stream_ = nullptr;
  std::filesystem::path path_;
  std::int64_t size_ = -1;
};

}  // namespace listing2od
