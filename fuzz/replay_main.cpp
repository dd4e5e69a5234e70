// Runs the fuzz target's one-input function over each file named on the
// command line, and over every file of each folder named there, in name
// order: the kept seeds, those that once failed among them, as a test on a
// build without libFuzzer. The target stops the program with std::abort
// where something does not hold; the file it was given is then named on
// standard error, also where a sanitizer ends the program.

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#if defined(__GNUC__) && !defined(_WIN32)
// Given by the sanitizers' runtime where the program is built with one.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
#endif

namespace {

// The file being run, for the messages of a program that is stopping.
std::string current;

void nameCurrent() {
  const std::string message = "failed on " + current + "\n";
#if defined(_WIN32)
  std::fputs(message.c_str(), stderr);
#else
  // Only write is safe in a signal handler; the string was made before.
  const ssize_t written = write(STDERR_FILENO, message.data(), message.size());
  static_cast<void>(written);
#endif
}

extern "C" void onAbort(int signal) {
  nameCurrent();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: fuzz_replay FILE_OR_FOLDER...\n", stderr);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> inFolder;
      for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (entry.is_regular_file()) inFolder.push_back(entry.path());
      }
      if (error) {
        std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
        return 1;
      }
      std::sort(inFolder.begin(), inFolder.end());
      files.insert(files.end(), inFolder.begin(), inFolder.end());
    } else {
      files.push_back(path);
    }
  }
  if (files.empty()) {
    std::fputs("no inputs to run\n", stderr);
    return 1;
  }

  std::signal(SIGABRT, onAbort);
#if defined(__GNUC__) && !defined(_WIN32)
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nameCurrent);
#endif
  std::vector<std::uint8_t> bytes;
  for (const std::filesystem::path& file : files) {
    current = file.string();
    if (!readFile(file, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", current.c_str());
      return 1;
    }
    // An empty vector's data may be null; the target is given a valid pointer.
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
  }
  std::printf("%zu inputs run\n", files.size());
  return 0;
}
