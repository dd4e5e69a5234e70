/*
 * Checks that files can be made, found and removed by UTF-8 names, and that standard input is
 * available as a stream and as a path.
 */
#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace listing2od {
namespace {

namespace fs = std::filesystem;

TEST(Platform, OpensFilesByTheirUtf8Names) {
  const std::string name = (fs::temp_directory_path() / "listing2od-Z\xc3\xbcrich-\xe6\x9d\xb1\xe4\xba\xac.txt").string();
  std::FILE* file = platform::openFile(name, "wb");
  ASSERT_NE(file, nullptr);
  platform::writeText(file, "caf\xc3\xa9\n");
  std::fclose(file);
  const fs::path path = platform::pathOf(name);
  // Three plain letters, two bytes for the accented one and a line feed make six, so nothing was
  // converted.
  EXPECT_EQ(fs::file_size(path), 6u);
  EXPECT_TRUE(path.filename().u8string() == u8"listing2od-Zürich-東京.txt");
  fs::remove(path);
  EXPECT_EQ(platform::openFile(name, "rb"), nullptr);
}

TEST(Platform, NamesStandardInputWhereTheSystemCan) {
  EXPECT_EQ(platform::binaryStandardInput(), stdin);
  EXPECT_EQ(platform::standardInputPath(), fs::path("/dev/stdin"));
}

}  // namespace
}  // namespace listing2od
