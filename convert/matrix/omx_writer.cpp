#include "convert/matrix/omx_writer.h"

#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "convert/last_error.h"
#include "convert/matrix/omx_copy.h"
#include "convert/matrix/omx_hdf5.h"
#include "convert/matrix/omx_row_codec.h"
#include "convert/matrix/omx_write_gathering.h"
#include "convert/utf8.h"

namespace listing2od {

using omx::copyAttributes;
using omx::copyLinks;
using omx::descriptorOf;
using omx::gatheringAccess;
using omx::GroupCopy;
using omx::hdf5Name;
using omx::Id;
using omx::quietHdf5;
using omx::RowCodec;
using omx::SharedObject;
using omx::timelessProperties;
using omx::unlockedAccess;
using omx::writeFilterAttributes;

struct OmxWriter::File {
  explicit File(Storage storage) : codec(storage.level, storage.singlePrecision), gathersWrites(storage.gathersWrites) {}

  RowCodec codec;
  bool gathersWrites;
  std::filesystem::path path;
  std::filesystem::path temporary;
  hid_t file = -1;
  std::vector<hid_t> matrices;  // in the order of their names
  hid_t matrix = -1;            // the one rows go to
  hsize_t zones = 0;
  std::error_code error;
  std::string userBlock;  // of the old file, which a replacement keeps
  std::vector<std::string> replaced;
  bool committed = false;

  // Notes the first failure, with the reason HDF5 leaves in errno; returns
  // false when there was one.
  bool check(std::int64_t result) noexcept {  // an herr_t or an hid_t
    if (result < 0 && !error) error = lastSystemError();
    return result >= 0;
  }

  void close() noexcept {
    for (const hid_t dataset : matrices) check(H5Dclose(dataset));
    if (file >= 0) check(H5Fclose(file));
    matrices.clear();
    matrix = -1;
    file = -1;
  }

  // Creates the temporary file with `properties`, or as a copy of the
  // file at `path`; false on failure.
  bool createTemporary(hid_t properties, TemporaryFileHost* host) noexcept;
  bool copyToTemporary(TemporaryFileHost* host) noexcept;
  // Takes a place for the temporary file from the host, or a name beside the
  // one it replaces, and has `make` create a file there (an HDF5 file id, -1
  // with `error` set on failure, file_exists when another took the name first).
  template <class Make>
  bool createTemporaryBy(TemporaryFileHost* host, const Make& make) noexcept;
  // Writes the root's attributes, the groups and the zone lookup of a new
  // file; returns /data.
  hid_t writeFrame(const ZoneIndex& zoneIndex, int level) noexcept;
  // Copies all of the old file but the matrices `names` into the new one; returns /data.
  hid_t copyWithout(hid_t old, const std::vector<std::string>& names) noexcept;
  // Creates the matrices `names` in /data; false when one cannot be.
  bool createMatrices(hid_t data, const std::vector<std::string>& names, Storage storage) noexcept;
};

bool OmxWriter::available() noexcept { return true; }

std::string OmxWriter::compressorVersion() { return RowCodec::compressorVersion(); }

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
  if (host_ != nullptr) host_->settled();
  else std::filesystem::remove(file_->temporary, ignored);
  file_->temporary.clear();
}

const RowEncoder& OmxWriter::encoder() const noexcept { return file_->codec; }

const std::vector<std::string>& OmxWriter::replaced() const noexcept {
  static const std::vector<std::string> kNone;
  return file_ ? file_->replaced : kNone;
}

std::error_code OmxWriter::create(const std::filesystem::path& path, const ZoneIndex& zones,
                                  const std::vector<std::string>& names, Storage storage) noexcept {
  return open(path, zones, names, storage, false);
}

std::error_code OmxWriter::add(const std::filesystem::path& path, const ZoneIndex& zones,
                               const std::vector<std::string>& names, Storage storage) noexcept {
  return open(path, zones, names, storage, true);
}

void OmxWriter::select(std::size_t matrix) noexcept {
  if (file_ && matrix < file_->matrices.size()) file_->matrix = file_->matrices[matrix];
}

bool OmxWriter::setAttribute(std::size_t matrix, std::string_view key, std::string_view value) noexcept {
  if (!file_ || matrix >= file_->matrices.size()) return false;
  File& f = *file_;
  const hid_t dataset = f.matrices[matrix];
  std::string name;
  try {
    name = key;
  } catch (...) {
    f.error = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  errno = 0;
  if (H5Aexists(dataset, name.c_str()) > 0 && !f.check(H5Adelete(dataset, name.c_str()))) return false;
  // A fixed-length string, which every reader of OMX files reads; one of no
  // characters is a single NUL, as HDF5 has no string type of size 0.
  const Id type(H5Tcopy(H5T_C_S1));
  H5Tset_size(type.get(), std::max<std::size_t>(value.size(), 1));
  H5Tset_strpad(type.get(), H5T_STR_NULLPAD);
  H5Tset_cset(type.get(), isUtf8(value) ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
  const Id scalar(H5Screate(H5S_SCALAR));
  const Id attribute(H5Acreate2(dataset, name.c_str(), type.get(), scalar.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (!f.check(attribute.get())) return false;
  const char nul = '\0';
  return f.check(H5Awrite(attribute.get(), type.get(), value.empty() ? &nul : value.data()));
}

std::error_code OmxWriter::open(const std::filesystem::path& path, const ZoneIndex& zones,
                                const std::vector<std::string>& names, Storage storage, bool adds) noexcept {
  try {
    file_ = std::make_unique<File>(storage);
    file_->matrices.reserve(names.size());
  } catch (...) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  File& f = *file_;
  f.path = replacedFile(path, f.error);
  if (f.error) return f.error;
  f.zones = zones.size();
  quietHdf5();
  errno = 0;
  const Id access(unlockedAccess());
  Id old(adds ? H5Fopen(hdf5Name(f.path).c_str(), H5F_ACC_RDONLY, access.get()) : -1);
  if (adds && !f.check(old.get())) return f.error;
  bool replaces = false;
  if (adds && H5Lexists(old.get(), "data", H5P_DEFAULT) > 0) {
    replaces = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return H5Lexists(old.get(), ("data/" + name).c_str(), H5P_DEFAULT) > 0;
    });
  }
  if (adds && !replaces) {
    // Matrices added beside the others: a copy of the old file's bytes takes them.
    old.close();
    if (!f.copyToTemporary(host_)) return f.error ? f.error : std::make_error_code(std::errc::file_exists);
    errno = 0;
    const Id data(H5Gopen2(f.file, "data", H5P_DEFAULT));
    if (f.check(data.get())) f.createMatrices(data.get(), names, storage);
    return f.error;
  }
  // A new file, or one that holds all of the old one but the matrix
  // replaced: HDF5 would keep the space of a matrix deleted. It takes the old
  // one's creation properties (its superblock's sizes and versions, a user
  // block) with its objects.
  const Id fileProperties(adds ? H5Fget_create_plist(old.get()) : timelessProperties(H5P_FILE_CREATE));
  // HDF5 leaves the user block of the new file empty: the old one's bytes go there.
  hsize_t userBlock = 0;
  if (adds && H5Pget_userblock(fileProperties.get(), &userBlock) >= 0 && userBlock != 0) {
    try {
      f.userBlock.resize(userBlock);
      std::ifstream in(f.path, std::ios::binary);
      if (!in.read(f.userBlock.data(), static_cast<std::streamsize>(userBlock))) return std::make_error_code(std::errc::io_error);
    } catch (...) {
      return std::make_error_code(std::errc::not_enough_memory);
    }
  }
  if (!f.createTemporary(fileProperties.get(), host_)) return f.error ? f.error : std::make_error_code(std::errc::file_exists);
  errno = 0;
  const Id data(adds ? f.copyWithout(old.get(), names) : f.writeFrame(zones, storage.level));
  if (!f.check(data.get()) || !f.createMatrices(data.get(), names, storage)) return f.error;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::find(f.replaced.begin(), f.replaced.end(), names[i]) == f.replaced.end()) continue;
    // The cells are new; what describes them (units, a mode) stays.
    const Id replacedMatrix(H5Oopen(old.get(), ("data/" + names[i]).c_str(), H5P_DEFAULT));
    f.check(replacedMatrix.valid() && copyAttributes(replacedMatrix.get(), f.matrices[i]) ? 0 : -1);
  }
  return f.error;
}

template <class Make>
bool OmxWriter::File::createTemporaryBy(TemporaryFileHost* host, const Make& make) noexcept {
  if (host != nullptr) {
    // The host's place is the writer's from before the file exists: the
    // making may fail after creating it (a full disk), and a signal may come
    // in between.
    error = host->reserve(path, temporary);
    if (error) return false;
    file = make(temporary);
    if (file >= 0) error = host->created(path, descriptorOf(file));
    return file >= 0 && !error;
  }
  // A name of its own beside the file, taken only if no file has it.
  std::random_device random;
  constexpr char kAlphanumerics[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphanumerics - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate;
    try {
      std::string ending;
      for (int i = 0; i < 6; ++i) ending += kAlphanumerics[pick(random)];
      candidate = temporaryNameBeside(path, ending);
    } catch (...) {
      error = std::make_error_code(std::errc::not_enough_memory);
      return false;
    }
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored))) continue;
    file = make(candidate);
    if (file >= 0) {
      temporary = candidate;
      return true;
    }
    // Another's file, which came between the look and the create, stays.
    if (error != std::errc::file_exists) std::filesystem::remove(candidate, ignored);
    if (error != std::errc::file_exists) return false;
    error.clear();
  }
  return false;
}

bool OmxWriter::File::createTemporary(hid_t properties, TemporaryFileHost* host) noexcept {
  return createTemporaryBy(host, [&](const std::filesystem::path& candidate) {
    errno = 0;
    const Id gathering(gathersWrites ? gatheringAccess() : -1);
    const hid_t created = H5Fcreate(hdf5Name(candidate).c_str(), H5F_ACC_EXCL, properties,
                                    gathering.valid() ? gathering.get() : H5P_DEFAULT);
    if (created < 0) error = lastSystemError();
    return created;
  });
}

bool OmxWriter::File::copyToTemporary(TemporaryFileHost* host) noexcept {
  return createTemporaryBy(host, [&](const std::filesystem::path& candidate) -> hid_t {
    // The system copies the bytes, faster than HDF5 copies objects.
    if (host != nullptr) error = host->copy(path);
    else std::filesystem::copy_file(path, candidate, std::filesystem::copy_options::none, error);
    if (error) return -1;
    errno = 0;
    const Id gathering(gathersWrites ? gatheringAccess() : -1);
    const hid_t opened =
        H5Fopen(hdf5Name(candidate).c_str(), H5F_ACC_RDWR, gathering.valid() ? gathering.get() : H5P_DEFAULT);
    if (opened < 0) error = lastSystemError();
    return opened;
  });
}

hid_t OmxWriter::File::writeFrame(const ZoneIndex& zoneIndex, int level) noexcept {
  const Id groupProperties(timelessProperties(H5P_GROUP_CREATE));
  const hid_t data = H5Gcreate2(file, "data", H5P_DEFAULT, groupProperties.get(), H5P_DEFAULT);
  const Id lookup(H5Gcreate2(file, "lookup", H5P_DEFAULT, groupProperties.get(), H5P_DEFAULT));
  check(lookup.get());
  const Id root(H5Gopen2(file, "/", H5P_DEFAULT));
  check(writeFilterAttributes(root.get(), level, true) ? 0 : -1);
  if (data >= 0) check(writeFilterAttributes(data, level, false) ? 0 : -1);
  if (lookup.valid()) check(writeFilterAttributes(lookup.get(), level, false) ? 0 : -1);

  // OMX_VERSION is a fixed-length string: readers reject a variable-length one.
  const Id version(H5Tcopy(H5T_C_S1));
  H5Tset_size(version.get(), 3);
  H5Tset_strpad(version.get(), H5T_STR_NULLPAD);
  const Id scalar(H5Screate(H5S_SCALAR));
  const Id versionAttribute(H5Acreate2(file, "OMX_VERSION", version.get(), scalar.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (check(versionAttribute.get())) check(H5Awrite(versionAttribute.get(), version.get(), "0.2"));

  const std::array<std::int32_t, 2> shape{static_cast<std::int32_t>(zones), static_cast<std::int32_t>(zones)};
  const hsize_t pair = 2;
  const Id pairSpace(H5Screate_simple(1, &pair, nullptr));
  const Id shapeAttribute(H5Acreate2(file, "SHAPE", H5T_STD_I32LE, pairSpace.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (check(shapeAttribute.get())) check(H5Awrite(shapeAttribute.get(), H5T_NATIVE_INT32, shape.data()));

  const Id zoneSpace(H5Screate_simple(1, &zones, nullptr));
  const Id zoneProperties(timelessProperties(H5P_DATASET_CREATE));
  if (lookup.valid()) {
    const Id zoneNumbers(H5Dcreate2(lookup.get(), "zone_number", H5T_STD_I32LE, zoneSpace.get(), H5P_DEFAULT,
                                    zoneProperties.get(), H5P_DEFAULT));
    if (check(zoneNumbers.get()) && zones != 0) {
      check(H5Dwrite(zoneNumbers.get(), H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, zoneIndex.zones().data()));
    }
  }
  return data;
}

hid_t OmxWriter::File::copyWithout(hid_t old, const std::vector<std::string>& names) noexcept {
  const Id oldRoot(H5Gopen2(old, "/", H5P_DEFAULT));
  const Id root(H5Gopen2(file, "/", H5P_DEFAULT));
  if (!check(oldRoot.get()) || !check(root.get()) || !check(copyAttributes(oldRoot.get(), root.get()) ? 0 : -1)) return -1;
  // /data goes last, so that the matrix added stands after all that is copied.
  std::vector<SharedObject> shared;
  const std::vector<std::string> dataGroup{"data"};
  GroupCopy rootCopy{root.get(), &dataGroup, &shared, {}};
  if (!check(copyLinks(oldRoot.get(), rootCopy) ? 0 : -1)) return -1;
  const Id oldData(H5Gopen2(old, "data", H5P_DEFAULT));
  const Id dataProperties(oldData.valid() ? H5Gget_create_plist(oldData.get()) : -1);
  if (!check(dataProperties.get())) return -1;
  const hid_t data = H5Gcreate2(file, "data", H5P_DEFAULT, dataProperties.get(), H5P_DEFAULT);
  if (!check(data)) return -1;
  GroupCopy dataCopy{data, &names, &shared, {}};
  if (!check(copyAttributes(oldData.get(), data) ? 0 : -1) || !check(copyLinks(oldData.get(), dataCopy) ? 0 : -1)) {
    H5Gclose(data);
    return -1;
  }
  replaced = std::move(dataCopy.leftOutFound);
  return data;
}

bool OmxWriter::File::createMatrices(hid_t data, const std::vector<std::string>& names, Storage storage) noexcept {
  // One chunk a row. A matrix without zones has no room for a chunk within
  // its size, so it may grow: readers see the same empty matrix.
  const std::array<hsize_t, 2> dims{zones, zones};
  const std::array<hsize_t, 2> maxDims{zones != 0 ? zones : H5S_UNLIMITED, zones != 0 ? zones : H5S_UNLIMITED};
  const std::array<hsize_t, 2> chunk{1, std::max<hsize_t>(zones, 1)};
  const Id matrixSpace(H5Screate_simple(2, dims.data(), maxDims.data()));
  const Id matrixProperties(timelessProperties(H5P_DATASET_CREATE));
  const double zero = 0;
  check(H5Pset_chunk(matrixProperties.get(), 2, chunk.data()));
  check(H5Pset_fill_value(matrixProperties.get(), H5T_NATIVE_DOUBLE, &zero));
  if (storage.level != 0) {
    check(H5Pset_shuffle(matrixProperties.get()));
    check(H5Pset_deflate(matrixProperties.get(), static_cast<unsigned>(storage.level)));
  }
  const hid_t type = storage.singlePrecision ? H5T_IEEE_F32LE : H5T_IEEE_F64LE;
  for (const std::string& name : names) {
    const hid_t dataset =
        H5Dcreate2(data, name.c_str(), type, matrixSpace.get(), H5P_DEFAULT, matrixProperties.get(), H5P_DEFAULT);
    if (!check(dataset)) return false;
    matrices.push_back(dataset);  // reserved for every name
  }
  if (!matrices.empty()) matrix = matrices.front();
  return !error;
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
  if (!f.error && !f.userBlock.empty()) {
    if (host_ != nullptr) {
      f.error = host_->overwriteStart(f.userBlock);
    } else {
      std::fstream out(f.temporary, std::ios::binary | std::ios::in | std::ios::out);
      if (!out.write(f.userBlock.data(), static_cast<std::streamsize>(f.userBlock.size())).flush()) {
        f.error = std::make_error_code(std::errc::io_error);
      }
    }
  }
  if (!f.error) {
    // Renamed over the file it replaces, at once: there is no moment without
    // a file of that name, and a rename that fails leaves the old one. The
    // host renames it as its system allows; without one, the standard
    // library does.
    if (host_ != nullptr) f.error = host_->replace(f.path);
    else std::filesystem::rename(f.temporary, f.path, f.error);
    f.committed = !f.error;
  }
  if (f.committed) {
    f.temporary.clear();
    if (host_ != nullptr) host_->settled();
  } else {
    removeTemporary();
  }
  return f.error;
}

}  // namespace listing2od
