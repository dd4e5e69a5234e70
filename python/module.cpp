// The Python module's conversions: a listing into NumPy arrays, on the
// library's frame, with the GIL released while it reads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert/arrays/long_arrays_format.h"
#include "convert/arrays/matrix_array_format.h"
#include "convert/arrays/wide_arrays_format.h"
#include "convert/check/listing_checker.h"
#include "convert/check/listing_warning.h"
#include "convert/matrix/first_zones.h"
#include "convert/matrix/matrix_format.h"
#include "convert/matrix/zone_collector.h"
#include "convert/matrix/zone_format.h"
#include "convert/matrix/zone_index.h"
#include "convert/parallel/parallel_converter.h"
#include "convert/read/fast_paths.h"
#include "convert/text_encoding.h"
#include "listing_source.h"

namespace py = pybind11;

namespace listing2od::python {
namespace {

// How a reading failed, as the module raises it.
struct Failure {
  enum class Kind { none, file, listing, memory, interrupted };
  Kind kind = Kind::none;
  int error = 0;         // file: errno
  std::string message;   // the one-line message, as the program words it
  std::string filename;  // file: the file's name
};

using Warnings = std::vector<std::pair<std::int64_t, std::string>>;

// The fewest bytes that an entry of the usual layouts takes, %5d: %9s and
// a blank, for the room a long table's rows are given beforehand.
constexpr std::size_t kLeastEntryBytes = 16;

// Collects every warning of a check.
class WarningList final : public WarningSink {
public:
  void warning(const ListingWarning& warning) override { list.emplace_back(warning.line, std::string(warning.text)); }
  Warnings list;
};

// What a reading is asked for, beside its listing.
struct Reading {
  std::string name;  // the listing's name in messages
  unsigned jobs = 1;
  bool keepDiagonal = false;
  bool check = false;
  FastPaths paths;
};

// A reading in progress, on a thread of its own: the calling thread waits
// for it in short slices, with the GIL, so that a signal's handler runs
// and a KeyboardInterrupt stops it.
class Background {
public:
  std::atomic<bool> stop = false;

  template <class Work>
  void run(Work work) {
    bool done = false;
    std::exception_ptr failure;  // no memory for what the work needs, say
    std::mutex mutex;
    std::condition_variable ended;
    std::thread thread([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        done = true;
      }
      ended.notify_all();
    });
    for (;;) {
      bool finished;
      {
        py::gil_scoped_release release;
        std::unique_lock lock(mutex);
        finished = ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
      }
      if (finished) break;
      if (PyErr_CheckSignals() != 0) {
        stop = true;
        {
          py::gil_scoped_release release;
          thread.join();
        }
        throw py::error_already_set();
      }
    }
    thread.join();
    if (failure) std::rethrow_exception(failure);
  }
};

Failure fileFailure(const char* what, const std::string& name, const std::error_code& error) {
  return {Failure::Kind::file, error.value(), std::string(what) + " '" + name + "': " + error.message(), name};
}

Failure listingFailure(std::string message) { return {Failure::Kind::listing, 0, std::move(message), {}}; }

Failure memoryFailure(std::string message) { return {Failure::Kind::memory, 0, std::move(message), {}}; }

// Returns why a listing cannot be read, if its first bytes show an encoding it is not in.
std::optional<Failure> refusedEncoding(const std::string& name, std::string_view firstBytes) {
  switch (encodingOf(firstBytes)) {
    case TextEncoding::utf16le:
    case TextEncoding::utf16be:
      return listingFailure(name + " is UTF-16 text; convert it to UTF-8 or ASCII first");
    case TextEncoding::utf8WithMark:
    case TextEncoding::plain:
      break;
  }
  return std::nullopt;
}

// Returns the failure a finished conversion's status tells, if any.
std::optional<Failure> statusFailure(const Reading& reading, const ListingStatus& status, const Background& background) {
  if (background.stop) return Failure{Failure::Kind::interrupted, 0, {}, {}};
  switch (status.error) {
    case ListingStatus::Error::none:
      return std::nullopt;
    case ListingStatus::Error::lineTooLong:
      return listingFailure(reading.name + ":" + std::to_string(status.line) + ": line longer than " +
                            std::to_string(status.limit) + " characters; conversion stopped");
    case ListingStatus::Error::readFailed:
      return fileFailure("cannot read listing", reading.name, status.readError);
  }
  return std::nullopt;
}

// Converts a listing for `format` in pieces on the reading's threads, or
// whole on one where it is checked, the checker telling `warnings`.
template <class Format>
ListingStatus convertFor(ListingSource& source, const Reading& reading, std::size_t pieceSize, Format& format,
                         Background& background, WarningList* warnings, bool singlePrecision = false) {
  const bool checks = warnings != nullptr;
  ParallelConverter frame(source.stream(), reading.jobs, checks ? ParallelConverter::kWhole : pieceSize, reading.paths);
  frame.stopWhen(&background.stop);
  if (!checks) return frame.run(format);
  ListingChecker checker(*warnings);
  if (singlePrecision) checker.warnBeyondSinglePrecision();
  return frame.run(format, &checker);
}

// Reads all the zones of a listing, as the OMX file's first reading does.
std::optional<Failure> learnZones(ListingSource& source, const Reading& reading, Background& background,
                                  ZoneIndex& zones) {
  ZoneCollector found;
  ZoneFormat format(found);
  const ListingStatus status =
      convertFor(source, reading, ParallelConverter::kDefaultPieceSize, format, background, nullptr);
  if (auto failure = statusFailure(reading, status, background)) return failure;
  std::vector<std::int32_t> numbers = found.zones();
  if (numbers.size() > ZoneIndex::kMaxZones) {
    return listingFailure(reading.name + ": more than " + std::to_string(ZoneIndex::kMaxZones) + " zones");
  }
  zones = ZoneIndex(std::move(numbers));
  return std::nullopt;
}

// Memory of zeros for a matrix, which NumPy frees once the array goes.
struct Cells {
  void* data = nullptr;
  ~Cells() { std::free(data); }
};

// The listing ready to convert, from its start as often as asked: the
// source itself, or a pipe's bytes, which are read once, in memory.
struct Prepared {
  std::string first;  // the first bytes, up to kFirstZoneBytes
  bool more = false;  // the listing goes on past them
  std::string text;   // a pipe's bytes
  std::optional<ListingSource> memory;
  ListingSource* source = nullptr;

  void rewind() { source->rewind(); }
};

Failure readFailure(const Reading& reading, const Background& background) {
  if (background.stop) return Failure{Failure::Kind::interrupted, 0, {}, {}};
  return fileFailure("cannot read listing", reading.name, std::error_code(errno, std::generic_category()));
}

std::optional<Failure> prepare(ListingSource& source, const Reading& reading, Background& background, Prepared& out) {
  std::FILE* const stream = source.stream();
  out.first.assign(kFirstZoneBytes, '\0');
  errno = 0;
  out.first.resize(std::fread(out.first.data(), 1, kFirstZoneBytes, stream));
  if (std::ferror(stream) != 0) return readFailure(reading, background);
  if (auto failure = refusedEncoding(reading.name, out.first)) return failure;
  out.more = out.first.size() == kFirstZoneBytes;
  if (source.rereadable()) {
    out.source = &source;
    source.rewind();
    return std::nullopt;
  }
  out.text = out.first;
  char buffer[1 << 16];
  std::size_t got;
  errno = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) != 0) out.text.append(buffer, got);
  if (std::ferror(stream) != 0) return readFailure(reading, background);
  out.source = &out.memory.emplace(out.text.data(), out.text.size(), background.stop);
  return std::nullopt;
}

struct MatrixResult {
  std::optional<Failure> failure;
  ZoneIndex zones;
  std::unique_ptr<Cells> cells;
  Warnings warnings;
};

template <class Cell>
void readMatrix(ListingSource& opened, const Reading& reading, std::optional<ZoneIndex> given, Background& background,
                MatrixResult& result) {
  Prepared listing;
  if ((result.failure = prepare(opened, reading, background, listing))) return;
  ListingSource& source = *listing.source;
  // Zones guessed from the first bytes, as the OMX run guesses them, are
  // learnt from the whole listing once one outside them shows; a check,
  // whose warnings must come once, reads them first.
  bool guessed = false;
  if (given) {
    result.zones = std::move(*given);
  } else if (reading.check) {
    if ((result.failure = learnZones(source, reading, background, result.zones))) return;
    source.rewind();
  } else {
    ZoneCollector found;
    addZonesOfFirstBytes(listing.first, listing.more, found);
    result.zones = ZoneIndex(found.zones());
    guessed = true;
  }
  listing.first = std::string();
  for (;;) {
    const std::size_t size = result.zones.size();
    result.cells = std::make_unique<Cells>();
    result.cells->data = std::calloc(size * size == 0 ? 1 : size * size, sizeof(Cell));
    if (result.cells->data == nullptr) {
      result.failure = memoryFailure("not enough memory for a matrix of " + std::to_string(size) + " zones");
      return;
    }
    WarningList warnings;
    ListingStatus status;
    ZoneMiss miss;
    bool complete;
    {
      MatrixArrayFormat<Cell> format(result.zones, static_cast<Cell*>(result.cells->data), reading.keepDiagonal);
      status = convertFor(source, reading, MatrixFormat::pieceSize(size, ParallelConverter::kDefaultPieceSize), format,
                          background, reading.check ? &warnings : nullptr, sizeof(Cell) == sizeof(float));
      miss = format.zoneMiss();
      complete = format.complete();
    }
    if ((result.failure = statusFailure(reading, status, background))) return;
    if (!complete) {
      result.failure = memoryFailure("not enough memory for the cells of repeated blocks");
      return;
    }
    if (miss.line != 0 && guessed) {
      guessed = false;
      result.cells.reset();
      source.rewind();
      if ((result.failure = learnZones(source, reading, background, result.zones))) return;
      source.rewind();
      continue;
    }
    if (miss.line != 0) {
      result.failure = listingFailure(reading.name + ":" + std::to_string(miss.line) + ": zone " +
                                      std::to_string(miss.zone) + " is not one of the zones given; no matrix made");
      return;
    }
    result.warnings = std::move(warnings.list);
    return;
  }
}

[[noreturn]] void raise(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::file: {
      const py::object error = py::reinterpret_steal<py::object>(
          PyObject_CallFunction(PyExc_OSError, "isO", failure.error, failure.message.c_str(),
                                py::str(failure.filename).ptr()));
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
      throw py::error_already_set();
    }
    case Failure::Kind::interrupted:
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw py::error_already_set();
    case Failure::Kind::memory:
      PyErr_SetString(PyExc_MemoryError, failure.message.c_str());
      throw py::error_already_set();
    case Failure::Kind::listing:
    case Failure::Kind::none:
      break;
  }
  throw py::value_error(failure.message);
}

// The listing a function is given: a path, or bytes that outlive the
// reading. A pipe's opening waits for its writer, which may be a Python
// thread: without the GIL, and until Ctrl-C.
std::unique_ptr<ListingSource> openSource(const py::object& listing, const Background& background,
                                          std::optional<py::buffer_info>& bytes) {
  if (py::isinstance<py::str>(listing)) {
    const std::string path = listing.cast<std::string>();
    for (;;) {
      std::unique_ptr<ListingSource> source;
      {
        py::gil_scoped_release release;
        source = std::make_unique<ListingSource>(path, background.stop);
      }
      if (source->error() != std::errc::interrupted) return source;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }
  bytes = listing.cast<py::buffer>().request();
  return std::make_unique<ListingSource>(static_cast<const char*>(bytes->ptr),
                                         static_cast<std::size_t>(bytes->size * bytes->itemsize), background.stop);
}

std::optional<Failure> openFailure(const ListingSource& source, const Reading& reading) {
  if (!source.error()) return std::nullopt;
  if (source.error() == std::errc::is_a_directory) return fileFailure("cannot read listing", reading.name, source.error());
  return fileFailure("cannot open listing", reading.name, source.error());
}

Reading readingOf(const std::string& name, unsigned jobs, bool diagonal, bool check, const std::string& fastPaths) {
  Reading reading;
  reading.name = name;
  reading.jobs = std::min(std::max(jobs, 1u), ParallelConverter::kMaxJobs);
  reading.keepDiagonal = diagonal;
  reading.check = check;
  const std::optional<FastPaths> paths = fastPathsNamed(fastPaths);
  if (!paths) throw py::value_error("LISTING2OD_FAST_PATHS is '" + fastPaths + "'; it takes on, off, sse2 or portable");
  reading.paths = *paths;
  return reading;
}

// A listing opened for a reading on a thread of its own, which the
// functions read it on; raises the failure to open it.
struct OpenedListing {
  OpenedListing(const py::object& listing, const Reading& reading) : source(openSource(listing, background, bytes)) {
    if (auto failure = openFailure(*source, reading)) raise(*failure);
  }

  Background background;
  std::optional<py::buffer_info> bytes;  // of a listing given as bytes, held while it is read
  std::unique_ptr<ListingSource> source;
};

py::list warningList(const Warnings& warnings) {
  py::list list;
  for (const auto& [line, text] : warnings) list.append(py::make_tuple(line, text));
  return list;
}

// Hands a vector to NumPy, which frees it with the array.
template <class T>
py::array_t<T> arrayOf(std::vector<T>&& values) {
  auto* held = new std::vector<T>(std::move(values));
  const py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(held->size())}, held->data(), owner);
}

// Reads a file of zone numbers, one a line, as the program's --zones does.
ZoneIndex zoneFile(const std::string& path) {
  std::FILE* const file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) raise(fileFailure("cannot open zones", path, std::error_code(errno, std::generic_category())));
  ZoneListReader reader;
  const bool failed = !reader.readFrom(file);
  const int error = errno;
  std::fclose(file);
  if (failed) raise(fileFailure("cannot read zones", path, std::error_code(error, std::generic_category())));
  if (const std::int64_t line = reader.finish()) throw py::value_error(path + ":" + std::to_string(line) + ": not a zone number");
  std::vector<std::int32_t>& numbers = reader.zones();
  if (numbers.empty() || numbers.size() > ZoneIndex::kMaxZones) {
    throw py::value_error("zones '" + path + "' holds " + (numbers.empty() ? "no zone numbers" : "too many zones"));
  }
  return ZoneIndex(std::move(numbers));
}

// Returns the zones given as numbers: ascending, each once.
ZoneIndex zoneNumbers(std::vector<std::int32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  if (numbers.empty()) throw py::value_error("zones holds no zone numbers");
  if (const auto twice = std::adjacent_find(numbers.begin(), numbers.end()); twice != numbers.end()) {
    throw py::value_error("zones holds zone " + std::to_string(*twice) + " twice");
  }
  if (numbers.size() > ZoneIndex::kMaxZones) throw py::value_error("zones holds too many zones");
  return ZoneIndex(std::move(numbers));
}

py::tuple readMatrixFunction(const py::object& listing, const std::string& name, const py::object& zones, bool diagonal,
                             bool single, unsigned jobs, bool check, const std::string& fastPaths) {
  const Reading reading = readingOf(name, jobs, diagonal, check, fastPaths);
  std::optional<ZoneIndex> given;
  if (py::isinstance<py::str>(zones)) given = zoneFile(zones.cast<std::string>());
  else if (!zones.is_none()) given = zoneNumbers(zones.cast<std::vector<std::int32_t>>());
  OpenedListing opened(listing, reading);
  Background& background = opened.background;
  ListingSource& source = *opened.source;
  MatrixResult result;
  background.run([&] {
    if (single) readMatrix<float>(source, reading, std::move(given), background, result);
    else readMatrix<double>(source, reading, std::move(given), background, result);
  });
  if (result.failure) raise(*result.failure);
  const auto size = static_cast<py::ssize_t>(result.zones.size());
  Cells* cells = result.cells.release();
  const py::capsule owner(cells, [](void* p) { delete static_cast<Cells*>(p); });
  py::array values = single ? py::array(py::array_t<float>({size, size}, static_cast<float*>(cells->data), owner))
                            : py::array(py::array_t<double>({size, size}, static_cast<double*>(cells->data), owner));
  std::vector<std::int32_t> numbers = result.zones.zones();
  return py::make_tuple(values, arrayOf(std::move(numbers)), warningList(result.warnings));
}

// Reads a listing into a format's output, whole and checked or in pieces.
template <class Format>
std::optional<Failure> readTable(ListingSource& source, const Reading& reading, Format& format, Background& background,
                                 Warnings& warnings) {
  Prepared listing;
  if (auto failure = prepare(source, reading, background, listing)) return failure;
  listing.first = std::string();
  ListingSource& read = *listing.source;
  WarningList list;
  const ListingStatus status = convertFor(read, reading, ParallelConverter::kDefaultPieceSize, format, background,
                                          reading.check ? &list : nullptr);
  if (auto failure = statusFailure(reading, status, background)) return failure;
  if (!format.complete()) return memoryFailure("not enough memory for the table");
  warnings = std::move(list.list);
  return std::nullopt;
}

// Reads a listing's table into `rows` through a Format of them, on the
// conversion's thread, after `prepare(rows, source)`; raises its failure.
template <class Format, class Rows, class Prepare>
Warnings readRows(const py::object& listing, const Reading& reading, Rows& rows, Prepare prepare) {
  OpenedListing opened(listing, reading);
  Background& background = opened.background;
  ListingSource& source = *opened.source;
  Warnings warnings;
  std::optional<Failure> failure;
  background.run([&] {
    prepare(rows, source);
    Format format(rows, reading.keepDiagonal);
    failure = readTable(source, reading, format, background, warnings);
  });
  if (failure) raise(*failure);
  return warnings;
}

py::tuple readLongFunction(const py::object& listing, const std::string& name, bool diagonal, unsigned jobs, bool check,
                           const std::string& fastPaths) {
  LongArrays rows;
  const Warnings warnings = readRows<LongArraysFormat>(
      listing, readingOf(name, jobs, diagonal, check, fastPaths), rows, [](LongArrays& columns, ListingSource& source) {
        // Room for the rows of a listing of the usual entries of 17 to 19
        // characters, where its size is known: the rows are then appended
        // without being moved. Pages that no row takes are never touched.
        if (const std::size_t bytes = source.size(); bytes != 0) {
          try {
            columns.origins.reserve(bytes / kLeastEntryBytes);
            columns.destinations.reserve(bytes / kLeastEntryBytes);
            columns.values.reserve(bytes / kLeastEntryBytes);
          } catch (const std::bad_alloc&) {
            columns = LongArrays();  // they grow as the rows come
          }
        }
      });
  return py::make_tuple(arrayOf(std::move(rows.origins)), arrayOf(std::move(rows.destinations)),
                        arrayOf(std::move(rows.values)), warningList(warnings));
}

py::tuple readWideFunction(const py::object& listing, const std::string& name, bool diagonal, unsigned jobs, bool check,
                           const std::string& fastPaths) {
  WideArrays rows;
  const Warnings warnings = readRows<WideArraysFormat>(listing, readingOf(name, jobs, diagonal, check, fastPaths), rows,
                                                       [](WideArrays&, ListingSource&) {});
  // A row per block, as long as the longest, NaN past each row's end.
  std::size_t width = 0;
  std::size_t begin = 0;
  for (const std::size_t end : rows.rowEnds) {
    width = std::max(width, end - begin);
    begin = end;
  }
  const auto height = static_cast<py::ssize_t>(rows.origins.size());
  py::array_t<double> values({height, static_cast<py::ssize_t>(width)});
  double* cells = values.mutable_data();
  begin = 0;
  for (std::size_t row = 0; row < rows.rowEnds.size(); ++row) {
    const std::size_t end = rows.rowEnds[row];
    double* out = cells + row * width;
    std::copy(rows.values.begin() + static_cast<std::ptrdiff_t>(begin), rows.values.begin() + static_cast<std::ptrdiff_t>(end), out);
    std::fill(out + (end - begin), out + width, WideArraysFormat::Sink::kEmpty);
    begin = end;
  }
  return py::make_tuple(arrayOf(std::move(rows.origins)), values, warningList(warnings));
}

py::list checkFunction(const py::object& listing, const std::string& name, bool single, const std::string& fastPaths) {
  const Reading reading = readingOf(name, 1, false, true, fastPaths);
  OpenedListing opened(listing, reading);
  Background& background = opened.background;
  ListingSource& source = *opened.source;
  Warnings warnings;
  std::optional<Failure> failure;
  background.run([&] {
    WarningList list;
    ListingChecker checker(list);
    if (single) checker.warnBeyondSinglePrecision();
    ZoneCollector found;
    ZoneFormat format(found);
    ParallelConverter frame(source.stream(), 1, ParallelConverter::kWhole, reading.paths);
    const ListingStatus status = frame.run(format, &checker);
    failure = statusFailure(reading, status, background);
    warnings = std::move(list.list);
  });
  if (failure) raise(*failure);
  return warningList(warnings);
}

}  // namespace
}  // namespace listing2od::python

PYBIND11_MODULE(_listing2od, module) {
  using namespace listing2od::python;
  module.doc() = "The conversions of the listing2od module, on the converter's library (see the package listing2od).";
  module.def("read_matrix", &readMatrixFunction, py::arg("listing"), py::arg("name"), py::arg("zones"),
             py::arg("diagonal"), py::arg("single"), py::arg("jobs"), py::arg("check"), py::arg("fast_paths"));
  module.def("read_long", &readLongFunction, py::arg("listing"), py::arg("name"), py::arg("diagonal"), py::arg("jobs"),
             py::arg("check"), py::arg("fast_paths"));
  module.def("read_wide", &readWideFunction, py::arg("listing"), py::arg("name"), py::arg("diagonal"), py::arg("jobs"),
             py::arg("check"), py::arg("fast_paths"));
  module.def("check", &checkFunction, py::arg("listing"), py::arg("name"), py::arg("single"), py::arg("fast_paths"));
  module.attr("max_zones") = listing2od::ZoneIndex::kMaxZones;
}
