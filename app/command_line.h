#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "convert/read/fast_paths.h"
#include "convert/table_options.h"

namespace listing2od {

// What the command line asks for: options first, in any order, then the
// listing and the table, or with --output TABLE the listings. "--" ends the
// options.
struct CommandLine {
  // A listing to convert, and the name of its matrix in an OMX file (empty:
  // the listing's file name without its extension).
  struct Listing {
    std::string path;
    std::string matrixName;
  };
  struct Attribute {
    std::string key;
    std::string value;
  };

  enum class Action {
    convert,
    help,
    version,
    listingMissing,  // no listing was named
    invalid,         // an option is unknown or its value is wrong; `error` says which
  };

  Action action = Action::convert;
  std::vector<Listing> listings;  // in the order given; one, unless --output names the table
  std::string listingPath;        // the first listing's
  std::string tablePath;          // the default table's name when none was given
  bool outputNamed = false;       // by --output, so that every word after the options is a listing
  bool defaultTable = false;
  // Slips the command line allows, which the program points out: a table
  // named like an option (not after "--"), and the words after the table.
  bool tableLooksLikeOption = false;
  std::vector<std::string> ignored;
  unsigned jobs = 1;  // converting threads
  FastPaths paths;    // the shortcuts the conversion takes, as the environment sets them
  std::chrono::steady_clock::duration progressAfter = std::chrono::seconds(1);  // when the progress line first shows
  bool check = false;  // also report where the listing does not fit the pattern
  TableOptions table;
  bool summary = false;  // also report the figures to check the conversion by
  // The OMX file's: its zones (a number of them, or a file of zone numbers;
  // empty: those of the listings), its deflate level, its matrix's name
  // (empty: from the listing's name), its matrices' attributes and cell type,
  // and whether it is added to an existing file.
  std::string zones;
  int omxLevel = 1;
  std::string matrixName;
  std::vector<Attribute> attributes;  // given to every matrix written, in this order (--attribute)
  bool append = false;           // add the matrices to the OMX file TABLE, where it exists
  bool singlePrecision = false;  // store 32-bit floats (--omx-type float32)
  bool quiet = false;     // show no progress line
  bool progress = false;  // show the progress line where standard error is not a terminal too
  std::string error;

  // Reads argv; defaultJobs is the number of threads when --jobs is not given.
  static CommandLine parse(int argc, const char* const* argv, unsigned defaultJobs);
};

}  // namespace listing2od
