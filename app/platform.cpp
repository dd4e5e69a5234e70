#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>  // _O_BINARY
#include <io.h>     // _setmode, _isatty, _fileno
#include <windows.h>
#else
#include <fcntl.h>  // fcntl, open, faccessat
#include <sched.h>  // sched_getaffinity
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <thread>

namespace listing2od::platform {

namespace {

// The file that a signal removes. A signal handler may only call what is
// async-signal-safe, so the path waits in a fixed buffer, armed only while
// it is whole; the flag is a lock-free atomic because the handler may run
// on any of the threads.
std::filesystem::path::value_type removalPath[4096];
std::atomic<bool> removalArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// On Windows, the descriptor the file is open at, or -1. The C runtime runs
// the handler of SIGINT on a thread of its own, which may close it.
std::atomic<int> removalDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removeAndEnd(int signal) {
  if (removalArmed.load(std::memory_order_acquire)) {
#ifdef _WIN32
    if (const int descriptor = removalDescriptor.load(std::memory_order_acquire); descriptor >= 0) _close(descriptor);
    _wunlink(removalPath);
#else
    unlink(removalPath);
#endif
  }
  // The signal is blocked in its handler: once this returns, the default
  // action ends the process, and the shell sees the signal (status 128 + N).
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installRemoval() noexcept {
#ifdef _WIN32
  for (const int signal : {SIGINT, SIGTERM}) {
    if (std::signal(signal, removeAndEnd) == SIG_IGN) std::signal(signal, SIG_IGN);
  }
#else
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);  // one handler at a time
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
#endif
}

}  // namespace

void removeOnSignal(const std::filesystem::path& path) noexcept {
  static const bool installed = (installRemoval(), true);
  (void)installed;
  removalArmed.store(false, std::memory_order_release);
  removalDescriptor.store(-1, std::memory_order_release);
  const auto& name = path.native();
  if (name.size() >= std::size(removalPath)) return;
  std::copy(name.c_str(), name.c_str() + name.size() + 1, removalPath);
  removalArmed.store(true, std::memory_order_release);
}

void keepOnSignal() noexcept {
  removalArmed.store(false, std::memory_order_release);
  removalDescriptor.store(-1, std::memory_order_release);
}

void closeOnSignal([[maybe_unused]] int descriptor) noexcept {
#ifdef _WIN32
  removalDescriptor.store(descriptor, std::memory_order_release);
#endif
}

#ifdef _WIN32
namespace {

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8(argv[i]));
  return arguments;
}

std::FILE* openFile(const std::string& path, const char* mode) { return _wfopen(wide(path).c_str(), wide(mode).c_str()); }

std::filesystem::path pathOf(const std::string& path) { return std::filesystem::path(wide(path)); }

std::FILE* binaryStandardInput() {
  _setmode(_fileno(stdin), _O_BINARY);
  return stdin;
}

std::filesystem::path standardInputPath() { return {}; }

std::FILE* binaryStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  return stdout;
}

std::filesystem::path standardOutputPath() { return {}; }

void openClosedStandardStreams() {}

std::error_code writeAccess(const std::filesystem::path& path) noexcept {
  if (_waccess(path.c_str(), 2) == 0 || errno == ENOENT) return {};
  return {errno, std::generic_category()};
}

void copyOwnerAndMode(const std::filesystem::path&, const std::filesystem::path&) noexcept {}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  // Written through, so that the name is the new file's on the disk when it returns.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  // The reasons as errno names them, so that messages read as those of every other call.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_NOT_SAME_DEVICE:
      return std::make_error_code(std::errc::cross_device_link);
    case ERROR_FILENAME_EXCED_RANGE:
      return std::make_error_code(std::errc::filename_too_long);
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::read_only_file_system);
    default:
      return std::make_error_code(std::errc::io_error);
  }
}

void setBrokenPipesFail(bool) {}

unsigned processorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

bool isTerminal(std::FILE* stream) {
  // _isatty is true for the null device too; a console has a console mode.
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

void writeText(std::FILE* stream, std::string_view text) {
  const int fd = _fileno(stream);
  if (_isatty(fd)) {
    const std::wstring characters = wide(text);
    DWORD written = 0;
    std::fflush(stream);
    WriteConsoleW(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), characters.data(), static_cast<DWORD>(characters.size()),
                  &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

#else

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::filesystem::path pathOf(const std::string& path) { return std::filesystem::path(path); }

std::FILE* binaryStandardInput() { return stdin; }

std::filesystem::path standardInputPath() { return "/dev/stdin"; }

std::FILE* binaryStandardOutput() { return stdout; }

std::filesystem::path standardOutputPath() { return "/dev/stdout"; }

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open() takes the lowest free descriptor, which is this one.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

void setBrokenPipesFail(bool fail) { std::signal(SIGPIPE, fail ? SIG_IGN : SIG_DFL); }

std::error_code writeAccess(const std::filesystem::path& path) noexcept {
  // The effective user's rights, which open() goes by, not the real one's.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT) return {};
  return {errno, std::generic_category()};
}

void copyOwnerAndMode(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  struct stat old {};
  if (stat(from.c_str(), &old) != 0) return;
  // Only root may give a file away; others may still give it a group of
  // theirs. Failing both, the file stays the process's own, in its group.
  const bool given =
      chown(to.c_str(), old.st_uid, old.st_gid) == 0 || chown(to.c_str(), static_cast<uid_t>(-1), old.st_gid) == 0;
  (void)given;
  // After chown, which clears the set-user-ID and set-group-ID bits.
  chmod(to.c_str(), old.st_mode & 07777);
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

unsigned processorCount() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void writeText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

#endif

}  // namespace listing2od::platform
