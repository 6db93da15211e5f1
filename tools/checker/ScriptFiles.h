// Reading and writing script files safely: only regular files are read,
// each up to a limit, so a FIFO or a device never blocks and a huge file
// never fills memory; a directory walk reports what it cannot read and goes
// on; a file is replaced atomically, keeping its permissions.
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

// Every *.lua file under a directory, in sorted order, without following
// directory links; each directory that cannot be read is passed to
// onError(path, why) and the walk goes on.
std::vector<std::string> LuaFilesUnder(const std::string& dir,
                                       const std::function<void(const std::string&, const std::string&)>& onError);

// Replaces the file's contents: a temporary file in the same directory,
// written, flushed and renamed over it, with the file's permissions. A
// symbolic link is written through to its target. False with why; the
// original is then untouched.
bool ReplaceFileAtomically(const std::string& path, const std::string& data, std::string* error);

#endif
