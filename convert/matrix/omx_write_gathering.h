#pragma once

#include <hdf5.h>

// HDF5 writes each chunk of a matrix with a write of its own, some tens of
// kilobytes, on the thread that puts the rows in order: with thousands of
// rows, those writes bound a fast conversion. This driver, stacked on
// HDF5's own POSIX one, gathers writes of consecutive bytes into a few
// large ones; the file's bytes are the same.
namespace listing2od::omx {

// Returns a new file access property list with the gathering driver, for
// the files written (close it), or -1 where the HDF5 version has another
// driver interface or the driver cannot be set: then the default serves.
hid_t gatheringAccess() noexcept;

}  // namespace listing2od::omx
