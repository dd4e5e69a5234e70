#pragma once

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

// Removes the file at `path` if SIGINT, SIGTERM or SIGHUP (SIGINT or SIGTERM
// on Windows) ends the process, which then ends by that signal, as it would
// have without it; until keepOnSignal(). A signal ignored when the program
// started (nohup, a background job) stays ignored. A path longer than the
// system's limit on paths is not removed.
void removeOnSignal(const std::filesystem::path& path) noexcept;
void keepOnSignal() noexcept;

// Closes the C runtime's file `descriptor`, that of the file removeOnSignal()
// names, before the signal's handler removes it: Windows removes no file
// that is open. Elsewhere, and for -1, nothing; until keepOnSignal().
void closeOnSignal(int descriptor) noexcept;

// Returns EACCES (or EPERM, EROFS) when the process may not write the file
// at `path`, as opening it to write would; nothing when it may, or when
// there is no file there.
std::error_code writeAccess(const std::filesystem::path& path) noexcept;

// Gives the file at `to` the permissions of the file at `from`, and its
// owner and group as far as the process may: a user who does not own
// `from` keeps the new file for his own. Does nothing where `from` is
// missing; on Windows, nothing.
void copyOwnerAndMode(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Gives the file at `from` the name `to` at once, replacing the file there,
// so that there is no moment without a file of that name; a replacement
// that fails leaves both files as they were. POSIX renames it; Windows,
// whose rename does not replace a file, moves it with MoveFileExW, which
// does, and fails where the file there is open in another program or
// read-only. Returns the system's reason on failure, as errno names it.
std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Returns the number of processors this process may run on (its affinity
// mask, as nproc counts them), at least 1.
unsigned processorCount();

// Returns true when a stream writes to a terminal: a console on Windows.
bool isTerminal(std::FILE* stream);

// Writes UTF-8 text to a stream. A Windows console is given it as UTF-16,
// so that every character shows whatever the console's code page.
void writeText(std::FILE* stream, std::string_view text);

}  // namespace listing2od::platform
