#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>  // _O_BINARY
#include <io.h>     // _setmode, _isatty, _fileno
#include <windows.h>
#else
#include <fcntl.h>  // fcntl, open, openat, faccessat
#include <sched.h>  // sched_getaffinity
#include <sys/file.h>  // flock
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace listing2od::platform {

namespace {

// The file and folder that a signal removes. A signal handler may only call
// what is async-signal-safe, so the paths wait in fixed buffers, armed only
// while they are whole; the flags are lock-free atomics because the handler
// may run on any of the threads.
std::filesystem::path::value_type removalPath[4096];
std::filesystem::path::value_type removalFolder[4096];
std::atomic<bool> removalArmed{false};
// The lock file of the table, removed apart: it outlives the temporary file.
std::filesystem::path::value_type removalLock[4096];
std::atomic<bool> lockArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// On Windows, the descriptor the file is open at, or -1. The C runtime runs
// the handler of SIGINT on a thread of its own, which may close it.
std::atomic<int> removalDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// While signals are held, the one that came, or 0.
std::atomic<bool> signalsHeld{false};
std::atomic<int> heldSignal{0};

// Removes what is armed, and ends the process by `signal`.
void removeAndRaise(int signal) noexcept {
  if (lockArmed.load(std::memory_order_acquire)) {
#ifdef _WIN32
    _wunlink(removalLock);
#else
    unlink(removalLock);
#endif
  }
  if (removalArmed.load(std::memory_order_acquire)) {
#ifdef _WIN32
    if (const int descriptor = removalDescriptor.load(std::memory_order_acquire); descriptor >= 0) _close(descriptor);
    _wunlink(removalPath);
    if (removalFolder[0] != 0) _wrmdir(removalFolder);
#else
    unlink(removalPath);
    if (removalFolder[0] != 0) rmdir(removalFolder);
#endif
  }
  // The signal is blocked in its handler: once this returns, the default
  // action ends the process, and the shell sees the signal (status 128 + N).
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

extern "C" void removeAndEnd(int signal) {
  if (signalsHeld.load(std::memory_order_acquire)) {
    heldSignal.store(signal, std::memory_order_release);
#ifdef _WIN32
    std::signal(signal, removeAndEnd);  // the C runtime has reset it to the default
#endif
    return;
  }
  removeAndRaise(signal);
}

void installHandler() noexcept {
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

// Installs the handler of the signals, once in the process.
void installRemoval() noexcept {
  static const bool installed = (installHandler(), true);
  (void)installed;
}

// Copies a path into a handler's buffer; false when it does not fit.
bool copyPath(const std::filesystem::path& path, std::filesystem::path::value_type (&buffer)[4096]) noexcept {
  const auto& name = path.native();
  if (name.size() >= std::size(buffer)) return false;
  std::copy(name.c_str(), name.c_str() + name.size() + 1, buffer);
  return true;
}

#ifndef _WIN32
// Returns whether something is mounted on `path`: the kernel says so where it
// can (statx), else a file of another file system than its folder's is.
bool isMountPoint(const std::filesystem::path& path) noexcept {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  struct statx mounted {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &mounted) == 0 &&
      (mounted.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (mounted.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
#endif
  struct stat file {};
  struct stat folder {};
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  return stat(path.c_str(), &file) == 0 && stat(parent.c_str(), &folder) == 0 && file.st_dev != folder.st_dev;
}
#endif

}  // namespace

void removeOnSignal(const std::filesystem::path& path, const std::filesystem::path& folder) noexcept {
  installRemoval();
  removalArmed.store(false, std::memory_order_release);
  removalDescriptor.store(-1, std::memory_order_release);
  if (!copyPath(path, removalPath) || !copyPath(folder, removalFolder)) return;
  removalArmed.store(true, std::memory_order_release);
}

namespace {

// Removes the lock file at `path` if a signal ends the process, as
// removeOnSignal() does the temporary file; a null path disarms it.
void removeLockOnSignal(const std::filesystem::path* path) noexcept {
  installRemoval();
  lockArmed.store(false, std::memory_order_release);
  if (path != nullptr && copyPath(*path, removalLock)) lockArmed.store(true, std::memory_order_release);
}

}  // namespace

void keepOnSignal() noexcept {
  removalArmed.store(false, std::memory_order_release);
  removalDescriptor.store(-1, std::memory_order_release);
}

void closeOnSignal([[maybe_unused]] int descriptor) noexcept {
#ifdef _WIN32
  removalDescriptor.store(descriptor, std::memory_order_release);
#endif
}

void holdSignals() noexcept { signalsHeld.store(true, std::memory_order_release); }

void releaseSignals() noexcept {
  signalsHeld.store(false, std::memory_order_release);
  if (const int signal = heldSignal.exchange(0, std::memory_order_acq_rel); signal != 0) removeAndRaise(signal);
}

namespace {

// The reasons of a replacement's own failures.
class ReplacementCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "replacement"; }
  std::string message(int reason) const override {
    switch (reason) {
      case 1:
        return "its temporary file was replaced by another file";
      case 2:
        return "open for writing in another process";
      default:
        return "replaced by another program during the run; nothing written";
    }
  }
};

const ReplacementCategory replacementCategory;

}  // namespace

std::error_code replacementSwapped() noexcept { return {1, replacementCategory}; }

std::error_code openForWriting() noexcept { return {2, replacementCategory}; }

std::error_code replacedMeanwhile() noexcept { return {3, replacementCategory}; }

FileKind kindOf(const std::filesystem::path& path) noexcept {
  FileKind kind;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  kind.exists = !error && std::filesystem::exists(status);
  if (!kind.exists) return kind;
  kind.regular = std::filesystem::is_regular_file(status);
  const std::uintmax_t links = std::filesystem::hard_link_count(path, error);
  if (!error && links > 1) kind.otherNames = links - 1;
#ifndef _WIN32
  kind.mountPoint = isMountPoint(path);
#endif
  return kind;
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

namespace {

// The reasons of Windows' calls as errno names them, so that messages read
// as those of every other call.
std::error_code windowsError(DWORD error) noexcept {
  switch (error) {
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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return std::make_error_code(std::errc::no_lock_available);
    default:
      return std::make_error_code(std::errc::io_error);
  }
}

HANDLE handleOf(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

bool sameFile(HANDLE one, const std::filesystem::path& path) noexcept {
  const HANDLE other = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

}  // namespace

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (lockHandle_ == -1) return;
  // Removed while held, so that no run takes it meanwhile; one that opened
  // it before finds it gone once it has the lock, and takes the next.
  _wunlink(lockFile_.c_str());
  removeLockOnSignal(nullptr);
  CloseHandle(handleOf(lockHandle_));
  lockHandle_ = -1;
}

std::error_code FileLock::lock(const std::filesystem::path& path, const std::filesystem::path& lockFile,
                               void (*waiting)(const void*), const void* context, bool orMissing) noexcept {
  release();
  std::error_code missing;
  if (!orMissing && !std::filesystem::exists(path, missing)) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  bool told = false;
  // A lock file removed while others still have it open cannot be opened
  // until they have let it go: a while.
  for (int refused = 0;;) {
    const HANDLE file = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED || ++refused == 1000) return windowsError(error);
      Sleep(10);
      continue;
    }
    OVERLAPPED first{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
      const DWORD error = GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        CloseHandle(file);
        return windowsError(error);
      }
      if (!told) waiting(context);
      told = true;
      if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first)) {
        const DWORD failed = GetLastError();
        CloseHandle(file);
        return windowsError(failed);
      }
    }
    if (sameFile(file, lockFile)) {
      lockFile_ = lockFile;
      lockHandle_ = reinterpret_cast<std::intptr_t>(file);
      removeLockOnSignal(&lockFile_);
      return {};
    }
    CloseHandle(file);  // removed by the run that held it: the next one is taken
  }
}

bool FileLock::stillAt(const std::filesystem::path&) const noexcept { return true; }

ReplacementFolder::~ReplacementFolder() { remove(); }

std::error_code ReplacementFolder::make(const std::filesystem::path& folder, const std::filesystem::path& name,
                                        std::filesystem::path& file) noexcept {
  renamed_ = false;
  try {
    std::random_device random;
    constexpr wchar_t kAlphanumerics[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphanumerics) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring candidate = folder.native();
      for (std::size_t i = candidate.size() - 6; i < candidate.size(); ++i) candidate[i] = kAlphanumerics[pick(random)];
      if (_wmkdir(candidate.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return {errno, std::generic_category()};
      }
      folder_ = candidate;
      file_ = folder_ / name;
      removeOnSignal(file_, folder_);
      file = file_;
      return {};
    }
    return std::make_error_code(std::errc::file_exists);
  } catch (...) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

std::error_code ReplacementFolder::copyFrom(const std::filesystem::path& from) noexcept {
  if (CopyFileW(from.c_str(), file_.c_str(), TRUE)) return {};
  return windowsError(GetLastError());
}

std::error_code ReplacementFolder::adopt(int, const std::filesystem::path&, const FileLock&) noexcept { return {}; }

std::error_code ReplacementFolder::overwriteStart(std::string_view bytes) noexcept {
  const HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windowsError(GetLastError());
  DWORD written = 0;
  const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  const DWORD error = GetLastError();
  CloseHandle(file);
  return whole ? std::error_code() : windowsError(error);
}

std::error_code ReplacementFolder::replace(const std::filesystem::path& target) noexcept {
  std::error_code missing;
  if (std::filesystem::exists(target, missing)) {
    const HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return windowsError(GetLastError());
    const bool flushed = FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) return windowsError(error);
  }
  holdSignals();
  // Written through, so that the name is the new file's on the disk when it returns.
  if (!MoveFileExW(file_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    releaseSignals();
    return windowsError(error);
  }
  keepOnSignal();
  renamed_ = true;
  remove();
  return {};
}

void ReplacementFolder::remove() noexcept {
  if (folder_.empty()) return;
  if (!renamed_) _wunlink(file_.c_str());
  _wrmdir(folder_.c_str());
  folder_.clear();
  if (!renamed_) keepOnSignal();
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

namespace {

std::error_code lastError() noexcept { return {errno, std::generic_category()}; }

bool sameFile(const struct stat& one, const struct stat& other) noexcept {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Copies the extended attributes of one open file to another, the access
// control list (system.posix_acl_access) among them; each as far as the file
// system and the process's rights allow.
void copyExtendedAttributes([[maybe_unused]] int from, [[maybe_unused]] int to) {
#ifdef __linux__
  const ssize_t size = flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = flistxattr(from, names.data(), names.size());
  if (listed <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t read = fgetxattr(from, name, value.data(), value.size());
    if (read >= 0) fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
  }
#endif
}

// Writes all of `size` bytes; false with errno set when it cannot.
bool writeAll(int fd, const char* bytes, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// Takes `kind` (LOCK_EX, LOCK_SH) of flock on the file that `open` opens at
// `path`, as described for FileLock::lock; returns its descriptor, or -1
// with `error` set.
template <class Open>
int lockByName(const std::filesystem::path& path, int kind, const Open& open, bool& told, void (*waiting)(const void*),
               const void* context, std::error_code& error) noexcept {
  for (;;) {
    const int fd = open();
    if (fd < 0) {
      error = lastError();
      return -1;
    }
    if (flock(fd, kind | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK || (kind & LOCK_NB) != 0) {
        error = lastError();
        close(fd);
        return -1;
      }
      if (!told) waiting(context);
      told = true;
      while (flock(fd, kind) != 0) {
        if (errno == EINTR) continue;
        error = lastError();
        close(fd);
        return -1;
      }
    }
    struct stat locked {};
    struct stat named {};
    if (fstat(fd, &locked) == 0 && lstat(path.c_str(), &named) == 0 && sameFile(locked, named)) return fd;
    close(fd);  // another file took the name meanwhile: that one is locked
  }
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (handle_ != -1) close(static_cast<int>(handle_));
  handle_ = -1;
  if (lockHandle_ == -1) return;
  // Removed while held, so that no run takes it meanwhile; one that opened
  // it before finds it gone once it has the lock, and takes the next.
  unlink(lockFile_.c_str());
  removeLockOnSignal(nullptr);
  close(static_cast<int>(lockHandle_));
  lockHandle_ = -1;
}

bool FileLock::stillAt(const std::filesystem::path& path) const noexcept {
  struct stat locked {};
  struct stat named {};
  return handle_ == -1 || (fstat(static_cast<int>(handle_), &locked) == 0 && stat(path.c_str(), &named) == 0 &&
                           sameFile(locked, named));
}

std::error_code FileLock::lock(const std::filesystem::path& path, const std::filesystem::path& lockFile,
                               void (*waiting)(const void*), const void* context, bool orMissing) noexcept {
  release();
  struct stat existing {};
  if (stat(path.c_str(), &existing) != 0 && !(orMissing && errno == ENOENT)) return lastError();
  std::error_code error;
  bool told = false;
  // Readable by all, whatever the umask, so that runs of other users lock it too.
  const int lockHandle = lockByName(
      lockFile, LOCK_EX,
      [&] {
        const int fd = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd >= 0) fchmod(fd, 0644);  // fails, harmlessly, on another user's
        return fd;
      },
      told, waiting, context, error);
  if (lockHandle < 0) return error;
  try {
    lockFile_ = lockFile;
  } catch (...) {
    unlink(lockFile.c_str());
    close(lockHandle);
    return std::make_error_code(std::errc::not_enough_memory);
  }
  lockHandle_ = lockHandle;
  removeLockOnSignal(&lockFile_);
  if (orMissing && stat(path.c_str(), &existing) != 0 && errno == ENOENT) return {};
  // Never blocks on opening (a FIFO), and any file the process may read or
  // write will do. Only a writer holds the file exclusively, as HDF5 holds a
  // file it opens to write: the run fails at once, as HDF5 does, rather
  // than wait for it.
  const int handle = lockByName(
      path, LOCK_SH | LOCK_NB,
      [&] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        return fd >= 0 || errno != EACCES ? fd : open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      },
      told, waiting, context, error);
  if (handle < 0) {
    release();
    return error == std::errc::operation_would_block ? openForWriting() : error;
  }
  handle_ = handle;
  return {};
}

ReplacementFolder::~ReplacementFolder() { remove(); }

std::error_code ReplacementFolder::make(const std::filesystem::path& folder, const std::filesystem::path& name,
                                        std::filesystem::path& file) noexcept {
  renamed_ = false;
  try {
    std::string pattern = folder.native();
    // Made with no permissions for others, under a name no one else has.
    if (mkdtemp(pattern.data()) == nullptr) return lastError();
    folder_ = pattern;
    file_ = folder_ / name;
    removeOnSignal(file_, folder_);
    const int handle = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
      const std::error_code error = lastError();
      remove();
      return error;
    }
    folderHandle_ = handle;
    file = file_;
    return {};
  } catch (...) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

std::error_code ReplacementFolder::copyFrom(const std::filesystem::path& from) noexcept {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return lastError();
  const int out = openat(static_cast<int>(folderHandle_), file_.filename().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const std::error_code error = lastError();
    close(in);
    return error;
  }
  std::error_code error;
  std::vector<char> buffer;
  bool inKernel = true;  // until the system says it cannot copy between these files
  for (;;) {
    ssize_t copied = -1;
#ifdef __linux__
    if (inKernel) {
      copied = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        inKernel = false;
        continue;
      }
    }
#else
    inKernel = false;
#endif
    if (!inKernel) {
      try {
        buffer.resize(std::size_t{1} << 20);
      } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
        break;
      }
      copied = read(in, buffer.data(), buffer.size());
      if (copied > 0 && !writeAll(out, buffer.data(), static_cast<std::size_t>(copied))) {
        error = lastError();
        break;
      }
    }
    if (copied == 0) break;
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) {
      error = lastError();
      break;
    }
  }
  close(in);
  if (close(out) != 0 && !error) error = lastError();
  return error;
}

std::error_code ReplacementFolder::adopt(int descriptor, const std::filesystem::path& target,
                                         const FileLock& locked) noexcept {
  const int fd = openat(static_cast<int>(folderHandle_), file_.filename().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return lastError();
  fileHandle_ = fd;
  // The folder, and the file another library opened by its name, must be
  // those made: someone may have renamed the folder away and put another
  // file or a link in its place.
  struct stat opened {};
  struct stat own {};
  struct stat folder {};
  if (fstat(fd, &own) != 0 || fstat(static_cast<int>(folderHandle_), &folder) != 0) return lastError();
  if (folder.st_uid != geteuid() || (folder.st_mode & 077) != 0 ||
      (descriptor >= 0 && (fstat(descriptor, &opened) != 0 || !sameFile(opened, own)))) {
    return replacementSwapped();
  }
  const int from = locked.handle_ != -1 ? static_cast<int>(locked.handle_)
                                 : open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (from < 0) return {};  // a new file: the process's own, in its mode
  struct stat old {};
  if (fstat(from, &old) == 0) {
    // Only root may give a file away; others may still give it a group of
    // theirs. Failing both, the file stays the process's own, in its group.
    const bool given = fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    (void)given;
    // After fchown, which clears the set-user-ID and set-group-ID bits. The
    // access control list then narrows the group's bits to its own again.
    fchmod(fd, old.st_mode & 07777);
    try {
      copyExtendedAttributes(from, fd);
    } catch (...) {
      // no memory for the attributes' names: the file keeps its mode alone
    }
  }
  if (from != locked.handle_) close(from);
  return {};
}

std::error_code ReplacementFolder::overwriteStart(std::string_view bytes) noexcept {
  if (fileHandle_ == -1) return std::make_error_code(std::errc::bad_file_descriptor);
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t written = pwrite(static_cast<int>(fileHandle_), bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return lastError();
    at += static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code ReplacementFolder::replace(const std::filesystem::path& target) noexcept {
  const std::string name = file_.filename().native();
  struct stat old {};
  const bool replaces = stat(target.c_str(), &old) == 0;
  // What a file held is at stake only where there was one: its replacement
  // is on the disk before it takes the name.
  if (replaces) {
    if (fileHandle_ == -1) fileHandle_ = openat(static_cast<int>(folderHandle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fileHandle_ == -1 || fsync(static_cast<int>(fileHandle_)) != 0) return lastError();
  }
  holdSignals();
  if (renameat(static_cast<int>(folderHandle_), name.c_str(), AT_FDCWD, target.c_str()) != 0) {
    const std::error_code error = lastError();
    releaseSignals();
    return error;
  }
  keepOnSignal();
  renamed_ = true;
  if (replaces) {
    // The folder's new entry, so that the name is the new file's after a power cut.
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
  }
  remove();
  return {};
}

void ReplacementFolder::remove() noexcept {
  if (fileHandle_ != -1) close(static_cast<int>(fileHandle_));
  fileHandle_ = -1;
  if (folderHandle_ != -1) {
    if (!renamed_) unlinkat(static_cast<int>(folderHandle_), file_.filename().c_str(), 0);
    close(static_cast<int>(folderHandle_));
  }
  folderHandle_ = -1;
  if (folder_.empty()) return;
  rmdir(folder_.c_str());
  folder_.clear();
  if (!renamed_) keepOnSignal();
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
