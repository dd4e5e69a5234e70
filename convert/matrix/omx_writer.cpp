#include "convert/matrix/omx_writer.h"

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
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
  RowCodec(int level, bool singlePrecision) noexcept : RowEncoder(singlePrecision), level_(level), single_(singlePrecision) {}

  bool encode(const double* cells, std::size_t count, std::string& scratch, std::string& out) const noexcept override {
    const std::size_t width = single_ ? sizeof(float) : sizeof(double);
    const std::size_t size = count * width;
    try {
      const auto* bytes = reinterpret_cast<const unsigned char*>(cells);
      if (single_) {
        // The floats first, then (where compressed) their shuffled bytes.
        scratch.resize(2 * size);
        for (std::size_t i = 0; i < count; ++i) {
          const auto cell = static_cast<float>(cells[i]);
          std::memcpy(scratch.data() + i * width, &cell, width);
        }
        bytes = reinterpret_cast<const unsigned char*>(scratch.data());
      }
      if (level_ == 0) {
        out.append(reinterpret_cast<const char*>(bytes), size);
        return true;
      }
      if (!single_) scratch.resize(size);
      auto* shuffled = reinterpret_cast<unsigned char*>(scratch.data() + (single_ ? size : 0));
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < width; ++b) shuffled[b * count + i] = bytes[i * width + b];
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
  bool single_;
};

// Creation properties that record no times, so that a file is the same
// bytes whenever it is written.
hid_t timelessProperties(hid_t kind) noexcept {
  const hid_t properties = H5Pcreate(kind);
  if (properties >= 0) H5Pset_obj_track_times(properties, false);
  return properties;
}

// Turns HDF5's messages off, and its handler at exit: the writer closes
// every id itself. A file whose H5Fclose failed (a full disk) stays among
// HDF5's open files, half torn down, and the handler that HDF5 registers with
// atexit would close it again and crash; the writer removes such a file, and
// the end of the process closes the descriptor. Effective only before HDF5's
// first call in the process; later calls fail harmlessly.
void quietHdf5() noexcept {
  H5dont_atexit();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are told by their results, not printed
}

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
H5I_type_t objectKind(hid_t location, const char* name) noexcept {
  if (H5Lexists(location, name, H5P_DEFAULT) <= 0) return H5I_BADID;
  const Id object(H5Oopen(location, name, H5P_DEFAULT));
  return object.valid() ? H5Iget_type(object.get()) : H5I_BADID;
}

// Returns a path as HDF5 takes names everywhere, in UTF-8: on Windows it
// turns them into UTF-16 itself, so that names outside the ANSI code page work.
std::string hdf5Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

// Returns the descriptor of an open file of HDF5's POSIX driver, the
// default; -1 when there is none.
int descriptorOf(hid_t file) noexcept {
  void* handle = nullptr;
  return H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr ? *static_cast<const int*>(handle) : -1;
}

// Returns whether `location` has an attribute `name`; false on failure.
bool hasAttribute(hid_t location, const char* name) noexcept { return H5Aexists(location, name) > 0; }

// Reads the whole numbers of an integer attribute or dataset: false when it
// is not one, or does not hold `count` (any number of them when 0).
bool readIntegers(hid_t object, bool isAttribute, std::vector<std::int64_t>& values, std::size_t count = 0) {
  const Id type(isAttribute ? H5Aget_type(object) : H5Dget_type(object));
  const Id space(isAttribute ? H5Aget_space(object) : H5Dget_space(object));
  if (!type.valid() || !space.valid() || H5Tget_class(type.get()) != H5T_INTEGER) return false;
  const int rank = H5Sget_simple_extent_ndims(space.get());
  const hssize_t points = H5Sget_simple_extent_npoints(space.get());
  if (rank > 1 || points < 0 || (count != 0 && static_cast<std::size_t>(points) != count)) return false;
  values.resize(static_cast<std::size_t>(points));
  if (values.empty()) return true;
  return (isAttribute ? H5Aread(object, H5T_NATIVE_INT64, values.data())
                      : H5Dread(object, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data())) >= 0;
}

// Collects the names of a group's links: to a dataset among the matrices,
// others among the others.
herr_t collectDataset(hid_t group, const char* name, const H5L_info_t* info, void* contents) noexcept {
  auto& held = *static_cast<OmxContents*>(contents);
  const bool matrix = info->type == H5L_TYPE_HARD && objectKind(group, name) == H5I_DATASET;
  try {
    (matrix ? held.matrices : held.others).emplace_back(name);
  } catch (...) {
    return -1;
  }
  return 0;
}

// Returns access properties that open a file without HDF5's own lock: the
// program holds its lock on the file, which HDF5's would wait for.
hid_t unlockedAccess() noexcept {
  const hid_t properties = H5Pcreate(H5P_FILE_ACCESS);
#if (H5_VERSION_GE(1, 10, 7) && !H5_VERSION_GE(1, 12, 0)) || H5_VERSION_GE(1, 12, 1)
  if (properties >= 0) H5Pset_file_locking(properties, false, true);
#endif
  return properties;
}

// Reads SHAPE and the zone lookup of an open OMX file into `contents`.
void readZones(hid_t file, OmxContents& contents) {
  using Problem = OmxContents::Problem;
  std::vector<std::int64_t> shape;
  const Id shapeAttribute(H5Aopen(file, "SHAPE", H5P_DEFAULT));
  if (!readIntegers(shapeAttribute.get(), true, shape, 2) || shape[0] < 0 || shape[1] < 0) {
    contents.problem = Problem::shapeNotAPair;
    return;
  }
  contents.rows = shape[0];
  contents.columns = shape[1];
  if (shape[0] != shape[1]) {
    contents.problem = Problem::notSquare;
    return;
  }
  if (static_cast<std::uint64_t>(shape[0]) > ZoneIndex::kMaxZones) {
    contents.problem = Problem::tooManyZones;
    return;
  }
  const auto zones = static_cast<std::size_t>(shape[0]);
  const bool hasLookup = objectKind(file, "lookup") == H5I_GROUP && objectKind(file, "lookup/zone_number") != H5I_BADID;
  if (!hasLookup) {
    contents.zones.resize(zones);
    for (std::size_t i = 0; i < zones; ++i) contents.zones[i] = static_cast<std::int32_t>(i + 1);
    return;
  }
  const Id lookup(H5Dopen2(file, "lookup/zone_number", H5P_DEFAULT));
  std::vector<std::int64_t> numbers;
  if (!lookup.valid() || !readIntegers(lookup.get(), false, numbers)) {
    contents.problem = Problem::lookupNotZones;
    return;
  }
  contents.lookupSize = static_cast<std::int64_t>(numbers.size());
  if (numbers.size() != zones) {
    contents.problem = Problem::lookupSize;
    return;
  }
  for (const std::int64_t number : numbers) {
    if (number < INT32_MIN || number > INT32_MAX) {
      contents.problem = Problem::lookupNotZones;
      return;
    }
  }
  contents.zones.assign(numbers.begin(), numbers.end());
  std::vector<std::int32_t> ascending = contents.zones;
  std::sort(ascending.begin(), ascending.end());
  const auto repeated = std::adjacent_find(ascending.begin(), ascending.end());
  if (repeated != ascending.end()) {
    contents.problem = Problem::lookupRepeats;
    contents.repeatedZone = *repeated;
    contents.zones.clear();
  }
}

// Copies the attributes of one object onto another as they are stored:
// their types, shapes and bytes.
herr_t copyAttribute(hid_t from, const char* name, const H5A_info_t*, void* to) noexcept {
  const Id attribute(H5Aopen(from, name, H5P_DEFAULT));
  const Id stored(H5Aget_type(attribute.get()));
  // A transient copy: a type committed in the old file cannot type an attribute of the new one.
  const Id type(H5Tcopy(stored.get()));
  const Id space(H5Aget_space(attribute.get()));
  const Id properties(H5Aget_create_plist(attribute.get()));
  if (!type.valid() || !space.valid() || !properties.valid()) return -1;
  const hssize_t points = H5Sget_select_npoints(space.get());
  if (points < 0) return -1;
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(std::max<std::size_t>(static_cast<std::size_t>(points) * H5Tget_size(type.get()), 1));
  } catch (...) {
    return -1;
  }
  if (points > 0 && H5Aread(attribute.get(), type.get(), bytes.data()) < 0) return -1;
  const Id copy(H5Acreate2(*static_cast<hid_t*>(to), name, type.get(), space.get(), properties.get(), H5P_DEFAULT));
  const bool written = copy.valid() && (points == 0 || H5Awrite(copy.get(), type.get(), bytes.data()) >= 0);
  // Variable-length values were read into memory of HDF5's.
  if (points > 0 && (H5Tdetect_class(type.get(), H5T_VLEN) > 0 || H5Tis_variable_str(type.get()) > 0)) {
    H5Dvlen_reclaim(type.get(), space.get(), H5P_DEFAULT, bytes.data());
  }
  return written ? 0 : -1;
}

bool copyAttributes(hid_t from, hid_t to) noexcept {
  return H5Aiterate2(from, H5_INDEX_NAME, H5_ITER_INC, nullptr, copyAttribute, &to) >= 0;
}

// An object of the old file that more than one hard link leads to, and the
// first link of its copy, so that its other names lead to that copy too.
struct SharedObject {
  std::array<unsigned char, 16> key{};  // its place in the old file
  hid_t group = -1;
  std::string name;
};

// What the copy of an old file's group needs: where to, the link left out,
// and the shared objects copied so far.
struct GroupCopy {
  hid_t to = -1;
  const char* leftOut = nullptr;
  std::vector<SharedObject>* shared = nullptr;
  bool leftOutFound = false;
};

// Returns true, with the object's place in `key`, when more than one hard
// link leads to the object that `name` links to.
bool sharedObject(hid_t group, const char* name, std::array<unsigned char, 16>& key) noexcept {
#if H5_VERSION_GE(1, 12, 0)
  H5O_info2_t info{};
  if (H5Oget_info_by_name3(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return false;
  static_assert(sizeof info.token <= sizeof key);
  std::memcpy(key.data(), &info.token, sizeof info.token);
#else
  H5O_info_t info{};
  if (H5Oget_info_by_name2(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return false;
  static_assert(sizeof info.addr <= sizeof key);
  std::memcpy(key.data(), &info.addr, sizeof info.addr);
#endif
  return info.rc > 1;
}

// Copies a link into the group copied: an object with all it holds, a
// soft or external link as the same link.
herr_t copyLink(hid_t from, const char* name, const H5L_info_t* info, void* copying) noexcept {
  auto& copy = *static_cast<GroupCopy*>(copying);
  if (copy.leftOut != nullptr && std::strcmp(name, copy.leftOut) == 0) {
    copy.leftOutFound = true;
    return 0;
  }
  const Id linkProperties(H5Pcreate(H5P_LINK_CREATE));
  if (!linkProperties.valid() || H5Pset_char_encoding(linkProperties.get(), info->cset) < 0) return -1;
  if (info->type == H5L_TYPE_HARD) {
    // An object of several names is copied once; its other names link to the copy.
    std::array<unsigned char, 16> key{};
    const bool shared = copy.shared != nullptr && sharedObject(from, name, key);
    if (shared) {
      for (const SharedObject& object : *copy.shared) {
        if (object.key == key) return H5Lcreate_hard(object.group, object.name.c_str(), copy.to, name, linkProperties.get(), H5P_DEFAULT);
      }
    }
    const herr_t copied = H5Ocopy(from, name, copy.to, name, H5P_DEFAULT, linkProperties.get());
    if (copied < 0 || !shared) return copied;
    try {
      copy.shared->push_back({key, copy.to, name});
    } catch (...) {
      return -1;
    }
    return copied;
  }
  if (info->type != H5L_TYPE_SOFT && info->type != H5L_TYPE_EXTERNAL) return -1;  // a kind of link it cannot copy
  std::vector<char> value;
  try {
    value.resize(info->u.val_size + 1);
  } catch (...) {
    return -1;
  }
  if (H5Lget_val(from, name, value.data(), value.size(), H5P_DEFAULT) < 0) return -1;
  if (info->type == H5L_TYPE_SOFT) return H5Lcreate_soft(value.data(), copy.to, name, linkProperties.get(), H5P_DEFAULT);
  unsigned flags = 0;
  const char* file = nullptr;
  const char* object = nullptr;
  if (H5Lunpack_elink_val(value.data(), info->u.val_size, &flags, &file, &object) < 0) return -1;
  return H5Lcreate_external(file, object, copy.to, name, linkProperties.get(), H5P_DEFAULT);
}

// Copies every link of `from` but `leftOut` (null: none) into `to`, in the
// order of their creation where the group keeps it, so that the copy lists
// them in the same order.
bool copyLinks(hid_t from, GroupCopy& copy) noexcept {
  const Id properties(H5Gget_create_plist(from));
  unsigned order = 0;
  const bool created = properties.valid() && H5Pget_link_creation_order(properties.get(), &order) >= 0 &&
                       (order & H5P_CRT_ORDER_INDEXED) != 0;
  return H5Literate(from, created ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME, H5_ITER_INC, nullptr, copyLink, &copy) >= 0;
}

// Writes the attributes by which PyTables reads a group as a group, and its
// default filters: those of `level`, packed as PyTables packs them.
bool writeFilterAttributes(hid_t group, int level, bool root) noexcept {
  const auto text = [group](const char* name, const char* value) {
    const Id type(H5Tcopy(H5T_C_S1));
    const Id scalar(H5Screate(H5S_SCALAR));
    if (!type.valid() || !scalar.valid() || H5Tset_size(type.get(), std::strlen(value)) < 0 ||
        H5Tset_cset(type.get(), H5T_CSET_UTF8) < 0) {
      return false;
    }
    const Id attribute(H5Acreate2(group, name, type.get(), scalar.get(), H5P_DEFAULT, H5P_DEFAULT));
    return attribute.valid() && H5Awrite(attribute.get(), type.get(), value) >= 0;
  };
  // The level in the first byte; zlib, PyTables' first library, in the second;
  // the shuffle flag in the third.
  const std::int64_t filters = level == 0 ? 0 : level | 1 << 8 | 1 << 16;
  const Id scalar(H5Screate(H5S_SCALAR));
  const Id filterAttribute(H5Acreate2(group, "FILTERS", H5T_STD_I64LE, scalar.get(), H5P_DEFAULT, H5P_DEFAULT));
  bool written = filterAttribute.valid() && H5Awrite(filterAttribute.get(), H5T_NATIVE_INT64, &filters) >= 0;
  written = text("CLASS", "GROUP") && written;
  // PyTables reads FILTERS as packed only in a file of its format's version 2 on.
  if (root) written = text("PYTABLES_FORMAT_VERSION", "2.1") && written;
  return text("VERSION", "1.0") && written;
}

}  // namespace

struct OmxWriter::File {
  File(int level, bool singlePrecision) : codec(level, singlePrecision) {}

  RowCodec codec;
  std::filesystem::path path;
  std::filesystem::path temporary;
  hid_t file = -1;
  hid_t matrix = -1;
  hsize_t zones = 0;
  std::error_code error;
  std::string userBlock;  // of the old file, which a replacement keeps
  bool replaces = false;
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
  // Copies all of the old file but the matrix `name` into the new one; returns /data.
  hid_t copyWithout(hid_t old, const std::string& name) noexcept;
  void createMatrix(hid_t data, const Matrix& settings) noexcept;
};

bool OmxWriter::available() noexcept { return true; }

OmxContents OmxWriter::inspect(const std::filesystem::path& path) noexcept {
  OmxContents contents;
  quietHdf5();
  const std::filesystem::path target = replacedFile(path, contents.error);
  if (contents.error) {
    contents.problem = OmxContents::Problem::cannotOpen;
    return contents;
  }
  std::error_code missing;
  if (!std::filesystem::exists(target, missing)) {
    contents.problem = OmxContents::Problem::cannotOpen;
    contents.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return contents;
  }
  errno = 0;
  if (H5Fis_hdf5(hdf5Name(target).c_str()) <= 0) {
    contents.problem = OmxContents::Problem::notOmx;
    if (errno != 0 && errno != ENOENT) {
      contents.problem = OmxContents::Problem::cannotOpen;
      contents.error = lastSystemError();
    }
    return contents;
  }
  errno = 0;
  const Id access(unlockedAccess());
  const Id file(H5Fopen(hdf5Name(target).c_str(), H5F_ACC_RDONLY, access.get()));
  if (!file.valid()) {
    // HDF5 leaves no reason of the system where the file's own bytes are wrong.
    contents.problem = errno == 0 ? OmxContents::Problem::damaged : OmxContents::Problem::cannotOpen;
    contents.error = lastSystemError();
    return contents;
  }
  if (!hasAttribute(file.get(), "OMX_VERSION") || !hasAttribute(file.get(), "SHAPE") ||
      objectKind(file.get(), "data") != H5I_GROUP) {
    contents.problem = OmxContents::Problem::notOmx;
    return contents;
  }
  try {
    readZones(file.get(), contents);
    const Id group(H5Gopen2(file.get(), "data", H5P_DEFAULT));
    if (H5Literate(group.get(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collectDataset, &contents) < 0) {
      contents.problem = OmxContents::Problem::cannotOpen;
      contents.error = lastSystemError();
    }
  } catch (...) {
    contents.problem = OmxContents::Problem::cannotOpen;
    contents.error = std::make_error_code(std::errc::not_enough_memory);
  }
  return contents;
}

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

bool OmxWriter::replaces() const noexcept { return file_ && file_->replaces; }

std::error_code OmxWriter::create(const std::filesystem::path& path, const ZoneIndex& zones,
                                  const Matrix& matrix) noexcept {
  return open(path, zones, matrix, false);
}

std::error_code OmxWriter::add(const std::filesystem::path& path, const ZoneIndex& zones, const Matrix& matrix) noexcept {
  return open(path, zones, matrix, true);
}

std::error_code OmxWriter::open(const std::filesystem::path& path, const ZoneIndex& zones, const Matrix& matrix,
                                bool adds) noexcept {
  try {
    file_ = std::make_unique<File>(matrix.level, matrix.singlePrecision);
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
  const std::string replaced = "data/" + matrix.name;
  f.replaces = adds && H5Lexists(old.get(), "data", H5P_DEFAULT) > 0 && H5Lexists(old.get(), replaced.c_str(), H5P_DEFAULT) > 0;
  if (adds && !f.replaces) {
    // A matrix added beside the others: a copy of the old file's bytes takes it.
    old.close();
    if (!f.copyToTemporary(host_)) return f.error ? f.error : std::make_error_code(std::errc::file_exists);
    errno = 0;
    const Id data(H5Gopen2(f.file, "data", H5P_DEFAULT));
    if (f.check(data.get())) f.createMatrix(data.get(), matrix);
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
  const Id data(adds ? f.copyWithout(old.get(), matrix.name) : f.writeFrame(zones, matrix.level));
  if (f.check(data.get())) f.createMatrix(data.get(), matrix);
  if (f.replaces && f.matrix >= 0) {
    // The cells are new; what describes them (units, a mode) stays.
    const Id replacedMatrix(H5Oopen(old.get(), replaced.c_str(), H5P_DEFAULT));
    f.check(replacedMatrix.valid() && copyAttributes(replacedMatrix.get(), f.matrix) ? 0 : -1);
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
    const hid_t created = H5Fcreate(hdf5Name(candidate).c_str(), H5F_ACC_EXCL, properties, H5P_DEFAULT);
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
    const hid_t opened = H5Fopen(hdf5Name(candidate).c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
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

hid_t OmxWriter::File::copyWithout(hid_t old, const std::string& name) noexcept {
  const Id oldRoot(H5Gopen2(old, "/", H5P_DEFAULT));
  const Id root(H5Gopen2(file, "/", H5P_DEFAULT));
  if (!check(oldRoot.get()) || !check(root.get()) || !check(copyAttributes(oldRoot.get(), root.get()) ? 0 : -1)) return -1;
  // /data goes last, so that the matrix added stands after all that is copied.
  std::vector<SharedObject> shared;
  GroupCopy rootCopy{root.get(), "data", &shared};
  if (!check(copyLinks(oldRoot.get(), rootCopy) ? 0 : -1)) return -1;
  const Id oldData(H5Gopen2(old, "data", H5P_DEFAULT));
  const Id dataProperties(oldData.valid() ? H5Gget_create_plist(oldData.get()) : -1);
  if (!check(dataProperties.get())) return -1;
  const hid_t data = H5Gcreate2(file, "data", H5P_DEFAULT, dataProperties.get(), H5P_DEFAULT);
  if (!check(data)) return -1;
  GroupCopy dataCopy{data, name.c_str(), &shared};
  if (!check(copyAttributes(oldData.get(), data) ? 0 : -1) || !check(copyLinks(oldData.get(), dataCopy) ? 0 : -1)) {
    H5Gclose(data);
    return -1;
  }
  replaces = dataCopy.leftOutFound;
  return data;
}

void OmxWriter::File::createMatrix(hid_t data, const Matrix& settings) noexcept {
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
  if (settings.level != 0) {
    check(H5Pset_shuffle(matrixProperties.get()));
    check(H5Pset_deflate(matrixProperties.get(), static_cast<unsigned>(settings.level)));
  }
  const hid_t type = settings.singlePrecision ? H5T_IEEE_F32LE : H5T_IEEE_F64LE;
  matrix = H5Dcreate2(data, settings.name.c_str(), type, matrixSpace.get(), H5P_DEFAULT, matrixProperties.get(), H5P_DEFAULT);
  check(matrix);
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
