#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/conversion_progress.h"
#include "convert/matrix/matrix_output.h"
#include "convert/matrix/omx_contents.h"
#include "convert/matrix/temporary_file_host.h"
#include "convert/matrix/zone_index.h"

namespace listing2od {

// Writes square matrices into an Open Matrix (OMX) file: an HDF5 file with
// the root attributes OMX_VERSION ("0.2") and SHAPE, each matrix as a 64-bit
// (or 32-bit) float dataset in /data, chunked by rows and compressed with the
// shuffle and deflate filters, and the zone numbers in /lookup/zone_number.
// The groups carry the attributes by which PyTables, and so the openmatrix
// package, find a file's default filters: a matrix they add is compressed as
// ours are.
//
// Or adds matrices to an existing OMX file: a new file then holds a copy of
// every object of the old one but the matrices of the names added, whose
// places the new ones take, so that the space of a matrix replaced is not
// kept.
//
// The file is written under a temporary name beside its own and takes its
// name only when commit() succeeds, so that a failed run leaves no half
// matrix and an existing file as it was. A path that is a symbolic link (or a
// chain of them) writes the file the link leads to, so that the link stays.
// Rows not written are 0.
class OmxWriter final : public MatrixOutput {
public:
  // How the cells of a file's matrices are stored.
  struct Storage {
    int level = 1;                  // of deflate; 0: stored as it is
    bool singlePrecision = false;   // 32-bit floats, not 64-bit
    // HDF5's writes of consecutive bytes gathered into a few large ones;
    // the file is the same without.
    bool gathersWrites = true;
  };

  // Returns false in a build without HDF5, where create() always fails.
  static bool available() noexcept;

  // Returns the version of the HDF5 library that writes the files (major,
  // minor, release), or 0, 0, 0 in a build without HDF5.
  static std::array<unsigned, 3> libraryVersion() noexcept;
  // Returns what compresses the chunks, with its version ("libdeflate
  // 1.14"); empty where OMX files are not written.
  static std::string compressorVersion();

  // Reads what the OMX file at `path` (or at the end of its links) holds.
  static OmxContents inspect(const std::filesystem::path& path) noexcept;

  OmxWriter();
  ~OmxWriter();  // removes the temporary file unless it was committed

  OmxWriter(const OmxWriter&) = delete;
  OmxWriter& operator=(const OmxWriter&) = delete;

  // Creates the temporary file for `path`, where the host places it, else
  // .NAME.listing2od-XXXXXX beside the file it replaces, with the matrices
  // `names` of `zones`, in that order; rows go to the first. Returns the
  // system's reason on failure.
  std::error_code create(const std::filesystem::path& path, const ZoneIndex& zones,
                         const std::vector<std::string>& names, Storage storage) noexcept;
  // Creates the temporary file for the existing OMX file `path`, a copy of
  // it without matrices of the names added, and the matrices `names` of
  // `zones` (the file's) after its others. A matrix replaced keeps its
  // attributes.
  std::error_code add(const std::filesystem::path& path, const ZoneIndex& zones,
                      const std::vector<std::string>& names, Storage storage) noexcept;
  // Returns the names of the old file's matrices that add() replaces, in the
  // order the file held them.
  const std::vector<std::string>& replaced() const noexcept;

  // Sends the rows written from now on to the matrix names[matrix].
  void select(std::size_t matrix) noexcept;
  // Gives the matrix names[matrix] the string attribute `key`, in place of
  // one it has; false (and commit() fails) when it cannot.
  bool setAttribute(std::size_t matrix, std::string_view key, std::string_view value) noexcept;

  // Returns the encoder of the rows this file stores.
  const RowEncoder& encoder() const noexcept;

  bool writeRow(std::int32_t row, const char* bytes, std::size_t size) noexcept override;

  // Closes the file and gives it its name. Returns the first error in
  // writing it, if any; then the temporary file is removed.
  std::error_code commit() noexcept;

  // Counts the rows written into `progress`, which must outlive the writer.
  void reportTo(ConversionProgress* progress) noexcept { progress_ = progress; }

  // Has `host`, which must outlive the writer, place the temporary file and
  // rename it; before create(). Without one, the file is made beside its
  // own and renamed by the standard library.
  void placeTemporaryFileBy(TemporaryFileHost* host) noexcept { host_ = host; }

private:
  struct File;
  std::error_code open(const std::filesystem::path& path, const ZoneIndex& zones,
                       const std::vector<std::string>& names, Storage storage, bool adds) noexcept;
  // Removes the temporary file, if there is one.
  void removeTemporary() noexcept;

  std::unique_ptr<File> file_;
  ConversionProgress* progress_ = nullptr;
  TemporaryFileHost* host_ = nullptr;
};

}  // namespace listing2od
