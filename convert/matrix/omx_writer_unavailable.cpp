/*
 * Implements OmxWriter for a build without HDF5, so that code using the class links unchanged and
 * learns of the lack at run time. Operations that return an error code, create(), add() and
 * commit(), give function_not_supported, and those that return a bool give false. No call keeps
 * any state, so their order does not matter.
 */
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/matrix/omx_writer.h"

namespace listing2od {

// A build without HDF5: no OMX file is ever created.
struct OmxWriter::File {};

namespace {

// Stands in because encoder() returns a reference and so needs an object even here; its encode()
// fails without touching the output strings.
class NoEncoder final : public RowEncoder {
public:
  bool encode(const double*, std::size_t, std::string&, std::string&) const noexcept override { return false; }
};

const NoEncoder kNoEncoder;

}  // namespace

bool OmxWriter::available() noexcept { return false; }
std::array<unsigned, 3> OmxWriter::libraryVersion() noexcept { return {}; }
std::string OmxWriter::compressorVersion() { return {}; }
OmxWriter::OmxWriter() = default;
// Defined after File, since the unique_ptr's deleter needs the complete type.
OmxWriter::~OmxWriter() = default;

OmxContents OmxWriter::inspect(const std::filesystem::path&) noexcept {
  OmxContents contents;
  // The result has no separate error return, so the failure travels inside the contents.
  contents.problem = OmxContents::Problem::cannotOpen;
  contents.error = std::make_error_code(std::errc::function_not_supported);
  return contents;
}

std::error_code OmxWriter::create(const std::filesystem::path&, const ZoneIndex&, const std::vector<std::string>&,
                                  Storage) noexcept {
  return std::make_error_code(std::errc::function_not_supported);
}

std::error_code OmxWriter::add(const std::filesystem::path&, const ZoneIndex&, const std::vector<std::string>&,
                               Storage) noexcept {
  return std::make_error_code(std::errc::function_not_supported);
}

const std::vector<std::string>& OmxWriter::replaced() const noexcept {
  // Static, so that the reference returned outlives the call.
  static const std::vector<std::string> kNone;
  return kNone;
}

void OmxWriter::select(std::size_t) noexcept {}

bool OmxWriter::setAttribute(std::size_t, std::string_view, std::string_view) noexcept { return false; }

const RowEncoder& OmxWriter::encoder() const noexcept { return kNoEncoder; }

bool OmxWriter::writeRow(std::int32_t, const char*, std::size_t) noexcept { return false; }

std::error_code OmxWriter::commit() noexcept { return std::make_error_code(std::errc::function_not_supported); }

}  // namespace listing2od
