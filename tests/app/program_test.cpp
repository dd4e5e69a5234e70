// Runs the program as a process in a fresh folder and checks what a user sees:
// the exit status, the console lines and the files left behind.
//
// LISTING2OD_TEST_PROGRAM names another build to run (a Windows build, say),
// LISTING2OD_TEST_LAUNCHER a program to start it with (wine).

#include <gtest/gtest.h>
#include <sys/wait.h>  // WEXITSTATUS: the tests run on a POSIX host
#include <unistd.h>    // geteuid

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/listing_generator.h"
#include "convert/matrix/omx_writer.h"
#include "convert/read/line_scan.h"

namespace listing2od {
namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset, so exporting LISTING2OD_TEST_PROGRAM with
// nothing in it still runs the program that the build names.
std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Initialised before main and above the other constants of this file. The name may be a path with
// blanks or quotes, as it reaches the shell through appendWord.
const std::string kProgram = environment("LISTING2OD_TEST_PROGRAM", LISTING2OD_PROGRAM);
// Empty means that the program is started directly. A launcher is put into commands without
// quotes, so it may carry arguments of its own, and its presence alone makes onWindows true and
// turns on the removal of CRs in normalized.
const std::string kLauncher = environment("LISTING2OD_TEST_LAUNCHER", "");

// Appends a word to a shell command, quoted so that the shell takes it as it is.
void appendWord(std::string& command, const std::string& word) {
  // The blank before the quote parts the word from what stands before it, so callers append one
  // word after another without adding separators. An empty word becomes '' and still reaches the
  // program as an argument, which a bare blank would lose.
  command += " '";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens the word again: it's becomes 'it'\''s', which the shell joins into one
    // argument.
    if (c == '\'') command += "'\\''";
    else command += c;
  }
  command += '\'';
}

// Binary mode keeps CR LF as two bytes, which the expected tables rely on. A file that cannot be
// opened gives an empty string, so a comparison with "" does not tell an empty file from a missing
// one; tests that care look at files() or fs::exists as well.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Skips a test whose Python readers are missing; where
// LISTING2OD_TEST_NEEDS_READERS is set, as CI sets it once it has installed
// them, the test fails instead, so that it cannot pass unseen.
#define SKIP_WITHOUT_READERS(why)                                                  \
  do {                                                                             \
    if (std::getenv("LISTING2OD_TEST_NEEDS_READERS") != nullptr) FAIL() << (why); \
    GTEST_SKIP() << (why);                                                         \
  } while (false)

// Returns the cells that a matrix of one of the tests' own listings holds, a
// line origin,destination,value each, in listing order (a later one wins),
// without the diagonal's: read from their regular form ("Origin  N" lines,
// then "dest: value" pairs), not by the program.
std::string cellsOf(const std::string& listing) {
  std::string cells;
  std::istringstream lines(listing);
  std::string line;
  std::string origin;
  for (int number = 0; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string word;
    if (number < 5 || !(words >> word)) continue;
    if (word == "Origin" || word == "ORIGIN") {
      words >> origin;
      continue;
    }
    do {
      if (word.back() != ':') break;
      const std::string destination = word.substr(0, word.size() - 1);
      std::string value;
      words >> value;
      if (destination != origin) cells += origin + "," + destination + "," + value + "\n";
    } while (words >> word);
  }
  return cells;
}

// What one run left to look at. The status is the program's exit status, or -1 where the shell did
// not exit normally; both texts have gone through normalized, so a test compares with LF line ends
// on either system.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device random;
    // The random suffix keeps tests that run at the same time in several processes from working in
    // one folder.
    dir_ = fs::temp_directory_path() / ("listing2od-test-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing, so a
    // file that cannot be removed does not turn a passed test into a failed one.
    fs::remove_all(dir_, ignored);
  }

  // Runs the program in the test's folder; `input` feeds standard input
  // through a pipe, or else standard input comes from the file `inputFile`.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "", const std::string& inputFile = "") {
    std::string command = "cd";
    appendWord(command, dir_.string());
    command += " &&";
    if (!input.empty()) {
      command += " cat";
      appendWord(command, (dir_ / ".stdin").string());
      command += " |";
    }
    if (!kLauncher.empty()) command += " " + kLauncher;
    appendWord(command, kProgram);
    for (const std::string& arg : args) appendWord(command, arg);
    if (!inputFile.empty()) {
      command += " <";
      appendWord(command, inputFile);
    }
    command += " >";
    appendWord(command, (dir_ / ".stdout").string());
    command += " 2>";
    appendWord(command, (dir_ / ".stderr").string());
    if (!input.empty()) writeFile(dir_ / ".stdin", input);
    const int raw = std::system(command.c_str());
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, normalized(readFile(dir_ / ".stdout")),
                    normalized(readFile(dir_ / ".stderr"))};
    for (const char* name : {".stdin", ".stdout", ".stderr"}) fs::remove(dir_ / name);
    return outcome;
  }

  // Console text with the CR that a Windows console adds to each line end removed.
  static std::string normalized(std::string text) {
    // A build started without a launcher is compared byte for byte, so a stray CR in its console
    // text still fails a test. With one, only a CR directly before an LF goes: "a\r\n" becomes
    // "a\n", while the CR that ends a progress update stays.
    if (kLauncher.empty()) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    }
    return out;
  }

  // Runs a shell command in the test's folder, with PROGRAM standing for the
  // program to test; returns its exit status.
  int shell(const std::string& command) {
    // The replacement is the launcher and the quoted program, built once. Those quotes keep their
    // meaning inside the double-quoted command that the terminal test hands to script.
    std::string program;
    if (!kLauncher.empty()) program += kLauncher + " ";
    appendWord(program, kProgram);
    std::string line = "cd";
    appendWord(line, dir_.string());
    line += " && ";
    // Copies the command up to each PROGRAM, then the replacement, and goes on behind the 7
    // letters of the word, so inserted text is not searched again. Without a further match, found
    // - at is larger than what is left and substr takes the rest. The word is replaced inside
    // longer words too, so commands must not hold it otherwise.
    for (std::size_t at = 0;;) {
      const std::size_t found = command.find("PROGRAM", at);
      line += command.substr(at, found - at);
      if (found == std::string::npos) break;
      line += program;
      at = found + 7;
    }
    // The status is that of the last command in the line. Tests that want the program's own status
    // from the middle of a pipeline therefore write $? to a file or compare it with test.
    const int raw = std::system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // A directory gives its entries in no fixed order, so the names are sorted and expected lists
  // must be in ascending byte order: capitals come before small letters, and '-' before both.
  // Hidden names and folders are listed too, which is how a temporary file left behind shows up.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Made in SetUp and removed with all it holds in TearDown. Google Test builds a new fixture
  // object for each test, so nothing carries over from one test to the next.
  fs::path dir_;
};

// Five header lines, then two blocks, each ended by an empty line. The origins stand out of order,
// the blocks differ in length, each has a diagonal entry (2 to 2 is 0, 1 to 1 is 7), and one value
// has a Fortran D exponent. Many expected texts derive from it, line numbers and totals among
// them, so a change here reaches far.
const std::string kListing =
    "MATRIX LISTING\n\n\n\n\n"
    " ORIGIN  2\n    1:  3.5       2:  0.0       3:  1.0       4:  2.5E+06   5:  4E-5\n    6:  0.25\n\n"
    " ORIGIN  1\n    1:  7         2:  1.5D+02\n\n";
// Rows keep the listing's order, each begins with its origin, and the diagonal cell stays empty:
// origin 2 has nothing in its second place, origin 1 nothing in its first. Exponents are written
// with three digits, so 2.5E+06 becomes 2.5e+006, and 1.5D+02 becomes plain 150.
const std::string kTable = "2,3.5,,1,2.5e+006,4e-005,0.25\r\n1,,150\r\n";
// The readings are 0 because a small listing is done within a second. Tests with large listings or
// pauses compare through withoutReadings instead.
const std::string kThreeLines = "Clock\t\t0 : Starting\nClock\t\t0 : Finishing\nCPU time elapsed: 0 sec\n";
// The console lines of a run without a TABLE argument, with one line more than kThreeLines.
const std::string kFourLines =
    "Clock\t\t0 : Starting\nClock\t\t0 : Argument(s) missing...Default output file name used\n"
    "Clock\t\t0 : Finishing\nCPU time elapsed: 0 sec\n";
// What is on standard output when a run ends after its start but before any conversion, as with a
// listing that cannot be opened.
const std::string kStartOnly = "Clock\t\t0 : Starting\n";

// Any launcher counts as Windows, whatever it starts, and so does a program whose name ends in
// .exe. The answer chooses the error texts expected and skips what needs POSIX devices, FIFOs or
// signals.
bool onWindows() { return !kLauncher.empty() || kProgram.ends_with(".exe"); }

// Console text with its clock readings, which depend on the machine's speed, taken out.
std::string withoutReadings(const std::string& text) {
  // Every digit goes, not just the clock's: "Clock\t\t12 : Finishing" and "Clock\t\t0 : Finishing"
  // both become "Clock\t\t : Finishing". Both sides of a comparison must pass through here, and a
  // wrong number elsewhere in the text is not noticed.
  std::string out;
  for (char c : text) {
    if (c < '0' || c > '9') out += c;
  }
  return out;
}

// Unmounts what a test mounted at `path` when it goes.
struct Unmount {
  fs::path path;
  ~Unmount() { std::system(("umount '" + path.string() + "' 2>/dev/null").c_str()); }
};

// A listing of about 20 MB whose blocks are larger than the pieces it is cut into.
std::string largeListing() {
  std::string listing;
  // The generator hands over its text in pieces, which are joined here. Later tests convert this
  // listing with --zones 15000, which goes with the 15000 given here, so the two have to change
  // together.
  bench::ListingGenerator(70, 15000).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  return listing;
}

// The plain case that the others vary: both names given, no options, nothing on standard error.
TEST_F(ProgramTest, ConvertsAListingIntoATable) {
  writeFile(dir_ / "trips.lst", kListing);
  const Outcome outcome = run({"trips.lst", "trips.csv"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kThreeLines);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(readFile(dir_ / "trips.csv"), kTable);
}

TEST_F(ProgramTest, WritesTheTableInTheShapeAsked) {
  writeFile(dir_ / "trips.lst", kListing);
  const std::string head = "origin,destination,value\r\n";
  // Each args list refers to an array that lives as long as cases, because the list is initialised
  // inside the aggregate. A list assigned or returned from elsewhere would refer to an array
  // already gone.
  const struct {
    std::initializer_list<std::string> args;
    std::string table;
    int status = 0;
  } cases[] = {
      {{"--format", "wide", "trips.lst", "t.csv"}, kTable},
      {{"--format", "long", "trips.lst", "t.csv"},
       head + "2,1,3.5\r\n2,3,1\r\n2,4,2.5e+006\r\n2,5,4e-005\r\n2,6,0.25\r\n1,2,150\r\n"},
      {{"--format=long", "--diagonal", "--jobs", "3", "trips.lst", "t.csv"},
       head + "2,1,3.5\r\n2,2,0\r\n2,3,1\r\n2,4,2.5e+006\r\n2,5,4e-005\r\n2,6,0.25\r\n1,1,7\r\n1,2,150\r\n"},
      {{"--diagonal", "trips.lst", "t.csv"}, "2,3.5,0,1,2.5e+006,4e-005,0.25\r\n1,7,150\r\n"},
      {{"--format", "long", "--check", "trips.lst", "t.csv"},
       head + "2,1,3.5\r\n2,3,1\r\n2,4,2.5e+006\r\n2,5,4e-005\r\n2,6,0.25\r\n1,2,150\r\n", 3},
  };
  // One table name serves all cases, so each run also has to replace the table of the one before.
  // The last case ends with 3 since --check finds something in kListing; the warning, that origin
  // 1 has 2 cells and the first row 6, is spelled out in the terminal test. The table is the same
  // with and without it.
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.table;
    EXPECT_EQ(outcome.out, kThreeLines);
    EXPECT_EQ(readFile(dir_ / "t.csv"), c.table);
  }
  // The header stands in every long table, one without rows too.
  writeFile(dir_ / "empty.lst", "");
  EXPECT_EQ(run({"--format", "long", "empty.lst", "empty.csv"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "empty.csv"), head);
  if (!onWindows()) {
    const Outcome piped = run({"--format", "long", "-", "-"}, kListing);
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out.starts_with(head + "2,1,3.5\r\n")) << piped.out;
  }
}

TEST_F(ProgramTest, ReportsTotalsAsTheLastLine) {
  writeFile(dir_ / "trips.lst", kListing);
  // The total takes in all 8 entries: 3.5 + 0 + 1 + 2500000 + 0.00004 + 0.25 for origin 2 and 7 +
  // 150 for origin 1 give 2500161.75004. The diagonal, 0 and 7, is not in the table, which leaves
  // 2500154.75004.
  const Outcome wide = run({"--summary", "trips.lst", "t.csv"});
  EXPECT_EQ(wide.status, 0);
  EXPECT_EQ(wide.out, kThreeLines);
  EXPECT_EQ(wide.err, "listing2od: trips.lst: 2 blocks, 8 entries (1 of them 0); total 2500161.75004, diagonal 7, "
                      "in the table 2500154.75004\n");
  EXPECT_EQ(readFile(dir_ / "t.csv"), kTable);
  // Neither the shape nor the number of threads may change the totals.
  const Outcome longForm = run({"--summary", "--format", "long", "--jobs", "4", "trips.lst", "t.csv"});
  EXPECT_EQ(longForm.err, "listing2od: trips.lst: 2 blocks, 8 entries (1 of them 0); total 2500161.75004, diagonal 7, "
                          "in the table 2500154.75004\n");
  // After the warnings and the failure, and with their status.
  writeFile(dir_ / "bad.lst", "h\nh\nh\nh\nh\nORIGIN\n    1:  1\n    2:  2" + std::string(200, ' ') + "\n\n");
  const Outcome bad = run({"--check", "--summary", "bad.lst", "bad.csv"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "bad.lst:6: warning: origin line holds no origin number; read as 0 (\"ORIGIN\")\n"
            "listing2od: bad.lst:8: line longer than 199 characters; conversion stopped\n"
            "listing2od: 1 warning in bad.lst\n"
            "listing2od: bad.lst: 1 block, 2 entries (0 of them 0); total 3, diagonal 0, in the table 3\n");
}

TEST_F(ProgramTest, ConvertsTheSample) {
  fs::copy_file(LISTING2OD_SAMPLE, dir_ / "sample.lst");
  EXPECT_EQ(run({"sample.lst", "sample.csv"}).status, 0);
  // The expected table lies in the sample's own folder, so the two have to be kept together there.
  const fs::path expected = fs::path(LISTING2OD_SAMPLE).replace_filename("sample_od_table.csv");
  EXPECT_EQ(readFile(dir_ / "sample.csv"), readFile(expected));
}

// Returns the text of the fenced block that follows the line "<!-- MARKER"
// in the README, each line ended by LF; empty when there is none.
std::string readmeBlock(const std::string& marker) {
  // The README is read from the source folder at each call, so an edit to its examples takes
  // effect without building the tests again.
  const std::string readme = readFile(fs::path(LISTING2OD_SOURCE) / "README.md");
  const std::size_t at = readme.find("\n<!-- " + marker);
  if (at == std::string::npos) return "";
  const std::string fence = "\n```text\n";
  const std::size_t first = readme.find(fence, at + 1);
  // The search starts inside the opening fence, which it cannot match, as that goes on with
  // "text". If no fence was found, first + 1 wraps round to 0 and the search is harmless, since
  // the next line looks at first as well.
  const std::size_t last = readme.find("\n```\n", first + 1);
  if (first == std::string::npos || last == std::string::npos) return "";
  // The length runs up to and including the LF that begins the closing fence, so the last line of
  // the block keeps its line end. A block without lines gives an empty string.
  return readme.substr(first + fence.size(), last + 1 - (first + fence.size()));
}

// The README has LF line ends and the tables CR LF, so a table is brought to the README's form
// before they are compared.
std::string withoutCr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// The README's first example is the sample's first blocks and the tables
// the program writes for them, as they are.
TEST_F(ProgramTest, ConvertsTheReadmesFirstExampleAsItShows) {
  const std::string listing = readmeBlock("sample listing");
  // Must stop the test: with an empty listing the next checks would compare against next to
  // nothing.
  ASSERT_FALSE(listing.empty());
  EXPECT_TRUE(readFile(LISTING2OD_SAMPLE).starts_with(listing + "\n")) << listing;
  // The LF added is the empty line that ends the last block, which the README's fenced block
  // leaves out. The check above shows that the sample has it at the same place.
  writeFile(dir_ / "sample_listing.txt", listing + "\n");
  const struct {
    const char* format;
    const char* marker;
  } cases[] = {{"wide", "sample wide"}, {"long", "sample long"}};
  for (const auto& c : cases) {
    const Outcome outcome = run({"--format", c.format, "sample_listing.txt", "table.csv"});
    EXPECT_EQ(outcome.status, 0) << c.format;
    const std::string table = readFile(dir_ / "table.csv");
    // Looked at before withoutCr takes the CRs away; a table with bare LF line ends would pass the
    // comparison below.
    EXPECT_NE(table.find("\r\n"), std::string::npos) << c.format;
    EXPECT_EQ(withoutCr(table), readmeBlock(c.marker)) << c.format;
  }
}

TEST_F(ProgramTest, AnswersHelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    const Outcome outcome = run({option, "trips.csv"});
    EXPECT_EQ(outcome.status, 0) << option;
    EXPECT_TRUE(outcome.out.starts_with("Usage: listing2od [OPTION]... LISTING [TABLE]\n")) << outcome.out;
    EXPECT_NE(outcome.out.find("default_od_table.txt"), std::string::npos);
    EXPECT_EQ(outcome.out.find("Clock"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
  }
  // The formats of this build, or of another with the same HDF5 (the
  // Windows build that CI tests).
  std::string formats = "formats: wide, long";
  if (OmxWriter::available()) {
    const std::array<unsigned, 3> hdf5 = OmxWriter::libraryVersion();
    EXPECT_GT(hdf5[0] + hdf5[1], 0u);
    formats += ", omx (HDF5 " + std::to_string(hdf5[0]) + "." + std::to_string(hdf5[1]) + "." + std::to_string(hdf5[2]) +
               ", " + OmxWriter::compressorVersion() + ")";
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  const ByteSteps widest = byteStepsFor(LineScan::widest);
  const std::string steps = widest == ByteSteps::avx2 ? "AVX2" : widest == ByteSteps::sse2 ? "SSE2" : "portable";
  EXPECT_EQ(version.out, "listing2od " LISTING2OD_VERSION "\n" + formats + "\nfast paths: on (" + steps + " steps)\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(files().empty());
}

// Sets an environment variable for the programs a test runs, and restores it.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(ProgramTest, TakesTheSettingsOfTheEnvironment) {
  const struct {
    const char* setting;
    const char* paths;
  } cases[] = {{"", nullptr},
               {"on", nullptr},
               {"off", "off"},
               {"sse2", byteStepsFor(LineScan::sse2) == ByteSteps::sse2 ? "on (SSE2 steps)" : "on (portable steps)"},
               {"portable", "on (portable steps)"}};
  const Outcome usual = run({"--version"});
  const std::string usualPaths = usual.out.substr(usual.out.find("fast paths: "));
  for (const auto& c : cases) {
    const ScopedVariable paths("LISTING2OD_FAST_PATHS", c.setting);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0) << c.setting;
    EXPECT_EQ(version.out.substr(version.out.find("fast paths: ")),
              c.paths != nullptr ? std::string("fast paths: ") + c.paths + "\n" : usualPaths)
        << c.setting;
  }
  writeFile(dir_ / "trips.lst", kListing);
  const struct {
    const char* name;
    const char* value;
    const char* err;
  } wrong[] = {
      {"LISTING2OD_FAST_PATHS", "fast", "LISTING2OD_FAST_PATHS is 'fast'; it takes on, off, sse2 or portable"},
      {"LISTING2OD_PROGRESS_AFTER", "soon", "LISTING2OD_PROGRESS_AFTER is 'soon'; it takes seconds from 0 to 3600, such as 0.5"},
      {"LISTING2OD_PROGRESS_AFTER", "-1", "LISTING2OD_PROGRESS_AFTER is '-1'; it takes seconds from 0 to 3600, such as 0.5"},
      {"LISTING2OD_PROGRESS_AFTER", "2s", "LISTING2OD_PROGRESS_AFTER is '2s'; it takes seconds from 0 to 3600, such as 0.5"},
  };
  for (const auto& c : wrong) {
    const ScopedVariable setting(c.name, c.value);
    const Outcome outcome = run({"trips.lst", "t.csv"});
    EXPECT_EQ(outcome.status, 2) << c.value;
    EXPECT_EQ(outcome.out, "") << c.value;
    EXPECT_EQ(outcome.err, std::string("listing2od: ") + c.err + "\n");
    EXPECT_EQ(files(), std::vector<std::string>{"trips.lst"}) << c.value;
  }
}

// Every path gives the same tables, messages and status, on one thread and
// on several, including a listing's damaged and irregular lines.
TEST_F(ProgramTest, GivesTheSameTablesWhateverFastPathsItTakes) {
  std::string listing;
  bench::ListingGenerator(40, 700, 9).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  listing += "Origin  41\n   3:  12345.6789   5: 007   9:-0.000012345  12: 1e400\n 13: 5x  14:  .5  15: 1,5\n\n";
  writeFile(dir_ / "whole.lst", listing);
  // The text tables are written up to an over-long line; a matrix is kept only whole.
  writeFile(dir_ / "trips.lst", listing + "Origin  42\n" + std::string(210, ' ') + "\n");
  std::vector<std::string> formats = {"wide", "long"};
  if (OmxWriter::available()) formats.push_back("omx");
  for (const std::string& format : formats) {
    for (const char* jobs : {"1", "4"}) {
      std::string expected;
      Outcome expectedOutcome;
      for (const char* setting : {"on", "off", "sse2", "portable"}) {
        const ScopedVariable paths("LISTING2OD_FAST_PATHS", setting);
        const Outcome outcome =
            run({"--format", format, "--jobs", jobs, "--summary", format == "omx" ? "whole.lst" : "trips.lst", "t.out"});
        const std::string table = readFile(dir_ / "t.out");
        fs::remove(dir_ / "t.out");
        const std::string where = format + ", jobs " + jobs + ", " + setting;
        if (expected.empty()) {
          EXPECT_EQ(outcome.status, format == "omx" ? 0 : 2) << where;
          expected = table;
          expectedOutcome = outcome;
          ASSERT_FALSE(expected.empty()) << where;
          continue;
        }
        EXPECT_TRUE(table == expected) << where;
        EXPECT_EQ(outcome.status, expectedOutcome.status) << where;
        EXPECT_EQ(outcome.err, expectedOutcome.err) << where;
      }
    }
  }
}

TEST_F(ProgramTest, TakesWordsAfterTheOptionsAsPaths) {
  // Files that bear the names of options: converting them proves that the word was taken as a path
  // and not as the option.
  writeFile(dir_ / "--help", kListing);
  writeFile(dir_ / "--jobs", kListing);
  const struct {
    std::initializer_list<std::string> args;
    const char* table;
  } cases[] = {
      {{"./--help", "--version"}, "--version"},
      {{"--", "--jobs", "t1.csv"}, "t1.csv"},
      {{"--jobs", "2", "--", "--help", "t2.csv"}, "t2.csv"},
      {{"--jobs=3", "--jobs", "1", "--", "--jobs", "t3.csv"}, "t3.csv"},
      {{"--jobs", "4000000000", "--", "--help", "t4.csv"}, "t4.csv"},
      {{"--jobs", "4294967296", "--", "--help", "t5.csv"}, "t5.csv"},
      {{"--jobs=99999999999999999999", "--", "--help", "t6.csv"}, "t6.csv"},
      {{"--jobs", "007", "--", "--help", "t7.csv"}, "t7.csv"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << c.table;
    EXPECT_EQ(outcome.out, kThreeLines) << c.table;
    EXPECT_EQ(readFile(dir_ / c.table), kTable) << c.table;
  }
}

TEST_F(ProgramTest, RefusesWrongOptionsBeforeDoingAnything) {
  writeFile(dir_ / "trips.lst", kListing);
  const struct {
    std::initializer_list<std::string> args;
    const char* message;
  } cases[] = {
      {{"--HELP", "trips.lst"}, "unknown option '--HELP'"},
      {{"--jobs", "2", "-x", "trips.lst"}, "unknown option '-x'"},
      {{"--jobs", "0", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not '0'"},
      {{"--jobs=-2", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not '-2'"},
      {{"--jobs", "1.5", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not '1.5'"},
      {{"--jobs=", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not ''"},
      {{"--jobs", "000", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not '000'"},
      {{"--jobs", "+3", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not '+3'"},
      {{"--jobs", "12x", "trips.lst"}, "option '--jobs' needs a whole number from 1 up, not '12x'"},
      {{"--jobs"}, "option '--jobs' needs a whole number from 1 up"},
      {{"--format", "tall", "trips.lst"}, "option '--format' needs wide, long or omx, not 'tall'"},
      {{"--format=Long", "trips.lst"}, "option '--format' needs wide, long or omx, not 'Long'"},
      {{"--format"}, "option '--format' needs wide, long or omx"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, "") << c.message;
    // An unknown option points at the help.
    const std::string hint =
        std::string(c.message).starts_with("unknown option") ? "listing2od: listing2od --help tells how to use it\n" : "";
    EXPECT_EQ(outcome.err, std::string("listing2od: ") + c.message + "\n" + hint);
    EXPECT_EQ(files(), std::vector<std::string>{"trips.lst"}) << c.message;
  }
}

TEST_F(ProgramTest, ReportsAMissingListingArgument) {
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kStartOnly + "Argument(s) missing...");
  EXPECT_EQ(outcome.err, "listing2od: no LISTING named; listing2od --help tells how to use it\n");
  EXPECT_TRUE(files().empty());
}

TEST_F(ProgramTest, WritesTheDefaultTableWhenNoneIsNamed) {
  writeFile(dir_ / "trips.lst", kListing);
  // The old table is longer than the new one, so its tail would show if the file were overwritten
  // in place without being cut.
  writeFile(dir_ / "default_od_table.txt", "old table, much longer than the new one ...........\r\n");
  const Outcome outcome = run({"trips.lst"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kFourLines);
  EXPECT_EQ(readFile(dir_ / "default_od_table.txt"), kTable);
}

TEST_F(ProgramTest, EmptiesAnExistingTableForAListingWithoutBlocks) {
  writeFile(dir_ / "short.lst", "h1\nh2\nh3\nh4\nh5\n");
  writeFile(dir_ / "table.csv", "old\r\n");
  const Outcome outcome = run({"short.lst", "table.csv"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "listing2od: no blocks in short.lst: is it a matrix listing?\n");
  EXPECT_EQ(readFile(dir_ / "table.csv"), "");
}

// A file that is no listing, or one in an encoding the reading cannot take,
// is named for what it is: an empty file, a CSV, UTF-16 (as Windows
// PowerShell writes text), a UTF-8 byte order mark that puts the first line
// over its limit.
TEST_F(ProgramTest, SaysWhenAFileIsNoListingItCanRead) {
  std::string utf16;
  for (const char c : kListing) utf16 += std::string(1, c) + '\0';
  std::string utf16be;
  for (const char c : kListing) utf16be += std::string(1, '\0') + c;
  const std::string longHead = std::string(48, 'h') + "\n";
  const std::string powerShell =
      "; convert it to UTF-8 or ASCII first (PowerShell: Get-Content in.lst | Set-Content -Encoding ascii NEW; "
      "elsewhere: iconv -f UTF-16 -t UTF-8 in.lst > NEW)\n";
  const struct {
    const char* name;
    std::string listing;
    int status;
    std::string err;
  } cases[] = {
      {"empty", "", 0, "listing2od: no blocks in in.lst: is it a matrix listing?\n"},
      {"a long table", "origin,destination,value\r\n" + std::string("1,2,3.5\r\n1,3,4\r\n2,1,5\r\n3,1,1\r\n4,4,4\r\n"),
       0, "listing2od: no entries in in.lst: is it a matrix listing?\n"},
      {"UTF-16 with its mark", "\xff\xfe" + utf16, 2, "listing2od: in.lst is UTF-16 text" + powerShell},
      {"UTF-16 without a mark", utf16, 2, "listing2od: in.lst is UTF-16 text" + powerShell},
      {"big-endian UTF-16", "\xfe\xff" + utf16be, 2, "listing2od: in.lst is UTF-16 text" + powerShell},
      {"a byte order mark that the first line cannot hold", "\xef\xbb\xbf" + longHead + kListing.substr(kListing.find('\n') + 1),
       2,
       "listing2od: in.lst begins with a UTF-8 byte order mark, which puts its first line over 49 characters; save it as "
       "UTF-8 without the mark, or as ASCII, first\n"},
      {"a byte order mark that the first line holds", "\xef\xbb\xbf" + kListing, 0, ""},
  };
  for (const auto& c : cases) {
    for (const char* format : {"wide", "omx"}) {
      if (format == std::string("omx") && !OmxWriter::available()) continue;
      writeFile(dir_ / "in.lst", c.listing);
      const Outcome outcome = run({"--format", format, "in.lst", "out.table"});
      EXPECT_EQ(outcome.status, c.status) << c.name << ", " << format;
      EXPECT_EQ(outcome.err, c.err) << c.name << ", " << format;
      // A refused listing leaves no table.
      EXPECT_EQ(fs::exists(dir_ / "out.table"), c.status == 0) << c.name << ", " << format;
      fs::remove(dir_ / "out.table");
    }
  }
  EXPECT_EQ(run({"in.lst", "out.csv"}).out, kThreeLines);
  EXPECT_EQ(readFile(dir_ / "out.csv"), kTable);
}

// A table's name that says another format than the one written gets a line;
// the default table of an OMX run is named as one.
TEST_F(ProgramTest, SaysWhenATablesNameSaysAnotherFormat) {
  writeFile(dir_ / "trips.lst", kListing);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"trips.lst", "trips.omx"}, "listing2od: table 'trips.omx' is written as a wide CSV table, though its name ends in "
                                   ".omx (--format omx writes OMX files)\n"},
      {{"--format", "long", "trips.lst", "trips.H5"},
       "listing2od: table 'trips.H5' is written as a long CSV table, though its name ends in .h5 (--format omx writes OMX "
       "files)\n"},
      {{"trips.lst", "trips.csv"}, ""},
      {{"trips.lst", "trips.omx.csv"}, ""},
      {{"trips.lst", "folder.omx/trips"}, ""},
      {{"--format", "omx", "trips.lst", "trips.csv"}, "listing2od: table 'trips.csv' is written as an OMX file, though its name ends in .csv\n"},
      {{"--format", "omx", "trips.lst", "trips.omx"}, ""},
  };
  fs::create_directory(dir_ / "folder.omx");
  for (const auto& c : cases) {
    if (c.args[0] == "--format" && c.args[1] == "omx" && !OmxWriter::available()) continue;
    std::string command;
    for (const std::string& arg : c.args) command += arg + " ";
    const Outcome outcome = c.args.size() == 2 ? run({c.args[0], c.args[1]})
                            : run({c.args[0], c.args[1], c.args[2], c.args[3]});
    EXPECT_EQ(outcome.status, 0) << command;
    EXPECT_EQ(outcome.err, c.err) << command;
  }
  if (!OmxWriter::available()) return;
  const Outcome omx = run({"--format", "omx", "trips.lst"});
  EXPECT_EQ(omx.status, 0);
  EXPECT_EQ(omx.err, "");
  EXPECT_EQ(readFile(dir_ / "default_od_table.omx").substr(1, 3), "HDF");
  EXPECT_FALSE(fs::exists(dir_ / "default_od_table.txt"));
}

// Several existing listings where a listing and its table belong: the one
// that would be the table is a listing too, so nothing is written; a TABLE
// that does not exist yet, or words after it that name no file, convert as
// before, the words ignored with their line.
TEST_F(ProgramTest, RefusesToTakeAListingForTheTable) {
  for (const char* name : {"a.lst", "b.lst", "c.lst", "old.csv"}) writeFile(dir_ / name, kListing);
  const std::string refused =
      "' exists and more listings follow it, so it is not taken for the table; nothing written (to convert several "
      "listings into one file, use ";
  for (const auto& args : {std::vector<std::string>{"a.lst", "b.lst", "c.lst"},
                           std::vector<std::string>{"--format", "omx", "a.lst", "b.lst", "c.lst"},
                           std::vector<std::string>{"a.lst", "old.csv", "c.lst"}}) {
    const bool omx = args[0] == "--format";
    if (omx && !OmxWriter::available()) continue;
    const Outcome outcome = omx ? run({args[0], args[1], args[2], args[3], args[4]}) : run({args[0], args[1], args[2]});
    EXPECT_EQ(outcome.status, 2) << args[1];
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "listing2od: '" + args[omx ? 3 : 1] + refused + (omx ? "" : "--format omx ") + "--output TABLE)\n");
    EXPECT_EQ(readFile(dir_ / args[omx ? 3 : 1]), kListing);
    EXPECT_EQ(files(), (std::vector<std::string>{"a.lst", "b.lst", "c.lst", "old.csv"}));
  }
  const Outcome newTable = run({"a.lst", "new.csv", "b.lst"});
  EXPECT_EQ(newTable.status, 0);
  EXPECT_EQ(newTable.err, "listing2od: ignored after TABLE: 'b.lst' (options come before LISTING)\n");
  EXPECT_EQ(readFile(dir_ / "new.csv"), kTable);
  const Outcome noFile = run({"a.lst", "old.csv", "--summary"});
  EXPECT_EQ(noFile.status, 0);
  EXPECT_EQ(readFile(dir_ / "old.csv"), kTable);
}

TEST_F(ProgramTest, IgnoresArgumentsAfterTheSecond) {
  writeFile(dir_ / "trips.lst", kListing);
  // Even --help does nothing after LISTING. Standard error is left out here, since the next test
  // looks at what is said about such words.
  const Outcome outcome = run({"trips.lst", "trips.csv", "more.csv", "--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kThreeLines);
  EXPECT_EQ(files(), (std::vector<std::string>{"trips.csv", "trips.lst"}));
}

// Options after LISTING are taken as names or ignored, as they always were,
// and a line on standard error says so; the table and the status are as
// without it.
TEST_F(ProgramTest, PointsOutOptionsAfterTheListing) {
  writeFile(dir_ / "trips.lst", kListing);
  const std::string ignored = "listing2od: ignored after TABLE: ";
  const std::string options = " (options come before LISTING)\n";
  const struct {
    std::initializer_list<std::string> args;
    const char* table;  // the file the table is written to
    std::string err;
  } cases[] = {
      {{"trips.lst", "out.csv", "--format", "omx"}, "out.csv", ignored + "'--format' 'omx'" + options},
      {{"trips.lst", "--format", "long", "out.csv"}, "--format",
       ignored + "'long' 'out.csv'" + options +
           "listing2od: the table is named '--format', which looks like an option (options come before LISTING; "
           "./--format names such a file without this line)\n"},
      {{"trips.lst", "-x"}, "-x",
       "listing2od: the table is named '-x', which looks like an option (options come before LISTING; "
       "./-x names such a file without this line)\n"},
      {{"trips.lst", "./--format"}, "--format", ""},
      {{"--", "trips.lst", "--format"}, "--format", ""},
      {{"--jobs", "2", "trips.lst", "out.csv"}, "out.csv", ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << c.table;
    EXPECT_EQ(outcome.out, kThreeLines) << c.table;
    EXPECT_EQ(outcome.err, c.err) << c.table;
    EXPECT_EQ(readFile(dir_ / c.table), kTable) << c.table;
    // The names of the tables used here all sort before trips.lst. The table is removed afterwards
    // so that the next case finds the listing alone.
    EXPECT_EQ(files(), (std::vector<std::string>{c.table, "trips.lst"})) << c.table;
    fs::remove(dir_ / c.table);
  }
}

TEST_F(ProgramTest, ReadsListingsThroughAPipe) {
  if (onWindows()) GTEST_SKIP() << "/dev/stdin is a POSIX path";
  // The device is opened by its name like any other file, but what it leads to is a pipe, so the
  // listing cannot be measured or read twice.
  const Outcome outcome = run({"/dev/stdin", "trips.csv"}, kListing);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(readFile(dir_ / "trips.csv"), kTable);
}

TEST_F(ProgramTest, ReadsStandardInputForADash) {
  // A line of one CR, which is not empty, is read as it is: text mode would make it empty.
  const std::string listing =
      "h\r\nh\r\nh\r\nh\r\nh\r\nORIGIN  1\r\n    1:  1\r\n\r\r\n    2:  2\r\n\r\nORIGIN  2\r\n    1:  3\r\n\x1a\r\n";
  // One thread and several must agree. The line of a single CR does not end the first block, so
  // origin 1 still gets its second entry and the row is 1,,2. The Ctrl-Z at the end adds no value
  // to origin 2.
  for (const char* jobs : {"1", "4"}) {
    const Outcome outcome = run({"--jobs", jobs, "-", "t.csv"}, listing);
    EXPECT_EQ(outcome.status, 0) << jobs;
    EXPECT_EQ(outcome.out, kThreeLines) << jobs;
    EXPECT_EQ(readFile(dir_ / "t.csv"), "1,,2\r\n2,3\r\n") << jobs;
  }
  writeFile(dir_ / "-", kListing);
  // The pipe carries another listing, one with origin 9. That the table is kTable shows that ./-
  // was read as the file and standard input left alone.
  EXPECT_EQ(run({"./-", "file.csv"}, "h\nh\nh\nh\nh\nORIGIN  9\n\n").status, 0);
  EXPECT_EQ(readFile(dir_ / "file.csv"), kTable);
  // A dash as the only name still counts as a listing, so the table goes to the default name.
  const Outcome table = run({"-"}, listing);
  EXPECT_EQ(table.out, kFourLines);
  EXPECT_EQ(readFile(dir_ / "default_od_table.txt"), "1,,2\r\n2,3\r\n");
}

TEST_F(ProgramTest, ReportsUnreadableStandardInputByItsDash) {
  if (onWindows()) GTEST_SKIP() << "a folder as standard input is a POSIX shell's";
  fs::create_directory(dir_ / "folder");
  // A folder can be opened for reading, and fails at the first read. The message therefore says
  // "cannot read" and not "cannot open", and the table has not been created by then.
  const Outcome outcome = run({"-", "t.csv"}, "", (dir_ / "folder").string());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "listing2od: cannot read listing '-': Is a directory\n");
  EXPECT_EQ(files(), std::vector<std::string>{"folder"});
}

TEST_F(ProgramTest, TakesNamesOutsideEveryCodePage) {
  const std::string name = "Z\xc3\xbcrich-\xe6\x9d\xb1\xe4\xba\xac";  // Zürich-東京, in UTF-8
  // The path is built from char8_t text, which std::filesystem takes as UTF-8 whatever the locale.
  // The program gets the same bytes on its command line, so both must arrive at one file name.
  writeFile(dir_ / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.c_str()))).concat(".lst"), kListing);
  const Outcome outcome = run({name + ".lst", name + ".csv"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readFile(dir_ / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.c_str()))).concat(".csv")),
            kTable);
  const Outcome missing = run({name + "-missing.lst", name + ".csv"});
  EXPECT_EQ(missing.status, 2);
  // The name must come back in the message as the bytes that were given, not turned into another
  // encoding or into question marks.
  EXPECT_EQ(missing.err, "listing2od: cannot open listing '" + name + "-missing.lst': No such file or directory\n");
}

// Entry lines of a layout that the reader learns write a value's text as it
// stands only where it is the text every other path writes: a 0 first goes.
TEST_F(ProgramTest, WritesValuesOfALearnedLayoutAsEveryPathDoes) {
  const struct {
    const char* value;
    const char* written;
  } values[] = {{"05", "5"},     {"00", "0"},   {"0", "0"},   {"007", "7"},  {"0.5", "0.5"},
                {"0.50", "0.5"}, {"10", "10"}, {"5.0", "5"}, {"50.", "50"}, {"123456", "123456"}};
  for (const char* layout : {"%6d: %10s", "%5d: %9s", "%5d:%12s"}) {
    for (const auto& v : values) {
      std::string listing = "H\n\n\n\n\n";
      std::string table;
      char entry[64];
      for (int origin = 1; origin <= 3; ++origin) {
        listing += "Origin  " + std::to_string(origin) + "\n";
        table += std::to_string(origin);
        for (int destination = 1; destination <= 20; ++destination) {
          std::snprintf(entry, sizeof entry, layout, destination, v.value);
          listing += entry;
          listing += destination % 5 == 0 ? '\n' : ' ';
          table += destination == origin ? std::string(",") : std::string(",") + v.written;
        }
        listing += '\n';
        table += "\r\n";
      }
      writeFile(dir_ / "trips.lst", listing);
      ASSERT_EQ(run({"--jobs", "1", "trips.lst", "trips.csv"}).status, 0) << layout << " " << v.value;
      EXPECT_EQ(readFile(dir_ / "trips.csv"), table) << layout << " " << v.value;
    }
  }
}

TEST_F(ProgramTest, KeepsLineEndsExact) {
  const struct {
    const char* name;
    std::string listing;
    std::string table;
  } cases[] = {
      {"CR LF", "h\r\nh\r\nh\r\nh\r\nh\r\nORIGIN  1\r\n    1:  1    2:  2\r\n\r\nORIGIN  2\r\n    1:  3\r\n\r\n",
       "1,,2\r\n2,3\r\n"},
      {"lone CR", "h\nh\nh\nh\nh\nORIGIN  1\r\n    1:  1\r    2:  2\r\r\n\n", "1,,2\r\n"},
      {"Ctrl-Z", "h\nh\nh\nh\nh\nORIGIN  1\n    1:  1\n\nORIGIN  2\n\x1a    1:  3\n\n", "1,\r\n2\r\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir_ / "in.lst", c.listing);
    EXPECT_EQ(run({"in.lst", "out.csv"}).status, 0) << c.name;
    EXPECT_EQ(readFile(dir_ / "out.csv"), c.table) << c.name;
  }
}

TEST_F(ProgramTest, LeavesTheTableAloneWhenTheListingCannotBeOpened) {
  // The name of the default table, so that a run with one argument would overwrite this file if it
  // opened the table before the listing.
  writeFile(dir_ / "default_od_table.txt", "precious\r\n");
  fs::create_directory(dir_ / "folder.lst");
  for (const char* listing : {"missing.lst", "folder.lst"}) {
    const Outcome outcome = run({listing});
    EXPECT_EQ(outcome.status, 2) << listing;
    EXPECT_EQ(outcome.out, kStartOnly) << listing;
    EXPECT_EQ(readFile(dir_ / "default_od_table.txt"), "precious\r\n") << listing;
    // A missing file and a folder fail at different steps and so have different verbs and reasons.
    // What is common is checked here: the beginning, the quoted name and a single line.
    EXPECT_TRUE(outcome.err.starts_with("listing2od: cannot ")) << outcome.err;
    EXPECT_NE(outcome.err.find(std::string(" listing '") + listing + "': "), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
  EXPECT_EQ(run({"missing.lst", "t.csv"}).err,
            "listing2od: cannot open listing 'missing.lst': No such file or directory\n");
}

TEST_F(ProgramTest, ReportsATableThatCannotBeCreated) {
  writeFile(dir_ / "trips.lst", kListing);
  fs::create_directory(dir_ / "folder.csv");
  // One name fails because its folder is missing, the other because it is a folder. The listing
  // has been opened by then, so only the Starting line is on standard output.
  for (const char* table : {"no/such/folder/t.csv", "folder.csv"}) {
    const Outcome outcome = run({"trips.lst", table});
    EXPECT_EQ(outcome.status, 2) << table;
    EXPECT_EQ(outcome.out, kStartOnly) << table;
    EXPECT_TRUE(outcome.err.starts_with(std::string("listing2od: cannot create table '") + table + "': "))
        << outcome.err;
  }
  EXPECT_EQ(readFile(dir_ / "trips.lst"), kListing);
}

TEST_F(ProgramTest, WritesTheTableToStandardOutputForADash) {
  writeFile(dir_ / "trips.lst", kListing);
  std::vector<std::string> tables = {"-"};
  if (!onWindows()) {
    tables.push_back("/dev/stdout");
    // The program must notice that this name leads to its own standard output. If it took it for
    // another file, console lines and table would be written over each other.
    tables.push_back((dir_ / ".stdout").string());  // the file standard output is redirected to
  }
  for (const std::string& table : tables) {
    const Outcome outcome = run({"trips.lst", table});
    EXPECT_EQ(outcome.status, 0) << table;
    // The table's CR LF goes through normalized because the captured text did; without a launcher
    // it changes neither side. The console lines have moved to standard error, so standard output
    // holds the table and nothing else.
    EXPECT_EQ(outcome.out, normalized(kTable)) << table;
    EXPECT_EQ(outcome.err, kThreeLines) << table;
  }
  // No file called "-" was made.
  EXPECT_EQ(files(), std::vector<std::string>{"trips.lst"});
  const Outcome piped = run({"--jobs", "3", "-", "-"}, kListing);
  EXPECT_EQ(piped.out, normalized(kTable));
  EXPECT_EQ(piped.err, kThreeLines);
  // Where the table goes without a name, and to a file named "-", is as before.
  const Outcome named = run({"trips.lst", "./-"});
  EXPECT_EQ(named.out, kThreeLines);
  EXPECT_EQ(readFile(dir_ / "-"), kTable);
}

TEST_F(ProgramTest, ReportsATablePipeWhoseReaderHasGone) {
  if (onWindows()) GTEST_SKIP() << "FIFOs and SIGPIPE are POSIX";
  writeFile(dir_ / "large.lst", largeListing());
  ASSERT_EQ(shell("mkfifo fifo"), 0);
  // Opening a FIFO to write waits for a reader, so head starts first, in the background, and
  // leaves after one byte. The listing is large enough that the program is still writing then. It
  // must take the failed write as an error and end with 2, not die of SIGPIPE.
  EXPECT_EQ(shell("(head -c 1 fifo >/dev/null &) && PROGRAM large.lst fifo >out.txt 2>err.txt"), 2);
  EXPECT_EQ(readFile(dir_ / "err.txt"), "listing2od: cannot write table 'fifo': Broken pipe\n");
  EXPECT_EQ(withoutReadings(readFile(dir_ / "out.txt")), withoutReadings(kThreeLines));
  // The status of this pipeline would be that of head, so the program's is written to a file from
  // inside the braces. The table is on standard output here, which puts the Clock lines on
  // standard error ahead of the failure.
  EXPECT_EQ(shell("{ PROGRAM large.lst - 2>err.txt; echo $? >status.txt; } | head -c 1 >/dev/null"), 0);
  EXPECT_EQ(readFile(dir_ / "status.txt"), "2\n");
  EXPECT_EQ(withoutReadings(readFile(dir_ / "err.txt")),
            withoutReadings(kThreeLines + "listing2od: cannot write table '-': Broken pipe\n"));
}

TEST_F(ProgramTest, KeepsConsoleTextOutOfTheTableWhenAStreamIsClosed) {
  if (onWindows()) GTEST_SKIP() << "closing a descriptor is a POSIX shell's";
  writeFile(dir_ / "odd.lst", "h\nh\nh\nh\nh\nORIGIN  1\n    1:  *******\n\n");
  // A file opened next gets the lowest free descriptor, so with 2 closed the table could become
  // descriptor 2 and take in the warnings. The table must hold its one row and nothing more. Its
  // cell is empty because destination 1 is the diagonal of origin 1.
  EXPECT_EQ(shell("PROGRAM --check odd.lst t.csv 2>&- >out.txt"), 3);
  EXPECT_EQ(readFile(dir_ / "t.csv"), "1,\r\n");
  // The same with standard output closed, where the Clock lines are what could end up in the
  // table.
  EXPECT_EQ(shell("PROGRAM odd.lst t1.csv >&- 2>err.txt"), 0);
  EXPECT_EQ(readFile(dir_ / "t1.csv"), "1,\r\n");
  // A standard input that is closed counts as an empty listing: status 0 and an empty table.
  EXPECT_EQ(shell("PROGRAM - t2.csv <&- >out.txt 2>err.txt"), 0);
  EXPECT_EQ(readFile(dir_ / "t2.csv"), "");
}

TEST_F(ProgramTest, ReportsAFullDisk) {
  if (onWindows()) GTEST_SKIP() << "/dev/full is a Linux device";
  writeFile(dir_ / "trips.lst", kListing);
  for (const char* format : {"wide", "long"}) {
    // The device can be opened and refuses each write with ENOSPC. A small table may wait in a
    // buffer until the end, so a failure that appears only at the last flush has to be reported
    // too.
    const Outcome outcome = run({"--format", format, "trips.lst", "/dev/full"});
    EXPECT_EQ(outcome.status, 2) << format;
    EXPECT_EQ(outcome.out, kThreeLines) << format;
    EXPECT_EQ(outcome.err, "listing2od: cannot write table '/dev/full': No space left on device\n") << format;
  }
}

TEST_F(ProgramTest, RefusesToWriteTheTableOverTheListing) {
  writeFile(dir_ / "trips.lst", kListing);
  // The two names differ as text, so comparing them is not enough. Opening the table would empty
  // the listing before it was read.
  const Outcome outcome = run({"trips.lst", "./trips.lst"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "listing2od: table './trips.lst' is the listing itself; nothing written\n");
  EXPECT_EQ(readFile(dir_ / "trips.lst"), kListing);
  if (onWindows()) return;  // standard input has no name to compare there
  // Here the listing has no name at all: only the file behind the descriptor tells that it is the
  // table as well.
  const Outcome redirected = run({"-", "trips.lst"}, "", (dir_ / "trips.lst").string());
  EXPECT_EQ(redirected.status, 2);
  EXPECT_EQ(redirected.err, "listing2od: table 'trips.lst' is the listing itself; nothing written\n");
  EXPECT_EQ(readFile(dir_ / "trips.lst"), kListing);
}

TEST_F(ProgramTest, StopsAtAnOverLongLine) {
  // Nine characters and 200 blanks make 209, past the limit of 199. The entry stands at the front,
  // so the test also shows whether it is still used.
  const std::string longLine = "    3:  3" + std::string(200, ' ');
  const struct {
    const char* name;
    std::string listing;
    std::string table;
    std::string message;
  } cases[] = {
      {"in a block", "h\nh\nh\nh\nh\nORIGIN  1\n    1:  1\n\nORIGIN  2\n    1:  2\n" + longLine + "\n    4:  4\n\n",
       "1,\r\n2,2,\r\n", "listing2od: in.lst:11: line longer than 199 characters; conversion stopped\n"},
      {"in the header", "h\nh\n" + std::string(50, 'h') + "\nh\nh\nORIGIN  1\n\n", "",
       "listing2od: in.lst:3: line longer than 49 characters; conversion stopped\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir_ / "in.lst", c.listing);
    const Outcome outcome = run({"in.lst", "out.csv"});
    EXPECT_EQ(outcome.status, 2) << c.name;
    EXPECT_EQ(outcome.out, kThreeLines) << c.name;
    EXPECT_EQ(outcome.err, c.message) << c.name;
    EXPECT_EQ(readFile(dir_ / "out.csv"), c.table) << c.name;
  }
}

TEST_F(ProgramTest, ChecksTheListingWithoutChangingTheTable) {
  std::string listing = "h\nh\nh\nh\nh\nORIGIN  1\n";
  for (int i = 1; i <= 25; ++i) listing += "    " + std::to_string(i) + ":  *******\n";
  listing += "\n";
  writeFile(dir_ / "odd.lst", listing);
  ASSERT_EQ(run({"odd.lst", "plain.csv"}).status, 0);
  std::string expected;
  for (int line = 7; line <= 26; ++line) {
    expected += "odd.lst:" + std::to_string(line) + ": warning: value field holds no number; read as 0 (\" *******\")\n";
  }
  const Outcome checked = run({"--check", "--jobs", "4", "odd.lst", "checked.csv"});
  EXPECT_EQ(checked.status, 3);
  EXPECT_EQ(checked.out, kThreeLines);
  EXPECT_EQ(checked.err,
            expected + "listing2od: 25 warnings in odd.lst; 5 of them not shown, past the first 20 of their kind\n");
  // Checking must not change the table, so it is compared with that of a run without the option.
  EXPECT_EQ(readFile(dir_ / "checked.csv"), readFile(dir_ / "plain.csv"));

  // From standard input the messages carry the dash as the listing's name. Destination 3 is the
  // second entry of its block, so the wide table would put its value in the second place.
  const Outcome piped = run({"--check", "-", "piped.csv"}, "h\nh\nh\nh\nh\nORIGIN  2\n    1:  1    3:  2\n\n");
  EXPECT_EQ(piped.status, 3);
  EXPECT_EQ(piped.err,
            "-:7: warning: destination 3 is entry 2 of its block; the wide table places values by position, --format long by destination\n"
            "listing2od: 1 warning in -\n");

  fs::copy_file(LISTING2OD_SAMPLE, dir_ / "sample.lst");
  const Outcome sample = run({"--check", "sample.lst", "sample.csv"});
  // A listing without findings leaves the status at 0 and still gets a line that says so.
  EXPECT_EQ(sample.status, 0);
  EXPECT_EQ(sample.err, "listing2od: no warnings in sample.lst\n");
}

TEST_F(ProgramTest, WarnsAtZoneNumbersBeyond32Bits) {
  writeFile(dir_ / "far.lst", "h\nh\nh\nh\nh\nORIGIN  2147483648\n 2147483647: 1  3000000000: 2\n\n");
  // 2147483648 is one past the largest signed 32-bit number. Without --check the numbers are
  // limited just the same but nothing is said, which the comparison of both tables at the end
  // confirms.
  const Outcome plain = run({"--format", "long", "far.lst", "plain.csv"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  const Outcome checked = run({"--check", "--format", "long", "far.lst", "checked.csv"});
  EXPECT_EQ(checked.status, 3);
  EXPECT_EQ(checked.err,
            "far.lst:6: warning: origin number beyond 2147483647; read as 2147483647 (\"2147483648\")\n"
            "far.lst:7: warning: destination 2147483647 is entry 1 of its block; the wide table places values by position, --format long by destination\n"
            "far.lst:7: warning: destination number beyond 2147483647; read as 2147483647 (\"3000000000\")\n"
            "listing2od: 3 warnings in far.lst\n");
  // Both numbers are the one zone 2147483647, which is the origin's: no rows.
  EXPECT_EQ(readFile(dir_ / "checked.csv"), "origin,destination,value\r\n");
  EXPECT_EQ(readFile(dir_ / "plain.csv"), readFile(dir_ / "checked.csv"));
}

TEST_F(ProgramTest, LetsAFailureWinOverWarnings) {
  writeFile(dir_ / "bad.lst", "h\nh\nh\nh\nh\nORIGIN\n    1:  1\n    2:  2" + std::string(200, ' ') + "\n\n");
  const Outcome outcome = run({"--check", "bad.lst", "bad.csv"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "bad.lst:6: warning: origin line holds no origin number; read as 0 (\"ORIGIN\")\n"
            "listing2od: bad.lst:8: line longer than 199 characters; conversion stopped\n"
            "listing2od: 1 warning in bad.lst\n");
  // The row of the block that was cut short is written, with the entry at the start of the
  // overlong line and origin 0 for the line without a number.
  EXPECT_EQ(readFile(dir_ / "bad.csv"), "0,1,2\r\n");
}

TEST_F(ProgramTest, ConvertsTheSameOnAnyNumberOfThreads) {
  const std::string listing = largeListing();
  writeFile(dir_ / "large.lst", listing);
  ASSERT_EQ(run({"--jobs", "1", "large.lst", "one.csv"}).status, 0);
  const std::string expected = readFile(dir_ / "one.csv");
  // Makes sure that the table is large enough to be put together from several pieces; a small one
  // might be done by a single thread.
  EXPECT_GT(expected.size(), 5'000'000u);
  const Outcome fromFile = run({"--jobs", "8", "large.lst", "file.csv"});
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_EQ(withoutReadings(fromFile.out), withoutReadings(kThreeLines));
  // A plain comparison inside EXPECT_TRUE, as EXPECT_EQ would print both tables, megabytes of
  // them, when they differ.
  EXPECT_TRUE(readFile(dir_ / "file.csv") == expected);
  if (!onWindows()) {
    EXPECT_EQ(run({"--jobs", "8", "/dev/stdin", "pipe.csv"}, listing).status, 0);
    EXPECT_TRUE(readFile(dir_ / "pipe.csv") == expected);
  }
}

// A listing of tens of MB that leaves out its zeros, so that its destinations
// skip about: one long table for every number of threads, from a file and
// through a pipe, and pandas finds each value at its destination.
TEST_F(ProgramTest, PlacesValuesByDestinationInTheLongTable) {
  std::string listing;
  bench::ListingGenerator(700, 3000, 5, true).write([&](const char* text, int size) {
    listing.append(text, static_cast<std::size_t>(size));
  });
  writeFile(dir_ / "skips.lst", listing);
  const Outcome one = run({"--jobs", "1", "--format", "long", "--summary", "skips.lst", "one.csv"});
  ASSERT_EQ(one.status, 0);
  const std::string expected = readFile(dir_ / "one.csv");
  EXPECT_GT(expected.size(), 20'000'000u);
  const Outcome eight = run({"--jobs", "8", "--format", "long", "--summary", "skips.lst", "eight.csv"});
  EXPECT_EQ(eight.status, 0);
  EXPECT_EQ(eight.err, one.err);
  EXPECT_TRUE(readFile(dir_ / "eight.csv") == expected);
  if (!onWindows()) {
    EXPECT_EQ(run({"--jobs", "8", "--format", "long", "/dev/stdin", "pipe.csv"}, listing).status, 0);
    EXPECT_TRUE(readFile(dir_ / "pipe.csv") == expected);
  }
  std::string command = "/usr/bin/python3";
  appendWord(command, LISTING2OD_SOURCE "/tests/check_long_table.py");
  appendWord(command, (dir_ / "skips.lst").string());
  appendWord(command, (dir_ / "one.csv").string());
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (status == 77) SKIP_WITHOUT_READERS("pandas is not installed for /usr/bin/python3");
  EXPECT_EQ(status, 0);
}

// Returns what a terminal shows after it is given `text`: a CR goes back to
// the start of the line, and later characters take the place of earlier ones.
std::string screenAfter(const std::string& text) {
  // An example: "abc\rX" shows Xbc. A CR erases nothing, so a shorter line written over a longer
  // one leaves the end of the old one standing unless it is padded with blanks.
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      // Fills a gap up to the column with blanks; the character itself is then put in its place,
      // over whatever was there.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string screen;
  for (std::string& line : lines) {
    // Blanks at the end cannot be seen on a screen. In a line of blanks alone find_last_not_of
    // gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + "\n";
  }
  while (screen.ends_with("\n\n")) screen.pop_back();
  return screen;
}

TEST_F(ProgramTest, ShowsProgressOnATerminalAndLeavesTheConsoleLines) {
  if (onWindows()) GTEST_SKIP() << "the terminal is a pty";
  writeFile(dir_ / "trips.lst", kListing);
  // The line shows from the start, and a pipe whose writer pauses keeps a
  // run going past its first updates. The five runs go at once, each on a
  // terminal of its own or on files: on a terminal; with --check, whose
  // warnings and messages stand on lines of their own; with --quiet, which
  // shows none; on a file, which shows none but with --progress, which
  // writes each update ended by a CR.
  const ScopedVariable showAtOnce("LISTING2OD_PROGRESS_AFTER", "0");
  const std::string slow = "(cat trips.lst; sleep 0.3) | PROGRAM";
  const auto onTerminal = [&](const std::string& options, const std::string& name) {
    return "{ script -qec \"" + slow + options + " - " + name + ".csv\" /dev/null >" + name + ".txt; echo $? >" + name +
           ".rc; } & ";
  };
  ASSERT_EQ(shell("{ " + onTerminal("", "screen") + onTerminal(" --check", "checked") + onTerminal(" --quiet", "quiet") +
                  "{ " + slow + " - file.csv >out.txt 2>file.txt; echo $? >file.rc; } & " + "{ " + slow +
                  " --progress - updates.csv >out2.txt 2>updates.txt; echo $? >updates.rc; } & wait; }"),
            0);
  const auto statusOf = [&](const char* name) { return readFile(dir_ / (std::string(name) + ".rc")); };
  EXPECT_EQ(statusOf("screen"), "0\n");
  const std::string screen = readFile(dir_ / "screen.txt");
  EXPECT_NE(screen.find("listing2od: "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" MB read, "), std::string::npos) << screen;
  EXPECT_EQ(withoutReadings(screenAfter(screen)), withoutReadings(kThreeLines)) << screen;
  EXPECT_EQ(readFile(dir_ / "screen.csv"), kTable);

  EXPECT_EQ(statusOf("checked"), "3\n");
  const std::string checked = readFile(dir_ / "checked.txt");
  EXPECT_EQ(withoutReadings(screenAfter(checked)),
            withoutReadings("Clock\t\t0 : Starting\n-:12: warning: row of origin 1 has 2 cells, the first row 6\n"
                            "Clock\t\t0 : Finishing\nCPU time elapsed: 0 sec\nlisting2od: 1 warning in -\n"))
      << checked;

  EXPECT_EQ(statusOf("quiet"), "0\n");
  EXPECT_EQ(readFile(dir_ / "quiet.txt").find("MB read"), std::string::npos);
  EXPECT_EQ(statusOf("file"), "0\n");
  EXPECT_EQ(readFile(dir_ / "file.txt"), "");
  EXPECT_EQ(statusOf("updates"), "0\n");
  const std::string updates = readFile(dir_ / "updates.txt");
  EXPECT_TRUE(updates.starts_with("listing2od: ")) << updates;
  EXPECT_TRUE(updates.ends_with("\r")) << updates;
  EXPECT_EQ(updates.find('\n'), std::string::npos) << updates;
  EXPECT_EQ(screenAfter(updates), "\n");
}

TEST_F(ProgramTest, ReportsLateFailuresTheSameOnAnyNumberOfThreads) {
  writeFile(dir_ / "large.lst", largeListing());
  // The overlong line stands at the very end, after some 20 MB of good blocks, so several threads
  // have work in hand when the run has to stop.
  writeFile(dir_ / "long.lst", largeListing() + "ORIGIN  3\n    1:  1" + std::string(300, ' ') + "\n\n");
  std::vector<std::pair<std::string, std::string>> cases = {{"long.lst", "long.csv"}};
  if (!onWindows()) cases.emplace_back("large.lst", "/dev/full");
  for (const auto& [listing, table] : cases) {
    const Outcome one = run({"--jobs", "1", listing, table});
    // Kept before the second run writes to the same name. The device has nothing to read back and
    // would yield no end of zeros.
    const std::string oneTable = table == "/dev/full" ? "" : readFile(dir_ / table);
    const Outcome eight = run({"--jobs", "8", listing, table});
    EXPECT_EQ(one.status, 2) << listing;
    EXPECT_EQ(eight.status, 2) << listing;
    EXPECT_EQ(withoutReadings(eight.out), withoutReadings(one.out)) << listing;
    EXPECT_EQ(eight.err, one.err) << listing;
    EXPECT_NE(one.err, "") << listing;
    if (table != "/dev/full") {
      EXPECT_TRUE(readFile(dir_ / table) == oneTable);
    }
  }
}

// OMX files. The zones of these listings have gaps, the blocks skip
// destinations, and values have at most six digits, which the long table
// writes as they are, so that both can be compared cell by cell.
class OmxTest : public ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The program tested says whether it writes OMX files, as a build
    // other than this one may differ.
    const Outcome version = run({"--version"});
    // Without OMX support the refusal is all there is to test: its message, its status and that no
    // file appears. Each OMX test then skips itself here, and a class derived from this one has to
    // ask IsSkipped after calling this SetUp.
    if (version.out.find(", omx (HDF5 ") == std::string::npos) {
      writeFile(dir_ / "trips.lst", kListing);
      const Outcome outcome = run({"--format", "omx", "trips.lst", "trips.omx"});
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.err,
                "listing2od: this build has no OMX support: build listing2od with HDF5 for OMX files "
                "(see the README, Installation)\n");
      EXPECT_EQ(files(), std::vector<std::string>{"trips.lst"});
      GTEST_SKIP() << "this build has no OMX support";
    }
  }

  // Runs check_omx.py on a file; skips the test where Python lacks a reader.
  // With cells, a file of origin,destination,value lines, the matrix must
  // hold the values written there.
  void check(const std::string& omx, const std::string& name, int level, const std::string& zones,
             const std::string& cells = "") {
    std::string command = "/usr/bin/python3";
    appendWord(command, LISTING2OD_SOURCE "/tests/check_omx.py");
    for (const std::string& word : {(dir_ / omx).string(), name, std::to_string(level), (dir_ / zones).string()}) {
      appendWord(command, word);
    }
    if (!cells.empty()) {
      appendWord(command, "--cells");
      appendWord(command, (dir_ / cells).string());
    }
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (status == 77) SKIP_WITHOUT_READERS("h5py, PyTables or pandas is not installed for /usr/bin/python3");
    EXPECT_EQ(status, 0) << omx;
  }
};

const std::string kSparseListing =
    "MATRIX LISTING\n\n\n\n\n"
    "Origin     205\n    101:  3.5     205:  9.0     300:  1.25\n\n"
    "Origin     101\n    102:  7       101:  2       205:  1.5D+02\n\n"
    "Origin     102\n\n";

TEST_F(OmxTest, WritesAMatrixThatTheCommonReadersOpen) {
  writeFile(dir_ / "trips.lst", kSparseListing);
  writeFile(dir_ / "zones.txt", "101\n102\n205\n300\n");
  // The cells of kSparseListing, as its lines give them, with and without
  // those of the diagonal.
  const std::string cells = "205,101,3.5\n205,300,1.25\n101,102,7\n101,205,150\n";
  writeFile(dir_ / "cells.txt", cells);
  writeFile(dir_ / "diagonal.txt", cells + "205,205,9\n101,101,2\n");
  for (const bool diagonal : {false, true}) {
    const Outcome omx = diagonal ? run({"--format", "omx", "--diagonal", "trips.lst", "trips.omx"})
                                 : run({"--format", "omx", "trips.lst", "trips.omx"});
    EXPECT_EQ(omx.status, 0);
    EXPECT_EQ(omx.out, kThreeLines);
    EXPECT_EQ(omx.err, "");
    check("trips.omx", "trips", 1, "zones.txt", diagonal ? "diagonal.txt" : "cells.txt");
  }
  EXPECT_EQ(run({"--format", "omx", "--omx-level", "0", "--name", "car trips", "trips.lst", "stored.omx"}).status, 0);
  check("stored.omx", "car trips", 0, "zones.txt", "cells.txt");
  EXPECT_EQ(run({"--format", "omx", "--name", "Z\xc3\xbcrich", "trips.lst", "named.omx"}).status, 0);
  check("named.omx", "Z\xc3\xbcrich", 1, "zones.txt", "cells.txt");
  writeFile(dir_ / "given.txt", "300\n101\n\n999\n205\n102\n101\n");
  writeFile(dir_ / "ordered.txt", "101\n102\n205\n300\n999\n");
  EXPECT_EQ(run({"--format", "omx", "--zones", "given.txt", "--omx-level=9", "-", "given.omx"}, kSparseListing).status, 0);
  check("given.omx", "matrix", 9, "ordered.txt", "cells.txt");
  writeFile(dir_ / "simple.lst", kListing);
  writeFile(dir_ / "six.txt", "1\n2\n3\n4\n5\n6\n");
  writeFile(dir_ / "simple.txt", "2,1,3.5\n2,3,1\n2,4,2.5E+06\n2,5,4E-5\n2,6,0.25\n1,2,150\n");  // kListing's cells
  EXPECT_EQ(run({"--format", "omx", "--zones", "6", "simple.lst", "six.omx"}).status, 0);
  check("six.omx", "simple", 1, "six.txt", "simple.txt");
}

TEST_F(OmxTest, WritesTheSameFileOnAnyNumberOfThreads) {
  // Zones 101 to about 1,800, every tenth left out; a block of each.
  std::vector<int> zones;
  for (int i = 0; zones.size() < 1500; ++i) {
    if (i % 10 != 7) zones.push_back(101 + i);
  }
  std::string listing = "MATRIX LISTING\nh2\nh3\nh4\nh5\n";
  std::string zoneFile;
  char entry[64];
  for (std::size_t o = 0; o < zones.size(); ++o) {
    zoneFile += std::to_string(zones[o]) + "\n";
    listing += "Origin  " + std::to_string(zones[o]) + "\n";
    int onLine = 0;
    for (std::size_t d = 0; d < zones.size(); ++d) {
      if ((o * 7 + d * 13) % 10 < 3) continue;  // a destination left out
      std::snprintf(entry, sizeof entry, "%7d:%11.2f", zones[d], static_cast<double>((o * 31 + d * 17) % 100000) / 100);
      listing += entry;
      if (++onLine == 5) {
        listing += "\n";
        onLine = 0;
      }
    }
    listing += onLine != 0 ? "\n\n" : "\n";
  }
  writeFile(dir_ / "large.lst", listing);
  writeFile(dir_ / "zones.txt", zoneFile);
  EXPECT_GT(listing.size(), 20'000'000u);
  const Outcome one = run({"--jobs", "1", "--format", "omx", "--summary", "large.lst", "one.omx"});
  ASSERT_EQ(one.status, 0);
  const std::string expected = readFile(dir_ / "one.omx");
  for (const char* jobs : {"1", "8"}) {
    const Outcome again = run({"--jobs", jobs, "--format", "omx", "--summary", "large.lst", "again.omx"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, one.err);
    EXPECT_TRUE(readFile(dir_ / "again.omx") == expected) << jobs;
  }
  EXPECT_EQ(run({"--jobs", "8", "--format", "omx", "--zones", "zones.txt", "-", "pipe.omx"}, listing).status, 0);
  // Standard input by its POSIX name, which gives the listing's name to the matrix.
  const char* const standardInput = onWindows() ? "-" : "/dev/stdin";
  EXPECT_EQ(run({"--jobs", "8", "--format", "omx", "--zones", "zones.txt", "--name", "large", standardInput, "pipe2.omx"},
                listing).status, 0);
  EXPECT_TRUE(readFile(dir_ / "pipe2.omx") == expected);
  writeFile(dir_ / "large.csv", cellsOf(listing));
  check("one.omx", "large", 1, "zones.txt", "large.csv");
  check("pipe.omx", "matrix", 1, "zones.txt", "large.csv");

  // Zones that only the end of a listing has, far past its first bytes.
  writeFile(dir_ / "later.lst", listing + "Origin  99999\n 101: 1.5  100000: 2.5\n\n");
  writeFile(dir_ / "later.txt", zoneFile + "99999\n100000\n");
  EXPECT_EQ(run({"--format", "omx", "--zones", "later.txt", "--name", "later", "-", "given.omx"}, readFile(dir_ / "later.lst"))
                .status, 0);
  const std::string given = readFile(dir_ / "given.omx");
  for (const char* jobs : {"1", "8"}) {
    EXPECT_EQ(run({"--jobs", jobs, "--format", "omx", "later.lst", "later.omx"}).status, 0);
    EXPECT_TRUE(readFile(dir_ / "later.omx") == given) << jobs;
  }
}

TEST_F(OmxTest, RefusesWhatItCannotWriteBeforeReading) {
  writeFile(dir_ / "trips.lst", kSparseListing);
  writeFile(dir_ / "bad.txt", "101\n102\n1O3\n");
  writeFile(dir_ / "none.txt", "\n\n");
  const struct {
    std::initializer_list<std::string> args;
    const char* message;
    // A POSIX device, or bytes that are not UTF-8, which a Windows command
    // line (UTF-16) cannot carry.
    bool posixOnly = false;
  } cases[] = {
      {{"--format", "omx", "-", "t.omx"},
       "--format omx reads standard input only with --zones: the zones must be known first"},
      {{"--format", "omx", "trips.lst", "-"}, "an OMX file cannot be written to standard output; name a file as TABLE"},
      {{"--format", "omx", "--zones", "0", "trips.lst", "t.omx"},
       "option '--zones' needs a number of zones from 1 to 536870911 or a file of zone numbers, not '0'"},
      {{"--format", "omx", "--zones", "536870912", "trips.lst", "t.omx"},
       "option '--zones' needs a number of zones from 1 to 536870911 or a file of zone numbers, not '536870912'"},
      {{"--format", "omx", "--zones", "bad.txt", "trips.lst", "t.omx"}, "bad.txt:3: not a zone number"},
      {{"--format", "omx", "--zones", "none.txt", "trips.lst", "t.omx"}, "zones 'none.txt' holds no zone numbers"},
      {{"--format", "omx", "--zones", "missing.txt", "trips.lst", "t.omx"},
       "cannot open zones 'missing.txt': No such file or directory"},
      {{"--format", "omx", "--zones", "/dev/zero", "trips.lst", "t.omx"},
       "cannot read zones '/dev/zero': not a regular file or a pipe", true},
      {{"--format", "omx", "--zones", ".", "trips.lst", "t.omx"}, "cannot read zones '.': not a regular file or a pipe"},
      {{"--zones", "5", "trips.lst", "t.csv"}, "option '--zones' is for --format omx only"},
      {{"--format", "long", "--name", "x", "trips.lst", "t.csv"}, "option '--name' is for --format omx only"},
      {{"--omx-type", "float32", "trips.lst", "t.omx"}, "option '--omx-type' is for --format omx only"},
      {{"--format", "wide", "--omx-level", "3", "trips.lst", "t.omx"}, "option '--omx-level' is for --format omx only"},
      {{"--format", "omx", "--omx-level", "10", "trips.lst"}, "option '--omx-level' needs a whole number from 0 to 9, not '10'"},
      {{"--format", "omx", "--name", "a/b", "trips.lst"}, "option '--name' needs a name without '/', not 'a/b'"},
      {{"--format", "omx", "--name="}, "option '--name' needs a name without '/', not ''"},
      {{"--format", "omx", "--name", "Z\xfcrich", "trips.lst"}, "option '--name' needs a name in UTF-8, not 'Z\xfcrich'", true},
      {{"--format", "omx", "--name=\xed\xa0\x80", "trips.lst"}, "option '--name' needs a name in UTF-8, not '\xed\xa0\x80'", true},
  };
  for (const auto& c : cases) {
    if (c.posixOnly && onWindows()) continue;
    const Outcome outcome = run(c.args, "listing on standard input\n");
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, "") << c.message;
    EXPECT_EQ(outcome.err, std::string("listing2od: ") + c.message + "\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.txt", "none.txt", "trips.lst"})) << c.message;
  }
  EXPECT_EQ(shell("mkfifo fifo.lst && (cat trips.lst > fifo.lst &) && PROGRAM --format omx fifo.lst t.omx >/dev/null 2>err.txt; "
                  "test $? = 2"),
            0);
  EXPECT_EQ(normalized(readFile(dir_ / "err.txt")),
            "listing2od: --format omx reads a listing that is not a file only with --zones: the zones must be known first\n");
}

// The zones are first taken from the listing's first 4 MiB, cut back to
// their last line end: a destination that the mark cuts in two (1292 read
// as 129) is no zone of the file.
// A zone that only the end of a listing has sends the run back to read the
// listing twice more, for its zones and for the matrix: the progress line
// then counts those readings, its share never ahead of the bytes read of
// all three. The general paths on one thread make each reading last.
TEST_F(OmxTest, CountsTheReadingsStillToComeAfterAMissedZone) {
  std::string listing;
  bench::ListingGenerator(1600, 3000, 4).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  listing += "Origin  99999\n      1:  1.5\n\n";
  writeFile(dir_ / "late.lst", listing);
  const double megabytes = static_cast<double>(listing.size()) / 1e6;
  const ScopedVariable showAtOnce("LISTING2OD_PROGRESS_AFTER", "0");
  const ScopedVariable general("LISTING2OD_FAST_PATHS", "off");
  const Outcome outcome = run({"--progress", "--jobs", "1", "--format", "omx", "--omx-level", "0", "late.lst", "late.omx"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  int checked = 0;
  std::size_t at = 0;
  for (std::size_t end; (end = outcome.err.find('\r', at)) != std::string::npos; at = end + 1) {
    const std::string update = outcome.err.substr(at, end - at);
    double read = 0;
    int share = 0;
    if (std::sscanf(update.c_str(), "listing2od: %lf MB read, %*d rows written, %*f MB/s, %d%%", &read, &share) != 2) continue;
    // Past the first reading, the share is of three.
    if (read < 1.05 * megabytes) continue;
    EXPECT_LE(share, static_cast<int>(100 * read / (3 * megabytes)) + 2) << update;
    ++checked;
  }
  EXPECT_GT(checked, 0) << outcome.err;
}

TEST_F(OmxTest, TakesTheZonesOfTheFirstBytesUpToTheirLastLineEnd) {
  const auto listing = [](std::size_t padding) {
    std::string text = "MATRIX" + std::string(padding, ' ') + "\n\n\n\n\n";
    char entry[32];
    for (int origin = 1000; origin < 2000; ++origin) {
      text += "Origin  " + std::to_string(origin) + "\n";
      for (int destination = 1000; destination < 2000; ++destination) {
        std::snprintf(entry, sizeof entry, "%6d:%10.2f", destination, (origin % 7) + destination / 100.0);
        text += entry;
        if (destination % 5 == 4) text += '\n';
      }
      text += '\n';
    }
    return text;
  };
  // Padding that puts the mark after the third digit of a destination.
  constexpr std::size_t kMark = 4 * 1024 * 1024;
  std::string text;
  for (std::size_t padding = 0; padding < 17; ++padding) {
    text = listing(padding);
    const std::size_t colon = text.find(':', kMark);
    if (colon - kMark == 1 && std::isdigit(static_cast<unsigned char>(text[kMark - 3]))) break;
  }
  ASSERT_EQ(text.substr(kMark - 3, 4), text.substr(text.find(':', kMark) - 4, 4)) << "a destination across the mark";
  writeFile(dir_ / "trips.lst", text);
  std::string zones;
  for (int zone = 1000; zone < 2000; ++zone) zones += std::to_string(zone) + "\n";
  writeFile(dir_ / "zones.txt", zones);
  ASSERT_EQ(run({"--format", "omx", "trips.lst", "guessed.omx"}).status, 0);
  const Outcome given = run({"--format", "omx", "--zones", "zones.txt", "trips.lst", "given.omx"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_TRUE(readFile(dir_ / "guessed.omx") == readFile(dir_ / "given.omx")) << "the zones of --zones";
}

TEST_F(OmxTest, ReadsZonesFromAPipeNoFurtherThanTheFirstLineThatIsNoZoneNumber) {
  if (onWindows()) GTEST_SKIP() << "/dev/stdin is a POSIX path";
  writeFile(dir_ / "trips.lst", kSparseListing);
  EXPECT_EQ(shell("printf '101\\n102\\n205\\n300\\n' | PROGRAM --format omx --zones /dev/stdin trips.lst t.omx >/dev/null"), 0);
  // An HDF5 file begins with one byte and then the letters HDF, which is enough to tell that a
  // matrix was written.
  EXPECT_EQ(readFile(dir_ / "t.omx").substr(1, 3), "HDF");
  // 64 MiB after a first line that is no zone number: the writer finishes
  // only if all of it is read, far more than a pipe holds.
  EXPECT_EQ(shell("{ printf 'x\\n' && head -c 67108864 /dev/zero && echo whole > written.txt; } | "
                  "PROGRAM --format omx --zones /dev/stdin trips.lst bad.omx >/dev/null 2>err.txt; test $? = 2"),
            0);
  EXPECT_EQ(readFile(dir_ / "err.txt"), "listing2od: /dev/stdin:1: not a zone number\n");
  // The writer's commands are joined by &&: head fails once the reader has gone, and the echo that
  // makes this file is not reached.
  EXPECT_FALSE(fs::exists(dir_ / "written.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "bad.omx"));
}

TEST_F(OmxTest, LeavesAnExistingFileAsItWasWhenTheRunFails) {
  writeFile(dir_ / "trips.lst", kSparseListing);
  writeFile(dir_ / "long.lst", kSparseListing + "Origin  101\n 102: 1" + std::string(300, ' ') + "\n\n");
  writeFile(dir_ / "trips.omx", "an earlier matrix");
  const struct {
    std::initializer_list<std::string> args;
    const char* message;
  } cases[] = {
      {{"--format", "omx", "--zones", "205", "trips.lst", "trips.omx"},
       "trips.lst:7: zone 300 is not one of the zones of --zones; no matrix written"},
      {{"--format", "omx", "--jobs", "3", "--zones", "205", "trips.lst", "trips.omx"},
       "trips.lst:7: zone 300 is not one of the zones of --zones; no matrix written"},
      {{"--format", "omx", "long.lst", "trips.omx"}, "long.lst:15: line longer than 199 characters; conversion stopped"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, kThreeLines) << c.message;
    EXPECT_EQ(outcome.err, std::string("listing2od: ") + c.message + "\n");
    EXPECT_EQ(readFile(dir_ / "trips.omx"), "an earlier matrix") << c.message;
    EXPECT_EQ(files(), (std::vector<std::string>{"long.lst", "trips.lst", "trips.omx"})) << c.message;
  }
  // A device, a pipe or a folder is not replaced (/dev/null is a POSIX device).
  fs::create_directory(dir_ / "folder");
  for (const char* table : {"/dev/null", "folder"}) {
    if (onWindows() && table == std::string("/dev/null")) continue;
    const Outcome outcome = run({"--format", "omx", "trips.lst", table});
    EXPECT_EQ(outcome.status, 2) << table;
    EXPECT_EQ(outcome.err, "listing2od: cannot create table '" + std::string(table) + "': not a regular file\n");
  }
  fs::remove(dir_ / "folder");
  // A complete run replaces the file whole.
  EXPECT_EQ(run({"--format", "omx", "trips.lst", "trips.omx"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "trips.omx").substr(1, 3), "HDF");
  EXPECT_EQ(files(), (std::vector<std::string>{"long.lst", "trips.lst", "trips.omx"}));
}

// A disk that fills up, at any point of the run, ends it with one message and
// status 2, never a signal, and leaves nothing behind. A limit on the file
// size (its signal ignored) fails the writes as a full disk does, with EFBIG;
// a small tmpfs, where the test may mount one, with ENOSPC. Wine's C runtime
// takes a write that either cuts short for a failure without a reason, EINVAL.
TEST_F(OmxTest, EndsWithAMessageWhenTheDiskFills) {
  const std::string tooLarge = onWindows() ? "Invalid argument" : "File too large";
  const std::string cutShort = onWindows() ? "Invalid argument" : "No space left on device";
  std::string listing;
  bench::ListingGenerator(300, 300).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  writeFile(dir_ / "trips.lst", listing);
  for (const char* level : {"0", "1"}) {
    ASSERT_EQ(run({"--format", "omx", "--omx-level", level, "trips.lst", "whole.omx"}).status, 0);
    const std::uintmax_t size = fs::file_size(dir_ / "whole.omx");
    fs::remove(dir_ / "whole.omx");
    // ulimit -f counts blocks of 512 bytes: the limit falls before the
    // file's first byte (H5Fcreate fails, having created it), in its first
    // bytes, its middle, and its last row.
    for (const std::uintmax_t blocks : {std::uintmax_t{0}, std::uintmax_t{1}, size / 1024, (size - 1) / 512}) {
      for (const char* jobs : {"1", "8"}) {
        const std::string what = std::string("level ") + level + ", jobs " + jobs + ", " + std::to_string(blocks) + " blocks";
        // The limit holds for every file the program writes: its message and
        // status come through a pipe.
        ASSERT_EQ(shell("(trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; PROGRAM --jobs " + jobs +
                        " --format omx --omx-level " + level + " trips.lst t.omx 2>&1 >/dev/null; echo $?) | cat >err.txt"),
                  0);
        const std::string err = normalized(readFile(dir_ / "err.txt"));
        EXPECT_TRUE(err == "listing2od: cannot create table 't.omx': " + tooLarge + "\n2\n" ||
                    err == "listing2od: cannot write table 't.omx': " + tooLarge + "\n2\n")
            << what << ": " << err;
        EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "trips.lst"})) << what;
      }
    }
  }
  if (shell("mkdir full && mount -t tmpfs -o size=64k tmpfs full 2>/dev/null") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  }
  const Unmount unmount{dir_ / "full"};
  const Outcome filling = run({"--format", "omx", "trips.lst", "full/t.omx"});
  EXPECT_EQ(filling.status, 2);
  EXPECT_EQ(filling.err, "listing2od: cannot write table 'full/t.omx': " + cutShort + "\n");
  shell("cat trips.lst >full/filler 2>/dev/null");
  const Outcome full = run({"--format", "omx", "trips.lst", "full/t.omx"});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "listing2od: cannot create table 'full/t.omx': No space left on device\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "full"), fs::directory_iterator()), 1) << "only the filler";
  // The copy of a file added to fails partway with the disk's own reason.
  if (onWindows()) return;
  fs::remove(dir_ / "full" / "filler");
  writeFile(dir_ / "sparse.lst", kSparseListing);
  ASSERT_EQ(run({"--format", "omx", "sparse.lst", "full/s.omx"}).status, 0);
  ASSERT_EQ(shell("dd if=/dev/zero of=full/filler bs=1k count=$(($(df --output=avail -k full | tail -n 1) - 4)) 2>/dev/null"), 0);
  const Outcome copy = run({"--format", "omx", "--append", "--name", "other", "sparse.lst", "full/s.omx"});
  EXPECT_EQ(copy.status, 2);
  EXPECT_EQ(copy.err, "listing2od: cannot add to table 'full/s.omx': No space left on device\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "full"), fs::directory_iterator()), 2) << "the filler and the file";
}

// A run that SIGINT, SIGTERM or SIGHUP ends removes its temporary file,
// .TABLE.listing2od-XXXXXX, and ends by that signal. The listing comes
// through a FIFO that the shell keeps open, so the run waits for more while
// its temporary file is there.
TEST_F(OmxTest, RemovesItsTemporaryFileWhenASignalEndsTheRun) {
  writeFile(dir_ / "large.lst", largeListing());
  ASSERT_EQ(shell("mkfifo in.fifo"), 0);
  const struct {
    const char* signal;
    const char* status;
    bool posixOnly;  // Windows has SIGINT alone, and ends a process by it with status 3
  } cases[] = {{"TERM", "143\n", true}, {"INT", onWindows() ? "3\n" : "130\n", false}, {"HUP", "129\n", true}};
  for (const auto& c : cases) {
    if (c.posixOnly && onWindows()) continue;
    // env --default-signal undoes the SIGINT that the shell ignores in a background job.
    shell(std::string("{ env --default-signal PROGRAM --format omx --zones 15000 in.fifo t.omx >out.txt 2>err.txt & "
                      "pid=$!; exec 3>in.fifo; cat large.lst >&3; "
                      "i=0; until ls -A | grep -q '^[.]t[.]omx[.]listing2od-[0-9A-Za-z]\\{6\\}$' || [ $i = 400 ]; do "
                      "i=$((i+1)); sleep 0.05; done; ls -A | grep -c 'listing2od-[0-9A-Za-z]\\{6\\}$' >seen.txt; "
                      "kill -") + c.signal + " $pid; wait $pid; echo $? >status.txt; exec 3>&-; }");
    EXPECT_EQ(readFile(dir_ / "seen.txt"), "1\n") << c.signal;
    EXPECT_EQ(readFile(dir_ / "status.txt"), c.status) << c.signal;
    EXPECT_EQ(readFile(dir_ / "err.txt"), "") << c.signal;
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.fifo", "large.lst", "out.txt", "seen.txt", "status.txt"}))
        << c.signal;
  }
}

TEST_F(OmxTest, WritesATableWhoseNameIsNearTheLimit) {
  writeFile(dir_ / "trips.lst", kSparseListing);
  const std::string accented = "\xc3\xa9";
  // One letter and 124 times é, two bytes each, make 249 bytes, and the x added below 250. The
  // letters start at odd places, so a name cut after an even number of bytes would end in half a
  // letter.
  std::string manyAccents = "a";
  while (manyAccents.size() < 249) manyAccents += accented;
  for (const std::string& name : {std::string(246, 'a') + ".omx", manyAccents + "x"}) {
    // The temporary name puts 19 characters around the table's: a dot before it, ".listing2od-"
    // and six more after it. That makes 269 bytes, past the 255 that common file systems allow, so
    // the name has to be shortened for a table whose own name still fits.
    ASSERT_EQ(name.size(), 250u);
    const Outcome outcome = run({"--format", "omx", "trips.lst", name});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(readFile(dir_ / name).substr(1, 3), "HDF");
    EXPECT_EQ(files(), (std::vector<std::string>{name, "trips.lst"}));
    fs::remove(dir_ / name);
  }
}

// A table that is a symbolic link, or a chain of them, stays one: the file
// it leads to is replaced, or created where the link dangles. A relative
// link leads from its own folder.
TEST_F(OmxTest, ReplacesTheFileThatALinkLeadsTo) {
  if (onWindows()) GTEST_SKIP() << "wine shows a POSIX symbolic link as the file it leads to";
  writeFile(dir_ / "trips.lst", kSparseListing);
  fs::create_directories(dir_ / "links");
  fs::create_directories(dir_ / "data");
  writeFile(dir_ / "data" / "t.omx", "an earlier matrix");
  // The target is relative to links. Taken from the test's folder, where the program runs, ../data
  // would lead out of it.
  fs::create_symlink("../data/t.omx", dir_ / "links" / "t.omx");
  // Leads to the link above, so two steps are needed to reach the file.
  fs::create_symlink("t.omx", dir_ / "links" / "chain.omx");
  fs::create_symlink(dir_ / "data" / "new.omx", dir_ / "links" / "dangling.omx");
  const struct {
    const char* link;
    const char* target;
  } cases[] = {{"links/t.omx", "data/t.omx"}, {"links/chain.omx", "data/t.omx"}, {"links/dangling.omx", "data/new.omx"}};
  for (const auto& c : cases) {
    writeFile(dir_ / "data" / "t.omx", "an earlier matrix");
    const Outcome outcome = run({"--format", "omx", "trips.lst", c.link});
    EXPECT_EQ(outcome.status, 0) << c.link << ": " << outcome.err;
    // Putting a new file in the place of the name given would turn the link into a regular file
    // and leave its target as it was.
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link)) << c.link;
    EXPECT_EQ(readFile(dir_ / c.target).substr(1, 3), "HDF") << c.link;
    // The three links and nothing else: no temporary file is left there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "links"), fs::directory_iterator()), 3) << c.link;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 2);
}

// A table keeps its mode, and its owner and group where the process may set
// them; one the user may not write is refused before the listing is read,
// as the other formats refuse it.
TEST_F(OmxTest, KeepsTheTablesModeAndRefusesOneTheUserMayNotWrite) {
  writeFile(dir_ / "trips.lst", kSparseListing);
  writeFile(dir_ / "t.omx", "an earlier matrix");
  fs::permissions(dir_ / "t.omx", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(shell("chown 65534:65534 t.omx"), 0);
  }
  ASSERT_EQ(run({"--format", "omx", "trips.lst", "t.omx"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "t.omx").substr(1, 3), "HDF");
  if (!onWindows()) {  // Windows files have no such mode and owner
    EXPECT_EQ(fs::status(dir_ / "t.omx").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  if (root && !onWindows()) {
    EXPECT_EQ(shell("test \"$(stat -c %u:%g t.omx)\" = 65534:65534"), 0);
  }

  // Root may write any file: the refusal is tried as an unprivileged user.
  // Wine takes a file that nobody may write for a read-only one, whoever
  // runs it: the OMX run's check of access refuses it, but wine run by root
  // opens it to write a text table.
  std::string user;
  if (root && !onWindows()) {
    if (shell("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0 ||
        shell("setpriv --reuid=65534 --regid=65534 --clear-groups PROGRAM --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "no way to run the program as an unprivileged user";
    }
    user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(dir_, fs::perms::all);
  }
  for (const char* table : {"r.omx", "r.csv"}) {
    writeFile(dir_ / table, "an earlier table");
    fs::permissions(dir_ / table, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const std::string omx = "--format omx";
  for (const std::string& format : {omx, std::string("--format wide")}) {
    if (onWindows() && root && format != omx) continue;
    const std::string table = format == omx ? "r.omx" : "r.csv";
    EXPECT_EQ(shell(user + "PROGRAM " + format + " trips.lst " + table + " >out.txt 2>err.txt"), 2) << table;
    EXPECT_EQ(normalized(readFile(dir_ / "err.txt")), "listing2od: cannot create table '" + table + "': Permission denied\n");
    EXPECT_EQ(readFile(dir_ / table), "an earlier table");
    if (format == omx) {
      EXPECT_EQ(readFile(dir_ / "out.txt"), "") << "refused before reading";
    }
  }
  // A table that may be written in a folder that may not: the folder is why.
  if (!user.empty()) {
    fs::create_directory(dir_ / "locked");
    writeFile(dir_ / "locked" / "w.omx", "an earlier table");
    fs::permissions(dir_ / "locked" / "w.omx", fs::perms::all);
    fs::permissions(dir_ / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(shell(user + "PROGRAM --format omx trips.lst locked/w.omx >out.txt 2>err.txt"), 2);
    EXPECT_EQ(readFile(dir_ / "err.txt"),
              "listing2od: cannot create table 'locked/w.omx': Permission denied to write in its folder 'locked'\n");
    EXPECT_EQ(readFile(dir_ / "locked" / "w.omx"), "an earlier table");
    fs::remove_all(dir_ / "locked");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "out.txt", "r.csv", "r.omx", "t.omx", "trips.lst"}));
}

// A table's access control list and extended attributes stay, and its mode
// is not widened: the group's bits of a file with such a list are its mask.
TEST_F(OmxTest, KeepsTheTablesAccessControlListAndExtendedAttributes) {
  if (onWindows()) GTEST_SKIP() << "access control lists and extended attributes of POSIX";
  writeFile(dir_ / "trips.lst", kSparseListing);
  ASSERT_EQ(run({"--format", "omx", "trips.lst", "t.omx"}).status, 0);
  if (shell("setfacl -m u:65534:rw,g::r t.omx 2>/dev/null && setfattr -n user.origin -v model t.omx 2>/dev/null") != 0) {
    GTEST_SKIP() << "no setfacl and setfattr, or a file system without access control lists or user attributes";
  }
  ASSERT_EQ(shell("getfacl -p t.omx >before.txt && stat -c %a t.omx >>before.txt"), 0);
  for (const char* append : {"--omx-level=1", "--append"}) {  // a new file, and one that adds to the old
    ASSERT_EQ(run({"--format", "omx", append, "--name", "other", "trips.lst", "t.omx"}).status, 0) << append;
    ASSERT_EQ(shell("getfacl -p t.omx >after.txt && stat -c %a t.omx >>after.txt"), 0);
    EXPECT_EQ(readFile(dir_ / "after.txt"), readFile(dir_ / "before.txt")) << append;
    EXPECT_EQ(shell("test \"$(getfattr --only-values -n user.origin t.omx)\" = model"), 0) << append;
  }
}

// A table that is not a file on its own is found before the listing is
// read: a FIFO, which would wait for a writer; a mount point, which a rename
// cannot replace; and one with other names is replaced, which they are told.
TEST_F(OmxTest, FindsATableThatARenameCannotReplaceWhole) {
  if (onWindows()) GTEST_SKIP() << "FIFOs, mount points and hard links of POSIX";
  writeFile(dir_ / "trips.lst", kSparseListing);
  ASSERT_EQ(shell("mkfifo fifo.omx"), 0);
  for (const char* append : {"--omx-level=1", "--append"}) {
    const int status = shell(std::string("timeout 60 PROGRAM --format omx ") + append + " trips.lst fifo.omx >out.txt 2>err.txt");
    EXPECT_EQ(status, 2) << append;
    EXPECT_EQ(readFile(dir_ / "err.txt"), "listing2od: cannot create table 'fifo.omx': not a regular file\n") << append;
    EXPECT_EQ(readFile(dir_ / "out.txt"), "") << append;
  }
  ASSERT_EQ(run({"--format", "omx", "trips.lst", "t.omx"}).status, 0);
  ASSERT_EQ(shell("ln t.omx other.omx && ln t.omx third.omx"), 0);
  const std::string old = readFile(dir_ / "t.omx");
  const Outcome linked = run({"--format", "omx", "--append", "--name", "other", "trips.lst", "t.omx"});
  EXPECT_EQ(linked.status, 0);
  EXPECT_EQ(linked.err, "listing2od: 't.omx' has 2 other names, which keep the old file\n");
  EXPECT_EQ(readFile(dir_ / "other.omx"), old);
  EXPECT_NE(readFile(dir_ / "t.omx"), old);
  if (shell("touch mounted.omx && mount --bind t.omx mounted.omx 2>/dev/null") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a file";
  }
  const Unmount unmount{dir_ / "mounted.omx"};
  const std::string mounted = readFile(dir_ / "mounted.omx");
  for (const char* append : {"--omx-level=1", "--append"}) {
    const Outcome outcome = run({"--format", "omx", append, "--name", "m", "trips.lst", "mounted.omx"});
    EXPECT_EQ(outcome.status, 2) << append;
    EXPECT_EQ(outcome.out, "") << append;
    EXPECT_EQ(outcome.err,
              "listing2od: cannot create table 'mounted.omx': a file is mounted there, which a rename cannot replace\n");
    EXPECT_EQ(readFile(dir_ / "mounted.omx"), mounted);
  }
}

// A run that replaces a file has its new bytes on the disk before the
// rename, and the folder's new entry after it, so that a power cut leaves
// the old file or the new one whole; one that writes a new name has nothing
// to lose and flushes nothing.
TEST_F(OmxTest, FlushesAReplacementBeforeAndAfterItsRename) {
  if (onWindows() || std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace to see the calls";
  writeFile(dir_ / "trips.lst", kSparseListing);
  const struct {
    const char* args;
    const char* calls;
  } cases[] = {
      {"trips.lst new.omx", "rename\n"},
      {"trips.lst new.omx", "fsync\nrename\nfsync\n"},
      {"--append --name other trips.lst new.omx", "fsync\nrename\nfsync\n"},
      {"--append trips.lst new.omx", "fsync\nrename\nfsync\n"},
  };
  for (const auto& c : cases) {
    // LeakSanitizer, in a sanitizer build, cannot run under a tracer.
    ASSERT_EQ(shell(std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o trace.txt "
                                "-e trace=fsync,fdatasync,sync,syncfs,rename,renameat,renameat2 PROGRAM --format omx ") +
                    c.args + " >/dev/null 2>&1"),
              0)
        << c.args;
    // rename, renameat and renameat2 are one call here.
    ASSERT_EQ(shell("sed -n 's/^[0-9]* *\\([a-z0-9]*\\)(.*/\\1/; s/^rename.*/rename/p; s/^f.*sync$/&/p' trace.txt >calls.txt"), 0);
    EXPECT_EQ(readFile(dir_ / "calls.txt"), c.calls) << c.args;
  }
}

// The matrix takes the table's place in one step that the system may refuse,
// as Windows refuses to put a file in a folder's place (on POSIX systems the
// run finds first that another file took the table's name), and as Linux
// refuses to replace an immutable file. What is there then stays as it was,
// and the temporary file goes. The listing
// comes through a pipe that ends only once the temporary file is there and
// the table has been changed.
TEST_F(OmxTest, LeavesTheTableAsItWasWhenItsReplacementIsRefused) {
  writeFile(dir_ / "large.lst", largeListing());
  struct Case {
    const char* what;
    const char* change;  // a shell command, run while the matrix is written
    const char* reason;
    const char* kept;  // the file that must hold "kept"
  };
  std::vector<Case> cases = {{"a folder", "rm t.omx && mkdir t.omx && echo kept >t.omx/inside",
                              onWindows() ? "Permission denied" : "replaced by another program during the run; nothing written",
                              "t.omx/inside"}};
  // A file made immutable, where root may: the rename itself fails.
  if (!onWindows() && shell("touch probe && chattr +i probe 2>/dev/null && chattr -i probe; s=$?; rm -f probe; exit $s") == 0) {
    cases.push_back({"an immutable file", "echo kept >t.omx && chattr +i t.omx", "Operation not permitted", "t.omx"});
  }
  for (const Case& c : cases) {
    writeFile(dir_ / "t.omx", "an earlier matrix");
    shell(std::string("{ cat large.lst; i=0; until ls -A | grep -q '^[.]t[.]omx[.]listing2od-[0-9A-Za-z]\\{6\\}$' || [ $i = 400 ]; do "
                      "i=$((i+1)); sleep 0.05; done; ls -A | grep -c 'listing2od-[0-9A-Za-z]\\{6\\}$' >seen.txt; ") +
          c.change + "; } | PROGRAM --format omx --zones 15000 - t.omx >out.txt 2>err.txt; echo $? >status.txt");
    EXPECT_EQ(readFile(dir_ / "seen.txt"), "1\n") << c.what;
    EXPECT_EQ(readFile(dir_ / "status.txt"), "2\n") << c.what;
    EXPECT_EQ(normalized(readFile(dir_ / "err.txt")), std::string("listing2od: cannot write table 't.omx': ") + c.reason + "\n")
        << c.what;
    EXPECT_EQ(readFile(dir_ / c.kept), "kept\n") << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "large.lst", "out.txt", "seen.txt", "status.txt", "t.omx"}))
        << c.what;
    shell("chattr -i t.omx 2>/dev/null; rm -r t.omx");
  }
}

// File names outside the ANSI code page, for every file of an OMX run: the
// listing, the zones, the table and its temporary file beside it; the matrix
// is named after the listing.
TEST_F(OmxTest, WritesFilesWhoseNamesHoldAnyCharacters) {
  const std::string name = "Z\xc3\xbcrich-\xe6\x9d\xb1\xe4\xba\xac";
  writeFile(dir_ / (name + ".lst"), kSparseListing);
  writeFile(dir_ / (name + ".txt"), "101\n102\n205\n300\n");
  writeFile(dir_ / "cells.txt", "205,101,3.5\n205,300,1.25\n101,102,7\n101,205,150\n");
  const Outcome outcome = run({"--format", "omx", "--zones", name + ".txt", name + ".lst", name + ".omx"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(files(), (std::vector<std::string>{name + ".lst", name + ".omx", name + ".txt", "cells.txt"}));
  check(name + ".omx", name, 1, name + ".txt", "cells.txt");
  // The temporary file while the listing is read, through a pipe that ends
  // only once the file has been seen.
  writeFile(dir_ / "large.lst", largeListing());
  EXPECT_EQ(shell("{ cat large.lst; i=0; until ls -A | grep -q '^[.]" + name + "[.]omx[.]listing2od-[0-9A-Za-z]\\{6\\}$' || "
                  "[ $i = 400 ]; do i=$((i+1)); sleep 0.05; done; ls -A | grep -c 'listing2od-[0-9A-Za-z]\\{6\\}$' >seen.txt; } | "
                  "PROGRAM --format omx --zones 15000 - '" + name + ".omx' >/dev/null"),
            0);
  EXPECT_EQ(readFile(dir_ / "seen.txt"), "1\n");
  EXPECT_EQ(readFile(dir_ / (name + ".omx")).substr(1, 3), "HDF");
  EXPECT_EQ(files(), (std::vector<std::string>{name + ".lst", name + ".omx", name + ".txt", "cells.txt", "large.lst", "seen.txt"}));
}

TEST_F(OmxTest, ChecksAndSumsUpAsForTheTables) {
  // The fourth block repeats origin 205. The first three add up to 172.75 and this one brings 1,
  // so the total is 173.75; without the diagonal, 9 and 2, it is 162.75.
  writeFile(dir_ / "trips.lst", kSparseListing + "Origin     205\n    101:  1\n\n");
  const Outcome outcome = run({"--format", "omx", "--check", "--summary", "trips.lst", "trips.omx"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("origin 205 appears again"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("listing2od: trips.lst: 4 blocks, 7 entries (0 of them 0); total 173.75, diagonal 11, "
                             "in the table 162.75\n"),
            std::string::npos)
      << outcome.err;
}


// Skims files: OMX files of many matrices, built a listing at a time.
class SkimsTest : public OmxTest {
protected:
  void SetUp() override {
    OmxTest::SetUp();
    if (IsSkipped()) return;
    if (std::system("/usr/bin/python3 -c 'import h5py, pandas, tables' 2>/dev/null") != 0) {
      SKIP_WITHOUT_READERS("h5py, PyTables or pandas is not installed for /usr/bin/python3");
    }
  }

  // Runs check_skims.py in the test's folder; returns its exit status.
  int skims(std::initializer_list<std::string> args) {
    std::string command = "/usr/bin/python3";
    appendWord(command, LISTING2OD_SOURCE "/tests/check_skims.py");
    for (const std::string& arg : args) appendWord(command, arg);
    // Through shell(), which changes to the test's folder, so tests give bare file names. PROGRAM
    // would be replaced in these words as well.
    return shell(command);
  }

  // Writes a listing and its long table, NAME.lst and NAME.csv.
  // Writes a listing, and beside it the cells its matrix must hold.
  void writeListing(const std::string& name, const std::string& listing) {
    writeFile(dir_ / (name + ".lst"), listing);
    writeFile(dir_ / (name + ".csv"), cellsOf(listing));
  }

  void copy(const std::string& from, const std::string& to) {
    // Overwrites, since tests refresh the same copy before each step that changes a file.
    fs::copy_file(dir_ / from, dir_ / to, fs::copy_options::overwrite_existing);
  }
};

// Zones 10, 20, 30 and 40, each listing a few of them.
const std::string kCarListing =
    "CAR\n\n\n\n\n"
    "Origin      10\n     20:  1.5       30:  2.25      40:  1.0E+01\n\n"
    "Origin      40\n     10:  7.125     30:  0.5\n\n"
    "Origin      30\n     20:  3\n\n";
// Names 10, 20 and 40 but not 30, so this matrix fits into the file made from the car listing only
// if its values are placed by zone number.
const std::string kBusListing =
    "BUS\n\n\n\n\n"
    "Origin      20\n     10:  0.1       40:  1234.56\n\n";
// A negative value among them, and the origins in falling order.
const std::string kWalkListing =
    "WALK\n\n\n\n\n"
    "Origin      30\n     10:  4.5       20:  -2\n\n"
    "Origin      10\n     40:  9\n\n";

TEST_F(SkimsTest, BuildsASkimsFileAListingAtATime) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  writeListing("walk", kWalkListing);
  ASSERT_EQ(run({"--format", "omx", "car.lst", "skims.omx"}).status, 0);
  copy("skims.omx", "first.omx");
  const Outcome bus = run({"--format", "omx", "--append", "--omx-type", "float32", "--omx-level", "0", "bus.lst", "skims.omx"});
  EXPECT_EQ(bus.status, 0);
  EXPECT_EQ(bus.out, kThreeLines);
  EXPECT_EQ(bus.err, "");
  EXPECT_EQ(skims({"same", "first.omx", "skims.omx", "bus"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "bus", "bus.csv", "float32"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "car", "car.csv"}), 0);
  // A matrix added goes into a copy of the file's bytes, which the system
  // makes faster than HDF5 copies objects.
  EXPECT_EQ(skims({"in-place", "first.omx", "skims.omx", "car"}), 0);

  // Replacing a matrix keeps the rest, and the file does not grow by the matrix replaced.
  copy("skims.omx", "second.omx");
  for (int time = 0; time < 3; ++time) {
    const Outcome walk = run({"--format", "omx", "--append", "--name", "car", "walk.lst", "skims.omx"});
    EXPECT_EQ(walk.status, 0);
    EXPECT_EQ(walk.err, "listing2od: matrix 'car' replaced in 'skims.omx'\n");
    if (time == 0) copy("skims.omx", "replaced.omx");
  }
  EXPECT_EQ(readFile(dir_ / "skims.omx"), readFile(dir_ / "replaced.omx"));
  EXPECT_EQ(skims({"same", "second.omx", "skims.omx", "car"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "car", "walk.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "bus", "bus.csv", "float32"}), 0);

  // The same file on any number of threads.
  copy("second.omx", "eight.omx");
  ASSERT_EQ(run({"--format", "omx", "--append", "--jobs", "8", "--name", "car", "walk.lst", "eight.omx"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "eight.omx"), readFile(dir_ / "replaced.omx"));

  // A matrix that PyTables, as openmatrix, adds is compressed as ours are.
  copy("skims.omx", "tools.omx");
  EXPECT_EQ(skims({"tools-append", "tools.omx"}), 0);
  EXPECT_EQ(skims({"cells", "tools.omx", "car", "walk.csv"}), 0);

  // Without --append the file is replaced whole, and the matrices lost are told of.
  const Outcome whole = run({"--format", "omx", "walk.lst", "skims.omx"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "listing2od: replaced 'skims.omx', which held 2 matrices; --append adds to it\n");
  EXPECT_EQ(run({"--format", "omx", "walk.lst", "skims.omx"}).err, "");
  const Outcome one = run({"--format", "omx", "--name", "other", "walk.lst", "skims.omx"});
  EXPECT_EQ(one.err, "listing2od: replaced 'skims.omx', which held 1 matrix; --append adds to it\n");
}

TEST_F(SkimsTest, AddsToAFileOfAnotherToolByItsZoneLookup) {
  ASSERT_EQ(skims({"foreign", "other.omx"}), 0);
  copy("other.omx", "before.omx");
  writeListing("car", kCarListing);
  writeListing("walk", kWalkListing);
  const Outcome car = run({"--format", "omx", "--append", "car.lst", "other.omx"});
  EXPECT_EQ(car.status, 0);
  EXPECT_EQ(car.err, "");
  EXPECT_EQ(skims({"same", "before.omx", "other.omx", "car"}), 0);
  EXPECT_EQ(skims({"cells", "other.omx", "car", "car.csv"}), 0);
  copy("other.omx", "before.omx");
  // A missing zone file ends the run before the table is touched; the next run, with the file
  // there, works on the same table.
  const Outcome toll = run({"--format", "omx", "--append", "--zones", "zones.txt", "--name", "toll", "walk.lst", "other.omx"},
                           "", "");
  EXPECT_EQ(toll.status, 2) << "zones.txt is missing";
  // The zones in falling order are accepted, so --zones with --append is compared with the file as
  // a set of zones and does not set the order of rows.
  writeFile(dir_ / "zones.txt", "40\n30\n20\n10\n");
  const Outcome replaced = run({"--format", "omx", "--append", "--zones", "zones.txt", "--name", "toll", "walk.lst", "other.omx"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, "listing2od: matrix 'toll' replaced in 'other.omx'\n");
  EXPECT_EQ(skims({"same", "before.omx", "other.omx", "toll"}), 0);
  EXPECT_EQ(skims({"cells", "other.omx", "toll", "walk.csv"}), 0);
}

TEST_F(SkimsTest, RefusesAnAppendItCannotMakeAndLeavesTheFileAsItWas) {
  writeFile(dir_ / "trips.lst", kSparseListing);
  writeFile(dir_ / "text.omx", "not an HDF5 file\n");
  writeFile(dir_ / "small.lst", "SMALL\n\n\n\n\nOrigin     101\n    102:  7\n\n");
  ASSERT_EQ(run({"--format", "omx", "small.lst", "small.omx"}).status, 0);
  writeFile(dir_ / "cut.omx", readFile(dir_ / "small.omx").substr(0, 1000));  // cut short, as a copy that failed
  writeFile(dir_ / "other-zones.txt", "101\n103\n");
  for (const char* kind : {"plain", "oblong", "short-lookup", "long-lookup", "repeated-lookup", "float-lookup", "wide-lookup"}) {
    ASSERT_EQ(skims({"odd", kind, std::string(kind) + ".omx"}), 0);
  }
  const std::vector<std::string> before = files();
  std::vector<std::string> contents;
  for (const std::string& name : before) contents.push_back(readFile(dir_ / name));
  const std::string notOmx = "not an OMX file (an HDF5 file with the attributes OMX_VERSION and SHAPE and a group /data)";
  const struct {
    std::initializer_list<std::string> args;
    std::string message;
    bool read;  // refused only once the listing was read
  } cases[] = {
      {{"--append", "trips.lst", "small.omx"}, "option '--append' is for --format omx only", false},
      {{"--format", "omx", "--append", "trips.lst", "-"}, "an OMX file cannot be written to standard output; name a file as TABLE", false},
      {{"--format", "omx", "--append", "trips.lst", "text.omx"}, "cannot add to table 'text.omx': " + notOmx, false},
      {{"--format", "omx", "--append", "trips.lst", "plain.omx"}, "cannot add to table 'plain.omx': " + notOmx, false},
      {{"--format", "omx", "--append", "trips.lst", "cut.omx"}, "cannot add to table 'cut.omx': not an HDF5 file (or damaged)", false},
      {{"--format", "omx", "--append", "trips.lst", "oblong.omx"}, "cannot add to table 'oblong.omx': its SHAPE is 3 x 4, not square", false},
      {{"--format", "omx", "--append", "trips.lst", "short-lookup.omx"},
       "cannot add to table 'short-lookup.omx': its /lookup/zone_number holds 3 zones, its SHAPE 4", false},
      {{"--format", "omx", "--append", "trips.lst", "repeated-lookup.omx"},
       "cannot add to table 'repeated-lookup.omx': its /lookup/zone_number holds zone 2 twice", false},
      {{"--format", "omx", "--append", "trips.lst", "float-lookup.omx"},
       "cannot add to table 'float-lookup.omx': its /lookup/zone_number is not a list of 32-bit whole numbers", false},
      {{"--format", "omx", "--append", "trips.lst", "long-lookup.omx"},
       "cannot add to table 'long-lookup.omx': its /lookup/zone_number holds 5 zones, its SHAPE 4", false},
      {{"--format", "omx", "--append", "trips.lst", "wide-lookup.omx"},
       "cannot add to table 'wide-lookup.omx': its /lookup/zone_number is not a list of 32-bit whole numbers", false},
      {{"--format", "omx", "--append", "--zones", "other-zones.txt", "trips.lst", "small.omx"},
       "option '--zones' gives other zones than the 2 of 'small.omx', which --append adds to", false},
      {{"--format", "omx", "--append", "--zones", "3", "trips.lst", "small.omx"},
       "option '--zones' gives other zones than the 2 of 'small.omx', which --append adds to", false},
      {{"--format", "omx", "--append", "trips.lst", "small.omx"},
       "trips.lst:6: zone 205 is not one of the zones of 'small.omx'; no matrix written", true},
      {{"--format", "omx", "--append", "--jobs", "4", "trips.lst", "small.omx"},
       "trips.lst:6: zone 205 is not one of the zones of 'small.omx'; no matrix written", true},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, c.read ? kThreeLines : "") << c.message;
    EXPECT_EQ(outcome.err, "listing2od: " + c.message + "\n");
    EXPECT_EQ(files(), before) << c.message;
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(readFile(dir_ / before[i]), contents[i]) << before[i];
  }
}

TEST_F(SkimsTest, LeavesTheOldFileWhateverEndsTheAppend) {
  if (onWindows()) GTEST_SKIP() << "kill and mkfifo are POSIX's";
  writeFile(dir_ / "large.lst", largeListing());
  ASSERT_EQ(run({"--format", "omx", "--zones", "15000", "--name", "first", "large.lst", "base.omx"}).status, 0);
  const std::string base = readFile(dir_ / "base.omx");
  ASSERT_EQ(shell("mkfifo in.fifo"), 0);
  const struct {
    const char* signal;
    const char* status;
    const char* feed;  // what reaches the program before the signal
    const char* name;  // of the matrix added: "in", from the listing's name, or one the file holds
  } cases[] = {
      {"KILL", "137\n", "true", "in"},
      {"KILL", "137\n", "head -c 10000000 large.lst", "in"},
      {"KILL", "137\n", "head -c 10000000 large.lst", "first"},
      {"TERM", "143\n", "true", "in"},
      {"TERM", "143\n", "head -c 10000000 large.lst", "in"},
      {"TERM", "143\n", "head -c 10000000 large.lst", "first"},
  };
  for (const auto& c : cases) {
    copy("base.omx", "skims.omx");
    const bool fed = std::string(c.feed) != "true";
    // Once fed, the run waits for the rest of the listing with its new file begun.
    shell(std::string("{ PROGRAM --format omx --append --name ") + c.name +
          " in.fifo skims.omx >out.txt 2>err.txt & pid=$!; exec 3>in.fifo; " +
          c.feed + " >&3; i=0; until " + (fed ? "ls -A | grep -q '^[.]skims[.]omx[.]listing2od-'" : "true") +
          " || [ $i = 400 ]; do i=$((i+1)); sleep 0.05; done; sleep 0.2; kill -" + c.signal +
          " $pid; wait $pid; echo $? >status.txt; exec 3>&-; }");
    EXPECT_EQ(readFile(dir_ / "status.txt"), c.status) << c.signal << " " << c.feed << " " << c.name;
    EXPECT_TRUE(readFile(dir_ / "skims.omx") == base) << c.signal << " " << c.feed << " " << c.name;
    // A run killed outright leaves its temporary file, in a folder whose name says whose it is.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".skims.omx.listing2od-")) {
        EXPECT_EQ(std::string(c.signal), "KILL") << name;
        fs::remove_all(entry.path());
      }
    }
  }
  EXPECT_EQ(run({"--format", "omx", "--append", "large.lst", "skims.omx"}).status, 0);
}

// Runs on one file at once go one after another: every matrix added is
// kept, and a replacement among them replaces its matrix alone.
TEST_F(SkimsTest, KeepsEveryMatrixOfRunsThatAppendAtOnce) {
  std::string listing;
  bench::ListingGenerator(300, 300).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  for (int i = 0; i < 8; ++i) writeFile(dir_ / (std::string("m") += std::to_string(i) + ".lst"), listing);
  writeListing("m8", listing);
  ASSERT_EQ(run({"--format", "omx", "m0.lst", "skims.omx"}).status, 0);
  ASSERT_EQ(shell("for i in 1 2 3 4 5 6 7 8; do "
                  "{ PROGRAM --format omx --append m$i.lst skims.omx >/dev/null 2>err$i.txt || echo $i >>failed.txt; } & done; "
                  "{ PROGRAM --format omx --append --name m0 m8.lst skims.omx >/dev/null 2>err0.txt || echo 0 >>failed.txt; } & "
                  "wait"),
            0);
  EXPECT_FALSE(fs::exists(dir_ / "failed.txt")) << readFile(dir_ / "failed.txt");
  const std::string waiting = "listing2od: waiting for 'skims.omx', which another process is using\n";
  const std::string replaced = "listing2od: matrix 'm0' replaced in 'skims.omx'\n";
  for (int i = 0; i <= 8; ++i) {
    const std::string err = normalized(readFile(dir_ / (std::string("err") += std::to_string(i) + ".txt")));
    const std::string told = i == 0 ? replaced : "";
    EXPECT_TRUE(err == told || err == waiting + told) << i << ": " << err;
  }
  EXPECT_EQ(skims({"names", "skims.omx", "m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "m3", "m8.csv"}), 0);
}

// Runs that add to a file not there yet go one after another too: the first
// makes it, the others add to it.
TEST_F(SkimsTest, KeepsEveryMatrixOfRunsThatMakeTheFileAtOnce) {
  std::string listing;
  bench::ListingGenerator(300, 300).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  for (int i = 0; i < 8; ++i) writeFile(dir_ / (std::string("m") += std::to_string(i) + ".lst"), listing);
  ASSERT_EQ(shell("for i in 0 1 2 3 4 5 6 7; do "
                  "{ PROGRAM --format omx --append m$i.lst new.omx >/dev/null 2>/dev/null || echo $i >>failed.txt; } & done; "
                  "wait"),
            0);
  EXPECT_FALSE(fs::exists(dir_ / "failed.txt")) << readFile(dir_ / "failed.txt");
  EXPECT_EQ(skims({"names", "new.omx", "m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}), 0);
}

// A power cut right after a run leaves the file it reported as written: XFS
// shut down with its journal kept and the data not yet written dropped, as
// a cut does, shows the new file whole, for a matrix added and one
// replaced; a file renamed over the old before its bytes reach the disk
// comes back empty.
TEST_F(SkimsTest, KeepsTheFileWholeThroughAPowerCut) {
  if (onWindows()) GTEST_SKIP() << "XFS is Linux's";
  if (geteuid() != 0 || shell("command -v mkfs.xfs && command -v xfs_io") != 0) {
    GTEST_SKIP() << "the check of a power cut needs root, mkfs.xfs and xfs_io (xfsprogs)";
  }
  if (shell("truncate -s 320M xfs.img && mkfs.xfs -q xfs.img && mkdir cut && mount -o loop xfs.img cut 2>/dev/null") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount an XFS image on a loop device";
  }
  const Unmount unmount{dir_ / "cut"};
  std::string listing;
  bench::ListingGenerator(300, 300).write([&](const char* text, int size) { listing.append(text, static_cast<std::size_t>(size)); });
  writeListing("car", listing);
  writeListing("walk", listing);
  for (const char* name : {"bus", "car"}) {
    ASSERT_EQ(shell("PROGRAM --format omx car.lst cut/skims.omx >/dev/null && sync"), 0) << name;
    ASSERT_EQ(shell(std::string("PROGRAM --format omx --append --name ") + name + " walk.lst cut/skims.omx >/dev/null 2>&1 && "
                    "xfs_io -x -c 'shutdown -f' cut && umount cut && mount -o loop xfs.img cut"),
              0)
        << name;
    const int held = std::string(name) == "car" ? skims({"names", "cut/skims.omx", "car"})
                                                : skims({"names", "cut/skims.omx", "car", name});
    EXPECT_EQ(held, 0) << name;
    EXPECT_EQ(skims({"cells", "cut/skims.omx", name, "walk.csv"}), 0) << name;
  }
}

// A run started while another holds the file says that it waits, once, and
// adds its matrix to the other's file.
TEST_F(SkimsTest, WaitsForTheRunThatHoldsTheFile) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  ASSERT_EQ(run({"--format", "omx", "car.lst", "skims.omx"}).status, 0);
  ASSERT_EQ(shell("mkfifo in.fifo"), 0);
  // The first run has the lock once it has started its log, and waits for
  // its listing until the second has said that it waits.
  shell("{ PROGRAM --format omx --append --name first in.fifo skims.omx >first.txt 2>&1 & first=$!; exec 3>in.fifo; "
        "i=0; until grep -q Starting first.txt || [ $i = 400 ]; do i=$((i+1)); sleep 0.05; done; "
        "PROGRAM --format omx --append bus.lst skims.omx >/dev/null 2>second.txt 3>&- & second=$!; "
        "i=0; until [ -s second.txt ] || [ $i = 400 ]; do i=$((i+1)); sleep 0.05; done; "
        "cat car.lst >&3; exec 3>&-; wait $first; echo $? >status.txt; wait $second; echo $? >>status.txt; }");
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n0\n");
  EXPECT_EQ(normalized(readFile(dir_ / "second.txt")), "listing2od: waiting for 'skims.omx', which another process is using\n");
  EXPECT_EQ(skims({"names", "skims.omx", "car", "first", "bus"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "first", "car.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "bus", "bus.csv"}), 0);

  // HDF5 programs: one that reads the file does not hold the run up; one
  // that has it open to write is refused, as HDF5 refuses it, not waited for.
  if (onWindows()) return;  // Windows' HDF5 takes no locks
  const auto whileOpen = [&](const char* mode, const std::string& args) {
    return shell(std::string("/usr/bin/python3 -c \"import h5py, subprocess, sys; f = h5py.File('skims.omx', '") + mode +
                 "'); sys.exit(subprocess.run(sys.argv[1:]).returncode)\" PROGRAM --format omx --append " + args +
                 " skims.omx >/dev/null 2>err.txt");
  };
  EXPECT_EQ(whileOpen("r", "--name read bus.lst"), 0);
  EXPECT_EQ(readFile(dir_ / "err.txt"), "");
  EXPECT_EQ(whileOpen("a", "--name written bus.lst"), 2);
  EXPECT_EQ(readFile(dir_ / "err.txt"), "listing2od: cannot add to table 'skims.omx': open for writing in another process\n");
  EXPECT_EQ(skims({"names", "skims.omx", "car", "first", "bus", "read"}), 0);
}

// A file that another program renames over the table while the run reads
// its listing is left as that program made it: what the run read of the
// old file, its zones and matrices, is no longer there.
TEST_F(SkimsTest, LeavesAFileThatAnotherProgramPutInItsPlace) {
  if (onWindows()) GTEST_SKIP() << "the run tells a file put in the table's place on POSIX systems";
  writeListing("car", kCarListing);
  ASSERT_EQ(run({"--format", "omx", "car.lst", "skims.omx"}).status, 0);
  ASSERT_EQ(run({"--format", "omx", "--zones", "500", "--name", "other", "car.lst", "other.omx"}).status, 0);
  ASSERT_EQ(shell("mkfifo in.fifo"), 0);
  shell("{ PROGRAM --format omx --append --name first in.fifo skims.omx >out.txt 2>err.txt & pid=$!; exec 3>in.fifo; "
        "i=0; until grep -q Starting out.txt || [ $i = 400 ]; do i=$((i+1)); sleep 0.05; done; "
        "cp other.omx new.omx && mv new.omx skims.omx; cat car.lst >&3; exec 3>&-; wait $pid; echo $? >status.txt; }");
  EXPECT_EQ(readFile(dir_ / "status.txt"), "2\n");
  EXPECT_EQ(readFile(dir_ / "err.txt"),
            "listing2od: cannot write table 'skims.omx': replaced by another program during the run; nothing written\n");
  EXPECT_TRUE(readFile(dir_ / "skims.omx") == readFile(dir_ / "other.omx")) << "the other program's file";
  EXPECT_EQ(files(), (std::vector<std::string>{"car.csv", "car.lst", "err.txt", "in.fifo", "other.omx", "out.txt", "skims.omx",
                                               "status.txt"}));
}

// A matrix replaced keeps what describes it, and the file what is not the
// matrix: a user block at its start, an object of two names. A name that is
// not a matrix is refused before the listing is read.
TEST_F(SkimsTest, ReplacesTheCellsOfAMatrixAndKeepsAllElse) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  writeListing("walk", kWalkListing);
  ASSERT_EQ(run({"--format", "omx", "car.lst", "plain.omx"}).status, 0);
  ASSERT_EQ(run({"--format", "omx", "--append", "bus.lst", "plain.omx"}).status, 0);
  ASSERT_EQ(skims({"describe", "plain.omx", "car", "bus"}), 0);
  writeFile(dir_ / "user-block.txt", "a user block\n");
  if (shell("h5jam -i plain.omx -u user-block.txt -o skims.omx >/dev/null") != 0) {
    GTEST_SKIP() << "no h5jam (hdf5-tools) to put a user block before the file";
  }
  const std::string userBlock = readFile(dir_ / "skims.omx").substr(0, 512);
  ASSERT_EQ(userBlock.substr(0, 13), "a user block\n");
  const Outcome replaced = run({"--format", "omx", "--append", "--name", "car", "walk.lst", "skims.omx"});
  EXPECT_EQ(replaced.status, 0);
  // A /data that keeps the order of its matrices keeps it: the one replaced
  // goes last, as one added does.
  ASSERT_EQ(skims({"ordered", "ordered.omx"}), 0);
  EXPECT_EQ(run({"--format", "omx", "--append", "--name", "alpha", "car.lst", "ordered.omx"}).status, 0);
  EXPECT_EQ(skims({"order", "ordered.omx", "zeta", "car", "alpha"}), 0);
  EXPECT_EQ(skims({"described", "skims.omx", "car", "bus"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "car", "walk.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "bus_alias", "bus.csv"}), 0);
  EXPECT_EQ(readFile(dir_ / "skims.omx").substr(0, 512), userBlock);
  const std::string before = readFile(dir_ / "skims.omx");
  const Outcome group = run({"--format", "omx", "--append", "--name", "sub", "walk.lst", "skims.omx"});
  EXPECT_EQ(group.status, 2);
  EXPECT_EQ(group.out, "");
  EXPECT_EQ(group.err, "listing2od: cannot add to table 'skims.omx': its /data/sub is not a matrix, and --append replaces only matrices\n");
  EXPECT_EQ(readFile(dir_ / "skims.omx"), before);
}

TEST_F(SkimsTest, StoresSinglePrecisionFloatsAndSaysWhereTheyOverflow) {
  writeFile(dir_ / "small.lst", "SMALL\n\n\n\n\nOrigin       1\n      2:  0.1       3:  0.2\n\n");
  // The total adds the numbers as read, 0.1 and 0.2 in double precision, which gives
  // 0.30000000000000004. The table's sum adds what is stored: both rounded to single precision
  // first, 0.30000000447034836.
  const Outcome single = run({"--format", "omx", "--omx-type", "float32", "--summary", "small.lst", "small.omx"});
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.err, "listing2od: small.lst: 1 block, 2 entries (0 of them 0); total 0.30000000000000004, diagonal 0, "
                        "in the table 0.30000000447034836\n");
  // The largest single-precision number is about 3.4028E+38. 3.4E+38 is still below it and brings
  // no warning, 3.0E+40 becomes inf and -5E+39 becomes -inf.
  writeListing("large", "LARGE\n\n\n\n\nOrigin       9\n      1:    3.0E+40       2:     -5E+39       3:    3.4E+38\n\n");
  const Outcome large = run({"--format", "omx", "--omx-type", "float32", "--check", "large.lst", "large.omx"});
  EXPECT_EQ(large.status, 3);
  EXPECT_EQ(large.err,
            "large.lst:7: warning: value beyond the range of a single-precision float; stored as inf (\"   3.0E+40\")\n"
            "large.lst:7: warning: value beyond the range of a single-precision float; stored as -inf (\"    -5E+39\")\n"
            "listing2od: 2 warnings in large.lst\n");
  EXPECT_EQ(skims({"cells", "large.omx", "large", "large.csv", "float32"}), 0);
  // The same values fit into double precision, so the check finds nothing and the status is 0.
  EXPECT_EQ(run({"--format", "omx", "--check", "large.lst", "double.omx"}).status, 0);
  EXPECT_EQ(skims({"cells", "double.omx", "large", "large.csv"}), 0);
  const Outcome wrong = run({"--format", "omx", "--omx-type", "float16", "large.lst", "t.omx"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "listing2od: option '--omx-type' needs float64 or float32, not 'float16'\n");
}

// Many listings into one file: --output names the table, every word after
// the options is a listing.
TEST_F(SkimsTest, WritesTheMatricesOfManyListingsIntoOneFile) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  writeListing("walk", kWalkListing);
  const Outcome all = run({"--format", "omx", "--attribute", "units=minutes", "--output", "skims.omx", "car.lst",
                           "transit=bus.lst", "walk.lst"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, kThreeLines);
  EXPECT_EQ(all.err, "");
  // Each over the zones of all: bus lists no zone 30.
  EXPECT_EQ(skims({"cells", "skims.omx", "car", "car.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "transit", "bus.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "walk", "walk.csv"}), 0);
  EXPECT_EQ(skims({"names", "skims.omx", "car", "transit", "walk"}), 0);
  EXPECT_EQ(skims({"attribute", "skims.omx", "transit", "listing_header", "BUS\\n\\n\\n\\n"}), 0);
  EXPECT_EQ(skims({"attribute", "skims.omx", "walk", "units", "minutes"}), 0);
  const std::string bytes = readFile(dir_ / "skims.omx");
  for (const char* jobs : {"1", "3"}) {
    ASSERT_EQ(run({"--jobs", jobs, "--format", "omx", "--attribute", "units=minutes", "-o", "again.omx", "car.lst",
                   "transit=bus.lst", "walk.lst"}).status, 0);
    EXPECT_TRUE(readFile(dir_ / "again.omx") == bytes) << "--jobs " << jobs;
  }
  // A listing whose name holds '=' is named as it stands after ./.
  writeListing("t=car", kCarListing);
  ASSERT_EQ(run({"--format", "omx", "-o", "eq.omx", "./t=car.lst", "walk=t=car.lst"}).status, 0);
  EXPECT_EQ(skims({"names", "eq.omx", "t=car", "walk"}), 0);
}

TEST_F(SkimsTest, RefusesListingsItCannotConvertTogetherBeforeReadingOne) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  fs::create_directory(dir_ / "sub");
  writeListing("sub/car", kBusListing);
  ASSERT_EQ(run({"--format", "omx", "car.lst", "skims.omx"}).status, 0);
  const std::vector<std::string> before = files();
  const std::string skimsBytes = readFile(dir_ / "skims.omx");
  const struct {
    std::initializer_list<std::string> args;
    std::string message;
  } cases[] = {
      {{"--output", "t.csv", "car.lst", "bus.lst"}, "a wide table holds one listing; only --format omx writes several into one file"},
      {{"--format", "long", "-o", "t.csv", "car.lst", "bus.lst"},
       "a long table holds one listing; only --format omx writes several into one file"},
      {{"--format", "omx", "-o", "skims.omx", "car.lst", "sub/car.lst"},
       "matrix 'car' is named twice, by 'car.lst' and 'sub/car.lst'; nothing written (NAME=LISTING names a listing's matrix)"},
      {{"--format", "omx", "-o", "skims.omx", "m=car.lst", "m=bus.lst"},
       "matrix 'm' is named twice, by 'car.lst' and 'bus.lst'; nothing written (NAME=LISTING names a listing's matrix)"},
      {{"--format", "omx", "--name", "m", "-o", "skims.omx", "car.lst", "bus.lst"},
       "option '--name' names the matrix of one listing; name each of several as NAME=LISTING"},
      {{"--format", "omx", "--zones", "4", "-o", "skims.omx", "-", "m=-"},
       "standard input ('-') is named more than once; it is read as one listing"},
      {{"--format", "omx", "-o", "skims.omx", ".=car.lst"},
       "'.=car.lst' names no matrix: NAME=LISTING needs a NAME in UTF-8 without '/', and a LISTING (./ before a listing "
       "whose name holds '=')"},
      {{"--format", "omx", "--output"}, "option '--output' needs the name of a table"},
      {{"--format", "omx", "--attribute", "units", "car.lst", "t.omx"},
       "option '--attribute' needs KEY=VALUE, with a KEY in UTF-8, not 'units'"},
      {{"--attribute", "units=minutes", "car.lst", "t.csv"}, "option '--attribute' is for --format omx only"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, "") << c.message;
    EXPECT_EQ(outcome.err, "listing2od: " + c.message + "\n");
    EXPECT_EQ(files(), before) << c.message;
  }
  EXPECT_TRUE(readFile(dir_ / "skims.omx") == skimsBytes);
}

// A listing that fails fails the run: the file is written with all of them or not at all.
TEST_F(SkimsTest, WritesNothingWhenOneOfTheListingsFails) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  writeListing("long", "LONG\n\n\n\n\nOrigin      10\n     20:  1.5" + std::string(250, ' ') + "\n\n");
  writeFile(dir_ / "wide.lst", std::string("\xff\xfe", 2) + "H\0" + std::string(1, '\0'));
  ASSERT_EQ(run({"--format", "omx", "bus.lst", "skims.omx"}).status, 0);
  const std::vector<std::string> before = files();
  const std::string skimsBytes = readFile(dir_ / "skims.omx");
  const struct {
    std::initializer_list<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", "skims.omx", "car.lst", "long.lst", "bus.lst"},
       "long.lst:7: line longer than 199 characters; conversion stopped"},
      {{"-o", "skims.omx", "car.lst", "none.lst"}, "cannot open listing 'none.lst': No such file or directory"},
      {{"-o", "skims.omx", "car.lst", "wide.lst"},
       "wide.lst is UTF-16 text; convert it to UTF-8 or ASCII first (PowerShell: Get-Content wide.lst | Set-Content "
       "-Encoding ascii NEW; elsewhere: iconv -f UTF-16 -t UTF-8 wide.lst > NEW)"},
      {{"--zones", "3", "-o", "skims.omx", "bus.lst", "car.lst"},
       "bus.lst:6: zone 20 is not one of the zones of --zones; no matrix written"},
      {{"--append", "-o", "skims.omx", "bus.lst", "car.lst"},
       "car.lst:7: zone 30 is not one of the zones of 'skims.omx'; no matrix written"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--format", "omx"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.err, "listing2od: " + c.message + "\n");
    EXPECT_EQ(files(), before) << c.message;
    EXPECT_TRUE(readFile(dir_ / "skims.omx") == skimsBytes) << c.message;
  }
}

TEST_F(SkimsTest, AddsManyListingsToAFileOrMakesTheFile) {
  writeListing("car", kCarListing);
  writeListing("bus", kBusListing);
  writeListing("walk", kWalkListing);
  const Outcome made = run({"--format", "omx", "--append", "car.lst", "skims.omx"});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.err, "");
  ASSERT_EQ(skims({"cells", "skims.omx", "car", "car.csv"}), 0);
  copy("skims.omx", "first.omx");
  const Outcome added =
      run({"--format", "omx", "--append", "--attribute", "mode=bus", "-o", "skims.omx", "bus.lst", "car=walk.lst"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.err, "listing2od: matrix 'car' replaced in 'skims.omx'\n");
  EXPECT_EQ(skims({"cells", "skims.omx", "car", "walk.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "bus", "bus.csv"}), 0);
  EXPECT_EQ(skims({"attribute", "skims.omx", "car", "listing_header", "WALK\\n\\n\\n\\n"}), 0);
  EXPECT_EQ(skims({"attribute", "skims.omx", "car", "mode", "bus"}), 0);
  EXPECT_EQ(skims({"names", "skims.omx", "car", "bus"}), 0);
}

// A zone beyond the first bytes of one listing: the listings from that one
// on are read for their zones, and every listing is converted again.
TEST_F(SkimsTest, TakesTheZonesOfAllListingsWhenOneHoldsMoreThanItsFirstBytes) {
  std::string late;
  bench::ListingGenerator(1600, 3000, 4).write([&](const char* text, int size) { late.append(text, static_cast<std::size_t>(size)); });
  late += "Origin  99999\n      1:  1.5\n\n";
  writeFile(dir_ / "late.lst", late);
  writeListing("car", kCarListing);
  writeListing("walk", kWalkListing);
  const Outcome outcome = run({"--format", "omx", "--omx-level", "0", "-o", "skims.omx", "car.lst", "late.lst", "walk.lst"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(skims({"cells", "skims.omx", "car", "car.csv"}), 0);
  EXPECT_EQ(skims({"cells", "skims.omx", "walk", "walk.csv"}), 0);
  EXPECT_EQ(skims({"cell", "skims.omx", "late", "99999", "1", "1.5"}), 0);
  ASSERT_EQ(run({"--format", "omx", "--omx-level", "0", "late.lst", "late.omx"}).status, 0);
  EXPECT_EQ(skims({"cell", "late.omx", "late", "99999", "1", "1.5"}), 0);
}

TEST_F(SkimsTest, ChecksAndSumsUpEachListing) {
  const std::string full = "FULL\n\n\n\n\nOrigin       1\n      1:  1.5       2:  2.5\n\nOrigin       2\n      1:  3         2:  4\n\n";
  writeListing("car", full);
  writeListing("bus", full + "Origin       2\n      1:  1         2:  1\n\n");
  const Outcome outcome = run({"--format", "omx", "--check", "--summary", "-o", "skims.omx", "car.lst", "bus.lst"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, kThreeLines);
  EXPECT_EQ(outcome.err,
            "bus.lst:12: warning: origin 2 appears again (first at line 9)\n"
            "listing2od: no warnings in car.lst\n"
            "listing2od: car.lst: 2 blocks, 4 entries (0 of them 0); total 11, diagonal 5.5, in the table 5.5\n"
            "listing2od: 1 warning in bus.lst\n"
            "listing2od: bus.lst: 3 blocks, 6 entries (0 of them 0); total 13, diagonal 6.5, in the table 6.5\n");
  EXPECT_EQ(skims({"cells", "skims.omx", "bus", "bus.csv"}), 0);
}

}  // namespace
}  // namespace listing2od
