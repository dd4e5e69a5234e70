#include "convert/matrix/omx_writer.h"

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <string>

#include "convert/last_error.h"

namespace listing2od {
namespace {

// The rows as HDF5's filters store them: the shuffle filter puts the first
// byte of every cell first, then every second byte, ...; the deflate filter
// then compresses that with zlib's compress2, as here.
class RowCodec final : public RowEncoder {
public:
  explicit RowCodec(int level) noexcept : level_(level) {}

  bool encode(const double* cells, std::size_t count, std::string& scratch, std::string& out) const noexcept override {
    const std::size_t size = count * sizeof(double);
    const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
    try {
      if (level_ == 0) {
        out.append(reinterpret_cast<const char*>(bytes), size);
        return true;
      }
      scratch.resize(size);
      auto* shuffled = reinterpret_cast<unsigned char*>(scratch.data());
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < sizeof(double); ++b) shuffled[b * count + i] = bytes[i * sizeof(double) + b];
      }
      const uLong bound = compressBound(static_cast<uLong>(size));
      const std::size_t at = out.size();
      out.resize(at + bound);
      uLongf length = bound;
      if (compress2(reinterpret_cast<Bytef*>(out.data() + at), &length, shuffled, static_cast<uLong>(size), level_) != Z_OK) {
        out.resize(at);
        return false;
      }
      out.resize(at + length);
      return true;
    } catch (...) {
      return false;  // no memory for the row's bytes
    }
  }

private:
  int level_;
};

// Creation properties that record no times, so that a file is the same
// bytes whenever it is written.
hid_t timelessProperties(hid_t kind) noexcept {
  const hid_t properties = H5Pcreate(kind);
  if (properties >= 0) H5Pset_obj_track_times(properties, false);
  return properties;
}

// Returns the file that writing `path` replaces: `path`, or the end of the
// chain of symbolic links from it (which may not exist yet), so that the
// links stay links. A relative link leads from the link's folder.
std::filesystem::path replacedFile(std::filesystem::path path, std::error_code& error) noexcept {
  try {
    // As many links as Linux follows before it gives up with ELOOP.
    for (int link = 0; link < 40; ++link) {
      std::error_code missing;
      if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, missing))) return path;
      const std::filesystem::path next = std::filesystem::read_symlink(path, error);
      if (error) return path;
      path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  } catch (...) {
    error = std::make_error_code(std::errc::not_enough_memory);
  }
  return path;
}

// Returns a name for the temporary file beside `target` that says whose it
// is, should a run killed outright leave it: .NAME.listing2od-XXXXXX, with
// NAME cut at a UTF-8 character so that the whole fits in the 255 bytes that
// file systems allow a name.
std::filesystem::path temporaryName(const std::filesystem::path& target, std::random_device& random) {
  constexpr std::size_t kMaxName = 255;
  constexpr char kOwner[] = ".listing2od-";
  constexpr std::size_t kRandom = 6;
  std::u8string name = target.filename().u8string();
  std::size_t cut = std::min(name.size(), kMaxName - 1 - (sizeof kOwner - 1) - kRandom);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  constexpr char kAlphanumerics[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphanumerics - 2);
  name = u8"." + name + reinterpret_cast<const char8_t*>(kOwner);
  for (std::size_t i = 0; i < kRandom; ++i) name += static_cast<char8_t>(kAlphanumerics[pick(random)]);
  return target.parent_path() / name;
}

}  // namespace

struct OmxWriter::File {
  explicit File(int level) : codec(level) {}

  RowCodec codec;
  std::filesystem::path path;
  std::filesystem::path temporary;
  hid_t file = -1;
  hid_t matrix = -1;
  hsize_t zones = 0;
  std::error_code error;
  bool committed = false;

  // Notes the first failure, with the reason HDF5 leaves in errno; returns
  // false when there was one.
  bool check(std::int64_t result) noexcept {  // an herr_t or an hid_t
    if (result < 0 && !error) error = lastSystemError();
    return result >= 0;
  }

  void close() noexcept {
    if (matrix >= 0) check(H5Dclose(matrix));
    if (file >= 0) check(H5Fclose(file));
    matrix = -1;
    file = -1;
  }
};

bool OmxWriter::available() noexcept { return true; }

std::array<unsigned, 3> OmxWriter::libraryVersion() noexcept {
  std::array<unsigned, 3> version{};
  H5dont_atexit();  // as in create(): this may be HDF5's first call in the process
  H5get_libversion(&version[0], &version[1], &version[2]);
  return version;
}

OmxWriter::OmxWriter() = default;

OmxWriter::~OmxWriter() {
  if (!file_ || file_->committed) return;
  file_->close();
  removeTemporary();
}

void OmxWriter::removeTemporary() noexcept {
  if (file_->temporary.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(file_->temporary, ignored);
  file_->temporary.clear();
  if (observer_ != nullptr) observer_->settled();
}

const RowEncoder& OmxWriter::encoder() const noexcept { return file_->codec; }

std::error_code OmxWriter::create(const std::filesystem::path& path, const ZoneIndex& zones, const std::string& name,
                                  int level) noexcept {
  try {
    file_ = std::make_unique<File>(level);
  } catch (...) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  File& f = *file_;
  f.path = replacedFile(path, f.error);
  if (f.error) return f.error;
  f.zones = zones.size();
  // A file whose H5Fclose failed (a full disk) stays among HDF5's open files,
  // half torn down, and the handler that HDF5 registers with atexit would
  // close it again and crash. The writer closes every id itself, and removes
  // a file whose close failed, so that handler has nothing to do: the end of
  // the process closes the descriptor. Effective only before HDF5's first
  // call in the process, which this is; later calls fail harmlessly.
  H5dont_atexit();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are told by their results, not printed

  // A name of its own beside the file, taken only if no file has it. It is
  // the writer's from before the file exists: H5Fcreate may fail after
  // creating it (a full disk), and a signal may come in between.
  std::random_device random;
  const hid_t fileProperties = timelessProperties(H5P_FILE_CREATE);
  for (int attempt = 0; attempt < 100 && f.file < 0; ++attempt) {
    std::filesystem::path candidate;
    // HDF5 takes names in UTF-8 everywhere: on Windows it turns them into
    // UTF-16 itself, so names outside the ANSI code page work.
    std::u8string utf8Name;
    try {
      candidate = temporaryName(f.path, random);
      utf8Name = candidate.u8string();
    } catch (...) {
      f.error = std::make_error_code(std::errc::not_enough_memory);
      break;
    }
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored))) continue;
    if (observer_ != nullptr) observer_->creating(candidate);
    errno = 0;
    f.file = H5Fcreate(reinterpret_cast<const char*>(utf8Name.c_str()), H5F_ACC_EXCL, fileProperties, H5P_DEFAULT);
    if (f.file >= 0) {
      f.temporary = candidate;
      // The file's descriptor, of HDF5's POSIX driver, the default.
      void* handle = nullptr;
      const int descriptor = H5Fget_vfd_handle(f.file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr
                                 ? *static_cast<const int*>(handle)
                                 : -1;
      if (observer_ != nullptr) observer_->created(candidate, f.path, descriptor);
      break;
    }
    f.error = lastSystemError();
    // Another's file, which came between the look and the create, stays.
    if (f.error != std::errc::file_exists) std::filesystem::remove(candidate, ignored);
    if (observer_ != nullptr) observer_->settled();
    if (f.error != std::errc::file_exists) break;
    f.error.clear();
  }
  H5Pclose(fileProperties);
  if (f.file < 0) return f.error ? f.error : std::make_error_code(std::errc::file_exists);

  errno = 0;
  const hid_t groupProperties = timelessProperties(H5P_GROUP_CREATE);
  const hid_t data = H5Gcreate2(f.file, "data", H5P_DEFAULT, groupProperties, H5P_DEFAULT);
  const hid_t lookup = H5Gcreate2(f.file, "lookup", H5P_DEFAULT, groupProperties, H5P_DEFAULT);
  f.check(data);
  f.check(lookup);
  H5Pclose(groupProperties);

  // OMX_VERSION is a fixed-length string: readers reject a variable-length one.
  const hid_t version = H5Tcopy(H5T_C_S1);
  H5Tset_size(version, 3);
  H5Tset_strpad(version, H5T_STR_NULLPAD);
  const hid_t scalar = H5Screate(H5S_SCALAR);
  const hid_t versionAttribute = H5Acreate2(f.file, "OMX_VERSION", version, scalar, H5P_DEFAULT, H5P_DEFAULT);
  if (f.check(versionAttribute)) f.check(H5Awrite(versionAttribute, version, "0.2"));
  H5Aclose(versionAttribute);
  H5Sclose(scalar);
  H5Tclose(version);

  const std::array<std::int32_t, 2> shape{static_cast<std::int32_t>(f.zones), static_cast<std::int32_t>(f.zones)};
  const hsize_t pair = 2;
  const hid_t pairSpace = H5Screate_simple(1, &pair, nullptr);
  const hid_t shapeAttribute = H5Acreate2(f.file, "SHAPE", H5T_STD_I32LE, pairSpace, H5P_DEFAULT, H5P_DEFAULT);
  if (f.check(shapeAttribute)) f.check(H5Awrite(shapeAttribute, H5T_NATIVE_INT32, shape.data()));
  H5Aclose(shapeAttribute);
  H5Sclose(pairSpace);

  // One chunk a row. A matrix without zones has no room for a chunk within
  // its size, so it may grow: readers see the same empty matrix.
  const std::array<hsize_t, 2> dims{f.zones, f.zones};
  const std::array<hsize_t, 2> maxDims{f.zones != 0 ? f.zones : H5S_UNLIMITED, f.zones != 0 ? f.zones : H5S_UNLIMITED};
  const std::array<hsize_t, 2> chunk{1, std::max<hsize_t>(f.zones, 1)};
  const hid_t matrixSpace = H5Screate_simple(2, dims.data(), maxDims.data());
  const hid_t matrixProperties = timelessProperties(H5P_DATASET_CREATE);
  const double zero = 0;
  f.check(H5Pset_chunk(matrixProperties, 2, chunk.data()));
  f.check(H5Pset_fill_value(matrixProperties, H5T_NATIVE_DOUBLE, &zero));
  if (level != 0) {
    f.check(H5Pset_shuffle(matrixProperties));
    f.check(H5Pset_deflate(matrixProperties, static_cast<unsigned>(level)));
  }
  if (data >= 0) {
    f.matrix = H5Dcreate2(data, name.c_str(), H5T_NATIVE_DOUBLE, matrixSpace, H5P_DEFAULT, matrixProperties, H5P_DEFAULT);
    f.check(f.matrix);
  }
  H5Pclose(matrixProperties);
  H5Sclose(matrixSpace);

  const hid_t zoneSpace = H5Screate_simple(1, &f.zones, nullptr);
  const hid_t zoneProperties = timelessProperties(H5P_DATASET_CREATE);
  if (lookup >= 0) {
    const hid_t zoneNumbers = H5Dcreate2(lookup, "zone_number", H5T_STD_I32LE, zoneSpace, H5P_DEFAULT, zoneProperties, H5P_DEFAULT);
    if (f.check(zoneNumbers) && f.zones != 0) {
      f.check(H5Dwrite(zoneNumbers, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, zones.zones().data()));
    }
    if (zoneNumbers >= 0) f.check(H5Dclose(zoneNumbers));
  }
  H5Pclose(zoneProperties);
  H5Sclose(zoneSpace);
  if (data >= 0) f.check(H5Gclose(data));
  if (lookup >= 0) f.check(H5Gclose(lookup));
  return f.error;
}

bool OmxWriter::writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept {
  File& f = *file_;
  if (f.error || f.matrix < 0) return false;
  const std::array<hsize_t, 2> offset{static_cast<hsize_t>(row), 0};
  errno = 0;
  if (!f.check(H5Dwrite_chunk(f.matrix, H5P_DEFAULT, 0, offset.data(), size, bytes))) return false;
  if (progress_ != nullptr) progress_->rowsWritten.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::error_code OmxWriter::commit() noexcept {
  File& f = *file_;
  errno = 0;
  f.close();
  if (!f.error) {
    // Renamed over the file it replaces, at once: there is no moment without
    // a file of that name, and a rename that fails leaves the old one. The
    // observer renames it as its system allows; without one, the standard
    // library does.
    if (observer_ != nullptr) f.error = observer_->replace(f.temporary, f.path);
    else std::filesystem::rename(f.temporary, f.path, f.error);
    f.committed = !f.error;
  }
  if (f.committed) {
    f.temporary.clear();
    if (observer_ != nullptr) observer_->settled();
  } else {
    removeTemporary();
  }
  return f.error;
}

}  // namespace listing2od
