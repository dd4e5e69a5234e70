/*
 * Wraps the HDF5 calls that the OMX code shares, turning their negative results into false,
 * H5I_BADID or -1. The functions returning property lists give a raw id that the caller must
 * close, for instance by putting it in an Id. Ids opened within the other helpers are closed on
 * return.
 */
#include "convert/matrix/omx_hdf5.h"

namespace listing2od::omx {

hid_t timelessProperties(hid_t kind) noexcept {
  const hid_t properties = H5Pcreate(kind);
  if (properties >= 0) H5Pset_obj_track_times(properties, false);
  return properties;
}

void quietHdf5() noexcept {
  H5dont_atexit();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are told by their results, not printed
}

H5I_type_t objectKind(hid_t location, const char* name) noexcept {
  if (H5Lexists(location, name, H5P_DEFAULT) <= 0) return H5I_BADID;
  // A soft link that leads nowhere passes the test above but fails to open, and so counts as no
  // object.
  const Id object(H5Oopen(location, name, H5P_DEFAULT));
  return object.valid() ? H5Iget_type(object.get()) : H5I_BADID;
}

std::string hdf5Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

int descriptorOf(hid_t file) noexcept {
  void* handle = nullptr;
  // The handle points to memory of HDF5's driver, so the descriptor is copied out and stays HDF5's
  // to close.
  return H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr ? *static_cast<const int*>(handle) : -1;
}

bool hasAttribute(hid_t location, const char* name) noexcept { return H5Aexists(location, name) > 0; }

bool readIntegers(hid_t object, bool isAttribute, std::vector<std::int64_t>& values, std::size_t count) {
  const Id type(isAttribute ? H5Aget_type(object) : H5Dget_type(object));
  const Id space(isAttribute ? H5Aget_space(object) : H5Dget_space(object));
  if (!type.valid() || !space.valid() || H5Tget_class(type.get()) != H5T_INTEGER) return false;
  const int rank = H5Sget_simple_extent_ndims(space.get());
  const hssize_t points = H5Sget_simple_extent_npoints(space.get());
  // A scalar has rank 0 and one point, so it passes as a single number; tables of two or more
  // dimensions are refused.
  if (rank > 1 || points < 0 || (count != 0 && static_cast<std::size_t>(points) != count)) return false;
  values.resize(static_cast<std::size_t>(points));
  // An empty list succeeds without a read, but only when count is 0.
  if (values.empty()) return true;
  return (isAttribute ? H5Aread(object, H5T_NATIVE_INT64, values.data())
                      : H5Dread(object, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data())) >= 0;
}

hid_t unlockedAccess() noexcept {
  const hid_t properties = H5Pcreate(H5P_FILE_ACCESS);
#if (H5_VERSION_GE(1, 10, 7) && !H5_VERSION_GE(1, 12, 0)) || H5_VERSION_GE(1, 12, 1)
  // The condition leaves out 1.12.0, which lacks this function although 1.10.7 has it; there the
  // list keeps its defaults.
  if (properties >= 0) H5Pset_file_locking(properties, false, true);
#endif
  return properties;
}

}  // namespace listing2od::omx
