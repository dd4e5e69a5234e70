#include "convert/matrix/omx_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/matrix/omx_hdf5.h"

namespace listing2od::omx {
namespace {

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

}  // namespace

bool copyAttributes(hid_t from, hid_t to) noexcept {
  return H5Aiterate2(from, H5_INDEX_NAME, H5_ITER_INC, nullptr, copyAttribute, &to) >= 0;
}

namespace {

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
  if (copy.leftOut != nullptr && std::find(copy.leftOut->begin(), copy.leftOut->end(), name) != copy.leftOut->end()) {
    try {
      copy.leftOutFound.emplace_back(name);
    } catch (...) {
      return -1;
    }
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

}  // namespace

bool copyLinks(hid_t from, GroupCopy& copy) noexcept {
  const Id properties(H5Gget_create_plist(from));
  unsigned order = 0;
  const bool created = properties.valid() && H5Pget_link_creation_order(properties.get(), &order) >= 0 &&
                       (order & H5P_CRT_ORDER_INDEXED) != 0;
  return H5Literate(from, created ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME, H5_ITER_INC, nullptr, copyLink, &copy) >= 0;
}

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

}  // namespace listing2od::omx
