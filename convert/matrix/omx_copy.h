#pragma once

#include <hdf5.h>

#include <array>
#include <string>
#include <vector>

// Copies an old OMX file's objects into a new one, and writes PyTables' attributes.
namespace listing2od::omx {

bool copyAttributes(hid_t from, hid_t to) noexcept;

// An object of the old file that more than one hard link leads to, and the
// first link of its copy, so that its other names lead to that copy too.
struct SharedObject {
  std::array<unsigned char, 16> key{};  // its place in the old file
  hid_t group = -1;
  std::string name;
};

// What the copy of an old file's group needs: where to, the links left out,
// and the shared objects copied so far; it finds which of those left out
// the group had.
struct GroupCopy {
  hid_t to = -1;
  const std::vector<std::string>* leftOut = nullptr;
  std::vector<SharedObject>* shared = nullptr;
  std::vector<std::string> leftOutFound;
};

// Copies every link of `from` but those `leftOut` (null: none) into `to`, in the
// order of their creation where the group keeps it, so that the copy lists
// them in the same order.
bool copyLinks(hid_t from, GroupCopy& copy) noexcept;

// Writes the attributes by which PyTables reads a group as a group, and its
// default filters: those of `level`, packed as PyTables packs them.
bool writeFilterAttributes(hid_t group, int level, bool root) noexcept;

}  // namespace listing2od::omx
