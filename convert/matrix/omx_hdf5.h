#pragma once

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Small HDF5 helpers shared by the writing, inspection and copying of OMX files.
namespace listing2od::omx {

// Creation properties that record no times, so that a file is the same
// bytes whenever it is written.
hid_t timelessProperties(hid_t kind) noexcept;

// Turns HDF5's messages off, and its handler at exit: the writer closes
// every id itself. A file whose H5Fclose failed (a full disk) stays among
// HDF5's open files, half torn down, and the handler that HDF5 registers with
// atexit would close it again and crash; the writer removes such a file, and
// the end of the process closes the descriptor. Effective only before HDF5's
// first call in the process; later calls fail harmlessly.
void quietHdf5() noexcept;

// Closes an HDF5 id of any kind when it goes.
class Id {
public:
  explicit Id(hid_t id = -1) noexcept : id_(id) {}
  ~Id() { close(); }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;

  hid_t get() const noexcept { return id_; }
  bool valid() const noexcept { return id_ >= 0; }
  void close() noexcept {
    if (id_ >= 0) H5Idec_ref(id_);
    id_ = -1;
  }

private:
  hid_t id_;
};

// Returns what kind of object `location` links to as `name`: H5I_DATASET,
// H5I_GROUP, ...; H5I_BADID when none.
H5I_type_t objectKind(hid_t location, const char* name) noexcept;

// Returns a path as HDF5 takes names everywhere, in UTF-8: on Windows it
// turns them into UTF-16 itself, so that names outside the ANSI code page work.
std::string hdf5Name(const std::filesystem::path& path);

// Returns the descriptor of an open file of HDF5's POSIX driver, the
// default; -1 when there is none.
int descriptorOf(hid_t file) noexcept;

// Returns whether `location` has an attribute `name`; false on failure.
bool hasAttribute(hid_t location, const char* name) noexcept;

// Reads the whole numbers of an integer attribute or dataset: false when it
// is not one, or does not hold `count` (any number of them when 0).
bool readIntegers(hid_t object, bool isAttribute, std::vector<std::int64_t>& values, std::size_t count = 0);

// Returns access properties that open a file without HDF5's own lock: the
// program holds its lock on the file, which HDF5's would wait for.
hid_t unlockedAccess() noexcept;

}  // namespace listing2od::omx
