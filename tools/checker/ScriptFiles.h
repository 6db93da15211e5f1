// Reading and writing script files safely: only regular files are read,
// each up to a limit, so a FIFO or a device never blocks and a huge file
// never fills memory; a directory walk reports what it cannot read and goes
// on; a file is replaced atomically, keeping its owner, mode and attributes.
#ifndef SKRIBARGS_SCRIPT_FILES_H
#define SKRIBARGS_SCRIPT_FILES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The largest script file that is read.
constexpr size_t kMaxFileBytes = size_t{16} << 20;

// The whole file, or false with why ("cannot read: ...", "not a regular
// file", "the file is larger than ...").
bool ReadScriptFile(const std::string& path, size_t limit, std::string* data, std::string* error);

// All of standard input, up to the limit.
bool ReadStandardInput(size_t limit, std::string* data, std::string* error);

// Whether a walk takes a file, or enters a directory (PathFilter.h).
using WalkKeeps = std::function<bool(const std::string& path, bool directory)>;

// Every *.lua file under a directory, in sorted order, without following
// directory links or entering hidden directories (names starting with
// '.'); each directory that cannot be read is passed to onError(path, why)
// and the walk goes on. With `keeps`, only what it keeps.
std::vector<std::string> LuaFilesUnder(const std::string& dir,
                                       const std::function<void(const std::string&, const std::string&)>& onError,
                                       const WalkKeeps& keeps = {});

// What became of a file a rewrite was for.
enum class Replaced {
  kWritten,
  kRefused,     // the error says why; the file is untouched
  kHardLinked,  // it has other names, which a new file would leave behind; untouched
};

// Empty when a text of this many bytes can be read by the next run (at most
// kMaxFileBytes); else why it is not written.
std::string WhyTooLargeToWrite(size_t bytes);

// Replaces a regular file's contents atomically: a new file in the same
// directory, under a short name of its own, created no more open than the
// file, given its owner, group, mode and extended attributes, written and
// flushed, then renamed over it, and the directory flushed, so a crash
// leaves the old text or the new. A symbolic link is written through to its
// target. Refused, the file untouched, when its mode does not let this user
// write it (root included: a read-only file stays so), when its owner,
// group or attributes cannot be kept, when the text would pass the read
// limit, or on any write error.
Replaced ReplaceFileAtomically(const std::string& path, const std::string& data, std::string* error);

// The name a diff gives a file: relative to the current directory and
// without "." or ".." components when the file lies under it (a ".." is
// resolved through the file system, as the kernel does), so that patch -p1
// and git apply run there find it; else the path as given, made plain.
std::string PathForPatch(const std::string& path);

#endif
