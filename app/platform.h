#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// What differs between POSIX systems and Windows, and nothing else. Paths and
// texts are UTF-8 everywhere; on Windows they are turned into UTF-16 at the
// system's door, so that names outside the ANSI code page work.
namespace listing2od::platform {

#ifdef _WIN32
// Returns the wide command line's arguments in UTF-8.
std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv);
#endif

// Opens the file that a UTF-8 path names, as std::fopen does.
std::FILE* openFile(const std::string& path, const char* mode);

// Returns a UTF-8 path as a std::filesystem::path.
std::filesystem::path pathOf(const std::string& path);

// Returns standard input, read as bytes: on Windows it is switched out of
// text mode, which would turn CR LF into LF and stop at Ctrl-Z.
std::FILE* binaryStandardInput();

// Returns a path that names the file standard input reads, where the system
// has one (/dev/stdin), or an empty path.
std::filesystem::path standardInputPath();

// Returns standard output, written as bytes: on Windows it is switched out
// of text mode, which would turn LF into CR LF.
std::FILE* binaryStandardOutput();

// Returns a path that names the file standard output writes, where the
// system has one (/dev/stdout), or an empty path.
std::filesystem::path standardOutputPath();

// Opens the null device on those of standard input, output and error that
// are closed, so that no file opened later takes their place and receives
// what is meant for the console.
void openClosedStandardStreams();

// Makes a write to a pipe whose reader has gone fail with an error instead
// of ending the process by a signal (true), or end it again (false). Does
// nothing where the system has no such signal.
void setBrokenPipesFail(bool fail);

// Removes the file at `path`, then the folder `folder` (where not empty), if
// SIGINT, SIGTERM or SIGHUP (SIGINT or SIGTERM on Windows) ends the process,
// which then ends by that signal, as it would have without it; until
// keepOnSignal(). A signal ignored when the program started (nohup, a
// background job) stays ignored. A path longer than the system's limit on
// paths is not removed.
void removeOnSignal(const std::filesystem::path& path, const std::filesystem::path& folder = {}) noexcept;
void keepOnSignal() noexcept;

// Closes the C runtime's file `descriptor`, that of the file removeOnSignal()
// names, before the signal's handler removes it: Windows removes no file
// that is open. Elsewhere, and for -1, nothing; until keepOnSignal().
void closeOnSignal(int descriptor) noexcept;

// Holds back the signals of removeOnSignal() from now on: one that comes is
// noted and neither removes nor ends anything, so that a file renamed into
// place is not reported as a failure. releaseSignals() lets them act again,
// and acts on one that came meanwhile; a process that never calls it ends
// as though none had come.
void holdSignals() noexcept;
void releaseSignals() noexcept;

// Returns EACCES (or EPERM, EROFS) when the process may not write the file
// at `path`, as opening it to write would; nothing when it may, or when
// there is no file there.
std::error_code writeAccess(const std::filesystem::path& path) noexcept;

// What a file that a run replaces is, looked at before the run begins.
struct FileKind {
  bool exists = false;
  bool regular = false;
  bool mountPoint = false;      // something is mounted on it (mount --bind)
  std::uint64_t otherNames = 0;  // hard links to it besides this one
};
FileKind kindOf(const std::filesystem::path& path) noexcept;

// The lock of a file that a run replaces, held until it is released or the
// process ends: runs that lock one file go one after another, and wait for
// another program that writes it. They take a lock file beside it, created
// for the purpose and removed when released (also when a signal ends the
// run), exclusively: flock on POSIX, LockFileEx on Windows. On POSIX they
// also hold the file itself shared with flock, as HDF5 takes its files
// (exclusive to write, shared to read): an HDF5 writer cannot open it while
// they hold it, and they refuse a file that one has open, as HDF5 does,
// while HDF5 readers go on. Windows' HDF5 takes no
// locks, and a file held open could not be replaced there.
class FileLock {
public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the file at `path` by the lock file `lockFile`, calling `waiting`
  // once before it waits for a process that holds either. A file that
  // another takes the place of while it waits is locked in its turn.
  // Returns no_such_file_or_directory when there is no file at `path`,
  // unless `orMissing`: then a path without a file is locked by the lock
  // file alone, so that runs that would make the file go one after another.
  // Returns openForWriting() when another program has it open to write, the
  // system's reason when the file system has no locks.
  std::error_code lock(const std::filesystem::path& path, const std::filesystem::path& lockFile,
                       void (*waiting)(const void*), const void* context, bool orMissing = false) noexcept;
  void release() noexcept;
  bool held() const noexcept { return lockHandle_ != -1; }
  // Returns false when `path` no longer names the file locked: another
  // program renamed a file over it. True where the system cannot tell.
  bool stillAt(const std::filesystem::path& path) const noexcept;

private:
  friend class ReplacementFolder;
  std::filesystem::path lockFile_;
  std::intptr_t lockHandle_ = -1;  // a descriptor, or a Windows HANDLE
  std::intptr_t handle_ = -1;      // of the file itself, on POSIX
};

// A folder beside a file that only this process may enter, where the file's
// replacement is written, flushed and renamed over it: no other user can
// put a link in its place or rename it away between the steps.
class ReplacementFolder {
public:
  ReplacementFolder() = default;
  ~ReplacementFolder();  // removes the folder and what it holds, unless renamed
  ReplacementFolder(const ReplacementFolder&) = delete;
  ReplacementFolder& operator=(const ReplacementFolder&) = delete;

  // Makes the folder at `folder`, a path whose last six characters
  // (XXXXXX) are replaced by random ones; `file` is then the path of the
  // replacement in it, named `name`, which does not exist yet. A signal that
  // ends the run removes both.
  std::error_code make(const std::filesystem::path& folder, const std::filesystem::path& name,
                       std::filesystem::path& file) noexcept;
  // Copies the bytes of `from` into a new replacement.
  std::error_code copyFrom(const std::filesystem::path& from) noexcept;
  // Takes the replacement that another library made as the one to rename:
  // refused where the file open at `descriptor` (-1: not known) is not the
  // one in the folder. Gives it the owner, group, mode, access control list
  // and extended attributes of `target` (of `locked`, where held), as far as
  // the process may, never more permissions than those.
  std::error_code adopt(int descriptor, const std::filesystem::path& target, const FileLock& locked) noexcept;
  // Writes `bytes` over the replacement's first bytes, by the file adopted.
  std::error_code overwriteStart(std::string_view bytes) noexcept;
  // Renames the replacement, closed, over `target` at once. Where that
  // replaces a file, the replacement's bytes are flushed to the disk first
  // and the rename after, so that a power cut leaves one of the two files
  // whole. Signals are held from the rename on. A failure leaves both as
  // they were.
  std::error_code replace(const std::filesystem::path& target) noexcept;
  // Removes the replacement, if not renamed, and the folder.
  void remove() noexcept;

private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::intptr_t folderHandle_ = -1;
  std::intptr_t fileHandle_ = -1;
  bool renamed_ = false;
};

// The error of a replacement whose file is not the one it created.
std::error_code replacementSwapped() noexcept;

// The error of a lock on a file that another program holds to write it.
std::error_code openForWriting() noexcept;

// The error of a file replaced by another program while the run held it.
std::error_code replacedMeanwhile() noexcept;

// Returns the number of processors this process may run on (its affinity
// mask, as nproc counts them), at least 1.
unsigned processorCount();

// Returns true when a stream writes to a terminal: a console on Windows.
bool isTerminal(std::FILE* stream);

// Writes UTF-8 text to a stream. A Windows console is given it as UTF-16,
// so that every character shows whatever the console's code page.
void writeText(std::FILE* stream, std::string_view text);

}  // namespace listing2od::platform
