#include "platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#ifdef __linux__
#include <sched.h>
#endif
#include <fcntl.h>
#include <unistd.h>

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

// A folder of the test's own, removed when it ends.
struct TestFolder {
  TestFolder() : path(fs::temp_directory_path() / ("listing2od-platform-" + std::to_string(std::random_device()()))) {
    fs::create_directories(path);
  }
  ~TestFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// A signal that comes while signals are held neither removes the file nor
// ends the process; let go, it does both. A replacement renamed into place
// holds them from the rename on, so that a run that replaced its table is
// not ended as a failure.
TEST(PlatformDeathTest, HoldsSignalsBackFromTheRenameOn) {
  const TestFolder folder;
  const fs::path file = folder.path / "t.omx";
  std::ofstream(file) << "temporary";
  EXPECT_EXIT(
      {
        platform::removeOnSignal(file);
        platform::holdSignals();
        std::raise(SIGTERM);
        std::exit(fs::exists(file) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        platform::removeOnSignal(file);
        platform::holdSignals();
        std::raise(SIGTERM);
        platform::releaseSignals();
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EXIT(
      {
        platform::FileLock none;
        platform::ReplacementFolder replacement;
        fs::path temporary;
        if (replacement.make(folder.path / ".t.omx.listing2od-XXXXXX", "t.omx", temporary)) std::exit(2);
        std::ofstream(temporary) << "new";
        if (replacement.adopt(-1, file, none) || replacement.replace(folder.path / "t.omx")) std::exit(3);
        std::raise(SIGTERM);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1) << "the table alone";
}

// Another user who renames the replacement's folder away and puts a link to
// a folder of his choice in its place gets the replacement refused: no file
// of that folder is adopted, dressed or renamed.
TEST(Platform, RefusesAReplacementThatIsNotTheFileItMade) {
  const TestFolder folder;
  platform::FileLock none;
  platform::ReplacementFolder replacement;
  fs::path temporary;
  ASSERT_FALSE(replacement.make(folder.path / ".t.omx.listing2od-XXXXXX", "t.omx", temporary));
  EXPECT_EQ(fs::status(temporary.parent_path()).permissions(), fs::perms::owner_all);
  std::ofstream(temporary) << "new";
  const fs::path victim = folder.path / "victim";
  fs::create_directory(victim);
  std::ofstream(victim / "t.omx") << "the victim's";
  fs::rename(temporary.parent_path(), folder.path / "away");
  fs::create_directory_symlink(victim, temporary.parent_path());
  // A library that opens the replacement by its name now opens the victim's file.
  const int opened = open(temporary.c_str(), O_RDWR);
  ASSERT_GE(opened, 0);
  EXPECT_EQ(replacement.adopt(opened, folder.path / "t.omx", none), platform::replacementSwapped());
  close(opened);
  replacement.remove();
  std::ifstream in(victim / "t.omx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the victim's");
  EXPECT_FALSE(fs::exists(folder.path / "t.omx"));
}

}  // namespace
}  // namespace listing2od
