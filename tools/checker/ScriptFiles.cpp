#include "ScriptFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string CannotRead(int err) { return std::string("cannot read: ") + std::strerror(err); }

std::string TooLarge(size_t limit) { return "the file is larger than " + std::to_string(limit) + " bytes, the limit"; }

// Reads at most limit + 1 bytes, so a larger stream is known to be larger.
bool ReadStream(std::FILE* f, size_t limit, std::string* data, std::string* error) {
  data->clear();
  char buf[65536];
  size_t got = 0;
  while (data->size() <= limit && (got = std::fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, got);
  if (std::ferror(f) != 0) {
    *error = CannotRead(errno);
    return false;
  }
  if (data->size() > limit) {
    *error = TooLarge(limit);
    return false;
  }
  return true;
}

#ifndef _WIN32
// Opened without blocking, so that a FIFO is seen for what it is, not waited on.
std::FILE* OpenRegularFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = CannotRead(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "cannot read: it is a directory" : "cannot read: not a regular file";
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    *error = CannotRead(errno);
    ::close(fd);
  }
  return f;
}
#else
std::FILE* OpenRegularFile(const std::string& path, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = ec ? CannotRead(ec.value()) : "cannot read: not a regular file";
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) *error = CannotRead(errno);
  return f;
}
#endif

}  // namespace

bool ReadScriptFile(const std::string& path, size_t limit, std::string* data, std::string* error) {
  std::FILE* f = OpenRegularFile(path, error);
  if (f == nullptr) return false;
  const bool ok = ReadStream(f, limit, data, error);
  std::fclose(f);
  return ok;
}

bool ReadStandardInput(size_t limit, std::string* data, std::string* error) {
#ifdef _WIN32
  _setmode(_fileno(stdin), 0x8000);  // _O_BINARY: line ends as they are
#endif
  return ReadStream(stdin, limit, data, error);
}

namespace {

void WalkDirectory(const fs::path& dir, std::vector<std::string>& files,
                   const std::function<void(const std::string&, const std::string&)>& onError) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<fs::path> subdirs;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    const fs::file_status st = it->symlink_status(typeError);
    if (fs::is_directory(st))
      subdirs.push_back(it->path());
    else if (it->path().extension() == ".lua" && !it->is_directory(typeError))
      files.push_back(it->path().string());  // a broken link or a FIFO gets its own error when it is read
  }
  if (ec) onError(dir.string(), "cannot read directory: " + ec.message());
  std::sort(subdirs.begin(), subdirs.end());
  for (const fs::path& sub : subdirs) WalkDirectory(sub, files, onError);
}

}  // namespace

std::vector<std::string> LuaFilesUnder(const std::string& dir,
                                       const std::function<void(const std::string&, const std::string&)>& onError) {
  std::vector<std::string> files;
  WalkDirectory(dir, files, onError);
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

bool WriteAll(std::FILE* f, const std::string& data) {
  return std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& data, std::string* error) {
  std::error_code ec;
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path(path);
  if (ec) {
    *error = "cannot write: " + ec.message();
    return false;
  }
#ifndef _WIN32
  if (::access(target.c_str(), W_OK) != 0) {  // renaming over it would replace a file its mode protects
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
#endif
  const fs::perms perms = fs::status(target, ec).permissions();
  if (ec) {
    *error = "cannot write: " + ec.message();
    return false;
  }
  fs::path temp = target;
  temp += ".skribargs-fix";
  for (int i = 0; fs::exists(temp, ec) && i < 100; ++i) {
    temp = target;
    temp += ".skribargs-fix" + std::to_string(i);
  }
#ifdef _WIN32
  std::FILE* f = std::fopen(temp.string().c_str(), "wb");
#else
  std::FILE* f = std::fopen(temp.string().c_str(), "wbx");  // never over a file that appeared meanwhile
#endif
  if (f == nullptr) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(f, data);
  int err = errno;
#ifndef _WIN32
  ok = ok && ::fsync(::fileno(f)) == 0;
  if (!ok) err = errno;
#endif
  ok = std::fclose(f) == 0 && ok;
  if (ok) fs::permissions(temp, perms, ec);
  if (ok && !ec) fs::rename(temp, target, ec);
  if (!ok || ec) {
    *error = std::string("cannot write: ") + (ec ? ec.message() : std::strerror(err));
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}
