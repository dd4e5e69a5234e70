#include "convert/matrix/omx_write_gathering.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace listing2od::omx {

// The driver interface of HDF5 1.10; later versions changed its structure.
#if H5_VERSION_GE(1, 10, 0) && !H5_VERSION_GE(1, 11, 0)

namespace {

// Writes of consecutive bytes are gathered up to this many.
constexpr std::size_t kGathered = 4 * 1024 * 1024;
// A write this large goes on as it is.
constexpr std::size_t kLargeWrite = kGathered / 2;

// A file of the driver: the fields HDF5 keeps of every file first, then the
// POSIX driver's file that it writes through and the bytes gathered.
struct GatheringFile {
  H5FD_t shared{};
  H5FD_t* inner = nullptr;
  std::unique_ptr<char[]> bytes;
  haddr_t start = 0;  // where the bytes gathered go
  std::size_t size = 0;
  H5FD_mem_t type = H5FD_MEM_DRAW;
};

GatheringFile& fileOf(H5FD_t* file) noexcept { return *reinterpret_cast<GatheringFile*>(file); }
const GatheringFile& fileOf(const H5FD_t* file) noexcept { return *reinterpret_cast<const GatheringFile*>(file); }

// Writes out what is gathered; a negative value when the write fails.
herr_t writeGathered(GatheringFile& file) noexcept {
  if (file.size == 0) return 0;
  const herr_t written = H5FDwrite(file.inner, file.type, H5P_DEFAULT, file.start, file.size, file.bytes.get());
  file.size = 0;
  return written;
}

bool overlapsGathered(const GatheringFile& file, haddr_t addr, std::size_t size) noexcept {
  return file.size != 0 && addr < file.start + file.size && file.start < addr + size;
}

H5FD_t* openFile(const char* name, unsigned flags, hid_t, haddr_t maxaddr) noexcept {
  const hid_t posix = H5Pcreate(H5P_FILE_ACCESS);
  if (posix < 0) return nullptr;
  H5FD_t* inner = H5Pset_fapl_sec2(posix) >= 0 ? H5FDopen(name, flags, posix, maxaddr) : nullptr;
  H5Pclose(posix);
  if (inner == nullptr) return nullptr;
  auto* file = new (std::nothrow) GatheringFile;
  char* bytes = file != nullptr ? new (std::nothrow) char[kGathered] : nullptr;
  if (bytes == nullptr) {
    delete file;
    H5FDclose(inner);
    return nullptr;
  }
  file->inner = inner;
  file->bytes.reset(bytes);
  return &file->shared;
}

herr_t closeFile(H5FD_t* shared) noexcept {
  GatheringFile& file = fileOf(shared);
  const herr_t written = writeGathered(file);
  const herr_t closed = H5FDclose(file.inner);
  delete &file;
  return written < 0 || closed < 0 ? -1 : 0;
}

int compareFiles(const H5FD_t* one, const H5FD_t* other) noexcept { return H5FDcmp(fileOf(one).inner, fileOf(other).inner); }

// Those of the POSIX driver, which HDF5 also asks of the driver without a file.
herr_t queryFeatures(const H5FD_t* file, unsigned long* flags) noexcept {
  if (file != nullptr) return H5FDquery(fileOf(file).inner, flags) < 0 ? -1 : 0;
  if (flags != nullptr) {
    *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
             H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_POSIX_COMPAT_HANDLE | H5FD_FEAT_SUPPORTS_SWMR_IO |
             H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
  }
  return 0;
}

haddr_t endOfAddresses(const H5FD_t* file, H5FD_mem_t type) noexcept { return H5FDget_eoa(fileOf(file).inner, type); }

herr_t setEndOfAddresses(H5FD_t* shared, H5FD_mem_t type, haddr_t addr) noexcept {
  GatheringFile& file = fileOf(shared);
  if (file.size != 0 && addr < file.start + file.size && writeGathered(file) < 0) return -1;
  return H5FDset_eoa(file.inner, type, addr);
}

// The bytes gathered count as written.
haddr_t endOfFile(const H5FD_t* shared, H5FD_mem_t type) noexcept {
  const GatheringFile& file = fileOf(shared);
  const haddr_t written = H5FDget_eof(file.inner, type);
  return file.size != 0 ? std::max<haddr_t>(written, file.start + file.size) : written;
}

herr_t handleOf(H5FD_t* file, hid_t fapl, void** handle) noexcept { return H5FDget_vfd_handle(fileOf(file).inner, fapl, handle); }

herr_t readBytes(H5FD_t* shared, H5FD_mem_t type, hid_t dxpl, haddr_t addr, std::size_t size, void* buffer) noexcept {
  GatheringFile& file = fileOf(shared);
  if (overlapsGathered(file, addr, size) && writeGathered(file) < 0) return -1;
  return H5FDread(file.inner, type, dxpl, addr, size, buffer);
}

herr_t writeBytes(H5FD_t* shared, H5FD_mem_t type, hid_t dxpl, haddr_t addr, std::size_t size,
                  const void* buffer) noexcept {
  GatheringFile& file = fileOf(shared);
  if (file.size != 0 && addr == file.start + file.size && file.size + size <= kGathered) {
    std::memcpy(file.bytes.get() + file.size, buffer, size);
    file.size += size;
    return 0;
  }
  if (writeGathered(file) < 0) return -1;
  if (size >= kLargeWrite) return H5FDwrite(file.inner, type, dxpl, addr, size, buffer);
  std::memcpy(file.bytes.get(), buffer, size);
  file.start = addr;
  file.size = size;
  file.type = type;
  return 0;
}

herr_t flushFile(H5FD_t* shared, hid_t dxpl, hbool_t closing) noexcept {
  GatheringFile& file = fileOf(shared);
  if (writeGathered(file) < 0) return -1;
  return H5FDflush(file.inner, dxpl, closing);
}

herr_t truncateFile(H5FD_t* shared, hid_t dxpl, hbool_t closing) noexcept {
  GatheringFile& file = fileOf(shared);
  if (writeGathered(file) < 0) return -1;
  return H5FDtruncate(file.inner, dxpl, closing);
}

herr_t lockFile(H5FD_t* file, hbool_t readWrite) noexcept { return H5FDlock(fileOf(file).inner, readWrite); }
herr_t unlockFile(H5FD_t* file) noexcept { return H5FDunlock(fileOf(file).inner); }

// As the POSIX driver is: the same largest address and free-space lists, so
// that HDF5 places every object where it would place it without this driver.
const H5FD_class_t kGatheringDriver = {
    "listing2od_gathering",
    (haddr_t{1} << 63) - 1,
    H5F_CLOSE_WEAK,
    nullptr,  // terminate
    nullptr,  // sb_size
    nullptr,  // sb_encode
    nullptr,  // sb_decode
    0,        // fapl_size
    nullptr,  // fapl_get
    nullptr,  // fapl_copy
    nullptr,  // fapl_free
    0,        // dxpl_size
    nullptr,  // dxpl_copy
    nullptr,  // dxpl_free
    openFile,
    closeFile,
    compareFiles,
    queryFeatures,
    nullptr,  // get_type_map
    nullptr,  // alloc
    nullptr,  // free
    endOfAddresses,
    setEndOfAddresses,
    endOfFile,
    handleOf,
    readBytes,
    writeBytes,
    flushFile,
    truncateFile,
    lockFile,
    unlockFile,
    H5FD_FLMAP_DICHOTOMY,
};

}  // namespace

hid_t gatheringAccess() noexcept {
  static std::once_flag registered;
  static hid_t driver = -1;
  std::call_once(registered, [] { driver = H5FDregister(&kGatheringDriver); });
  if (driver < 0) return -1;
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  if (access >= 0 && H5Pset_driver(access, driver, nullptr) < 0) {
    H5Pclose(access);
    return -1;
  }
  return access;
}

#else

hid_t gatheringAccess() noexcept { return -1; }

#endif

}  // namespace listing2od::omx
