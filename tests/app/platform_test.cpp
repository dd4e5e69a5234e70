/*
 * Exercises the platform helpers against the real system: a file opened under a UTF-8 name is
 * looked up again through std::filesystem, and the processor count is compared with the
 * scheduler's affinity mask.
 */
#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#ifdef __linux__
#include <sched.h>
#endif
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
  // Six bytes are c, a, f, the two of é and the LF; a CR added on the way would make seven.
  EXPECT_EQ(fs::file_size(path), 6u);
  EXPECT_TRUE(path.filename().u8string() == u8"listing2od-Zürich-東京.txt");
  fs::remove(path);
  EXPECT_EQ(platform::openFile(name, "rb"), nullptr);
}

#ifdef __linux__
TEST(Platform, CountsTheProcessorsThisProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::processorCount(), static_cast<unsigned>(CPU_COUNT(&all)));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::processorCount(), 1u);
  // Affinity belongs to the running thread and outlives the test, so the full mask is put back for
  // what runs next.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
#endif

TEST(Platform, NamesStandardInputWhereTheSystemCan) {
  EXPECT_EQ(platform::binaryStandardInput(), stdin);
  EXPECT_EQ(platform::standardInputPath(), fs::path("/dev/stdin"));
}

}  // namespace
}  // namespace listing2od
