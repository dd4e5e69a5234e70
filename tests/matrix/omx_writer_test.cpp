/*
 * Writes matrices into the temporary directory and checks what a commit leaves behind. The first
 * test runs a MatrixFormat through a ParallelConverter into the writer and compares the progress
 * count with the number of rows. The second calls create and commit alone, and takes the temporary
 * file away between the two.
 */
#include "convert/matrix/omx_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "convert/matrix/matrix_format.h"
#include "convert/parallel/parallel_converter.h"

namespace listing2od {
namespace {

// The progress line counts each row of the matrix once, whichever thread
// placed it and whether or not it spanned pieces.
TEST(OmxWriter, CountsEachRowOnceOnAnyNumberOfThreads) {
  if (!OmxWriter::available()) GTEST_SKIP() << "this build has no OMX support";
  std::string listing = "h1\nh2\nh3\nh4\nh5\n";
  for (int origin = 1; origin <= 40; ++origin) {
    listing += "Origin  " + std::to_string(origin) + "\n";
    for (int destination = 1; destination <= 40; ++destination) {
      listing += "  " + std::to_string(destination) + ": 1.5" + (destination % 5 == 0 ? "\n" : "");
    }
    // This empty line closes the block; 40 is a multiple of five, so the last entry line has
    // already ended.
    listing += "\n";
  }
  const ZoneIndex zones = ZoneIndex::upTo(40);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("listing2od-omx-" + std::to_string(std::random_device()()) + ".omx");
  for (unsigned jobs : {0u, 3u}) {
    // A block takes about 370 bytes, so it spans several pieces of 100 bytes, while a piece of
    // 4096 holds about eleven blocks.
    for (std::size_t pieceSize : {100u, 4096u}) {
      OmxWriter matrix;
      // The four runs share one path, so each later commit replaces the file of the run before.
      ASSERT_FALSE(matrix.create(path, zones, {"m"}, {}));
      ConversionProgress progress;
      matrix.reportTo(&progress);
      MatrixFormat format(zones, matrix.encoder(), matrix, false);
      ParallelConverter converter(std::string_view(listing), jobs, pieceSize);
      converter.reportTo(&progress);
      ASSERT_FALSE(converter.start());
      EXPECT_TRUE(converter.run(format));
      EXPECT_FALSE(matrix.commit());
      EXPECT_EQ(progress.rowsWritten.load(), 40) << "jobs " << jobs << ", pieces of " << pieceSize;
    }
  }
  std::filesystem::remove(path);
}

// A commit whose rename fails (here the temporary file has gone) leaves the
// file it was to replace as it was.
TEST(OmxWriter, KeepsTheOldFileWhenTheRenameFails) {
  if (!OmxWriter::available()) GTEST_SKIP() << "this build has no OMX support";
  // The test needs a directory of its own, because the loop below deletes every entry in it but
  // the target.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("listing2od-omx-" + std::to_string(std::random_device()()));
  std::filesystem::create_directory(dir);
  const std::filesystem::path path = dir / "t.omx";
  std::ofstream(path) << "an earlier matrix";
  OmxWriter matrix;
  ASSERT_FALSE(matrix.create(path, ZoneIndex::upTo(3), {"m"}, {}));
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path() != path) std::filesystem::remove(entry.path());
  }
  EXPECT_EQ(matrix.commit(), std::errc::no_such_file_or_directory);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier matrix");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace listing2od
