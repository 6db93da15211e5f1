#include "ScriptFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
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

// A hidden directory (.git, .cache) is never entered by a walk.
bool IsHidden(const fs::path& p) { return p.filename().string().starts_with('.'); }

void WalkDirectory(const fs::path& dir, std::vector<std::string>& files,
                   const std::function<void(const std::string&, const std::string&)>& onError, const WalkKeeps& keeps) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<fs::path> subdirs;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    const fs::file_status st = it->symlink_status(typeError);
    if (fs::is_directory(st)) {
      if (!IsHidden(it->path()) && (!keeps || keeps(it->path().string(), true))) subdirs.push_back(it->path());
    } else if (it->path().extension() == ".lua" && !it->is_directory(typeError) &&
               (!keeps || keeps(it->path().string(), false))) {
      files.push_back(it->path().string());  // a broken link or a FIFO gets its own error when it is read
    }
  }
  if (ec) onError(dir.string(), "cannot read directory: " + ec.message());
  std::sort(subdirs.begin(), subdirs.end());
  for (const fs::path& sub : subdirs) WalkDirectory(sub, files, onError, keeps);
}

}  // namespace

std::vector<std::string> LuaFilesUnder(const std::string& dir,
                                       const std::function<void(const std::string&, const std::string&)>& onError,
                                       const WalkKeeps& keeps) {
  std::vector<std::string> files;
  WalkDirectory(dir, files, onError, keeps);
  std::sort(files.begin(), files.end());
  return files;
}

/*
** {======================================================
** Replacing a file
** =======================================================
*/

namespace {

std::string CannotWrite(const std::string& why) { return "cannot write: " + why; }

std::string CannotWriteErrno(int err) { return CannotWrite(std::strerror(err)); }

// How often a new temporary name is tried when another process holds one.
constexpr int kTempAttempts = 100;

// A short name of its own: never derived from the script's, whose name may
// already be as long as the file system allows.
std::string TempName(std::random_device& random) {
  const uint64_t n = (uint64_t{random()} << 32) ^ random();
  char name[32];
  std::snprintf(name, sizeof name, ".skribargs-%016llx", static_cast<unsigned long long>(n));
  return name;
}

#ifndef _WIN32

std::string OctalMode(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode & 07777U);
  return text;
}

bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Decided by the mode, not access(): root may write a file that has any
// write bit (as it may run one with any execute bit), so a read-only file
// stays read-only for root too; anyone else by the bit of their class.
bool ModeLetsWrite(const struct stat& st) {
  const uid_t uid = ::geteuid();
  if (uid == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

std::string WhyModeRefuses(const struct stat& st) {
  const std::string mode = OctalMode(st.st_mode);
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return CannotWrite("the file is read-only (mode " + mode + ")");
  return CannotWrite("its mode " + mode + " does not let this user write it");
}

// The script's directory and its name there; a symbolic link is followed to
// its target, through every link of a chain.
bool SplitTarget(const std::string& path, std::string* dir, std::string* name, std::string* error) {
  std::error_code ec;
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path(path);
  if (ec) {
    *error = CannotWrite(ec.message());
    return false;
  }
  *dir = target.has_parent_path() ? target.parent_path().string() : ".";
  *name = target.filename().string();
  return true;
}

// Created O_EXCL under a fresh name each time, so two runs in one directory
// never meet; with the owner's bits of the script's mode, so the text is
// never more open than the script's while it is written.
int CreateTemp(int dirFd, mode_t mode, std::string* temp, std::string* error) {
  std::random_device random;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    *temp = TempName(random);
    const int fd = ::openat(dirFd, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & S_IRWXU);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  *error = CannotWriteErrno(errno);
  return -1;
}

bool WriteAll(int fd, const std::string& data, std::string* error) {
  size_t at = 0;
  while (at < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + at, data.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = CannotWriteErrno(wrote < 0 ? errno : EIO);
      return false;
    }
    at += static_cast<size_t>(wrote);
  }
  return true;
}

bool KeepOwner(int fd, const struct stat& st, std::string* error) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid) return true;
  if (::fchown(fd, st.st_uid, st.st_gid) == 0) return true;
  *error = CannotWrite("cannot keep its owner and group (" + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid) + "): " + std::strerror(errno));
  return false;
}

bool KeepMode(int fd, const struct stat& st, std::string* error) {
  if (::fchmod(fd, st.st_mode & 07777U) == 0) return true;
  *error = CannotWrite("cannot keep its mode " + OctalMode(st.st_mode) + ": " + std::strerror(errno));
  return false;
}

#ifdef __linux__
// A file system without extended attributes has none to keep.
bool NoAttributes(int err) { return err == ENOTSUP || err == ENOSYS; }

// One extended attribute's value; false when it cannot be read.
bool ReadAttribute(int fd, const char* name, std::vector<char>* value) {
  const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
  if (size < 0) return false;
  value->resize(static_cast<size_t>(size));
  const ssize_t read = size > 0 ? ::fgetxattr(fd, name, value->data(), value->size()) : 0;
  if (read < 0) return false;
  value->resize(static_cast<size_t>(read));
  return true;
}

// Every extended attribute of one file given to another (ACLs and
// security labels included); false when one cannot be kept. One the new
// file already has as it is (a label its directory gave it) is not set
// again, which could need a right the user lacks.
bool KeepAttributes(int from, int to, std::string* error) {
  const ssize_t listed = ::flistxattr(from, nullptr, 0);
  if (listed < 0 && NoAttributes(errno)) return true;
  std::vector<char> names(listed > 0 ? static_cast<size_t>(listed) : 0);
  const ssize_t got = listed > 0 ? ::flistxattr(from, names.data(), names.size()) : listed;
  if (got < 0) {
    *error = CannotWrite(std::string("cannot list its extended attributes: ") + std::strerror(errno));
    return false;
  }
  for (size_t at = 0; at < static_cast<size_t>(got); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    std::vector<char> value;
    std::vector<char> already;
    const bool read = ReadAttribute(from, name, &value);
    if (read && ReadAttribute(to, name, &already) && already == value) continue;
    if (!read || ::fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      *error = CannotWrite(std::string("cannot keep its extended attribute ") + name + ": " + std::strerror(errno));
      return false;
    }
  }
  return true;
}
#else
bool KeepAttributes(int, int, std::string*) { return true; }
#endif

// The new text in a temporary file beside the script, owned, moded and
// attributed as the script, flushed to the disk; its name in *temp.
bool WriteTemp(int dirFd, int scriptFd, const struct stat& st, const std::string& data, std::string* temp,
               std::string* error) {
  const int fd = CreateTemp(dirFd, st.st_mode, temp, error);
  if (fd < 0) return false;
  bool ok = KeepOwner(fd, st, error) && WriteAll(fd, data, error) && KeepMode(fd, st, error) &&
            KeepAttributes(scriptFd, fd, error);
  if (ok && ::fsync(fd) != 0) {
    *error = CannotWriteErrno(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    *error = CannotWriteErrno(errno);
    ok = false;
  }
  if (!ok) ::unlinkat(dirFd, temp->c_str(), 0);
  return ok;
}

// The rename itself is flushed, so a crash leaves the old text or the new.
bool FlushDirectory(int dirFd, std::string* error) {
  if (::fsync(dirFd) == 0 || errno == EINVAL) return true;  // EINVAL: the file system cannot flush a directory
  *error = CannotWrite(std::string("the new text is in place, but its directory cannot be flushed: ") +
                       std::strerror(errno));
  return false;
}

Replaced ReplaceInDirectory(int dirFd, const std::string& name, const std::string& data, std::string* error) {
  const int scriptFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (scriptFd < 0) {
    *error = CannotWriteErrno(errno);
    return Replaced::kRefused;
  }
  struct stat st {};
  Replaced result = Replaced::kRefused;
  std::string temp;
  if (::fstat(scriptFd, &st) != 0) {
    *error = CannotWriteErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = CannotWrite("not a regular file");
  } else if (st.st_nlink > 1) {
    *error = "not written: the file has " + std::to_string(st.st_nlink) +
             " hard links, and a new file would part it from the others";
    result = Replaced::kHardLinked;
  } else if (!ModeLetsWrite(st)) {
    *error = WhyModeRefuses(st);
  } else if (WriteTemp(dirFd, scriptFd, st, data, &temp, error)) {
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
      *error = CannotWriteErrno(errno);
      ::unlinkat(dirFd, temp.c_str(), 0);
    } else {
      result = FlushDirectory(dirFd, error) ? Replaced::kWritten : Replaced::kRefused;
    }
  }
  ::close(scriptFd);
  return result;
}

#else

Replaced ReplaceOnWindows(const fs::path& target, const std::string& data, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  const uintmax_t links = ec ? 0 : fs::hard_link_count(target, ec);
  if (ec) {
    *error = CannotWrite(ec.message());
    return Replaced::kRefused;
  }
  if (links > 1) {
    *error = "not written: the file has " + std::to_string(links) +
             " hard links, and a new file would part it from the others";
    return Replaced::kHardLinked;
  }
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    *error = CannotWrite("the file is read-only");
    return Replaced::kRefused;
  }
  std::random_device random;
  fs::path temp;
  std::FILE* f = nullptr;
  for (int attempt = 0; f == nullptr && attempt < kTempAttempts; ++attempt) {
    temp = target.parent_path() / TempName(random);
    f = std::fopen(temp.string().c_str(), "wbx");
    if (f == nullptr && errno != EEXIST) break;
  }
  if (f == nullptr) {
    *error = CannotWriteErrno(errno);
    return Replaced::kRefused;
  }
  const bool wrote = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (wrote && closed) fs::permissions(temp, status.permissions(), ec);
  if (wrote && closed && !ec) fs::rename(temp, target, ec);
  if (!wrote || !closed || ec) {
    *error = ec ? CannotWrite(ec.message()) : CannotWriteErrno(err);
    fs::remove(temp, ec);
    return Replaced::kRefused;
  }
  return Replaced::kWritten;
}

#endif

}  // namespace

std::string WhyTooLargeToWrite(size_t bytes) {
  if (bytes <= kMaxFileBytes) return {};
  return "the fixed text would be " + std::to_string(bytes) + " bytes, more than the " + std::to_string(kMaxFileBytes) +
         " a run reads; the file is left as it is";
}

Replaced ReplaceFileAtomically(const std::string& path, const std::string& data, std::string* error) {
  *error = WhyTooLargeToWrite(data.size());
  if (!error->empty()) return Replaced::kRefused;
#ifdef _WIN32
  std::error_code ec;
  const fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path(path);
  if (ec) {
    *error = CannotWrite(ec.message());
    return Replaced::kRefused;
  }
  return ReplaceOnWindows(target, data, error);
#else
  std::string dir;
  std::string name;
  if (!SplitTarget(path, &dir, &name, error)) return Replaced::kRefused;
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    *error = CannotWriteErrno(errno);
    return Replaced::kRefused;
  }
  const Replaced result = ReplaceInDirectory(dirFd, name, data, error);
  ::close(dirFd);
  return result;
#endif
}

/* }====================================================== */

std::string PathForPatch(const std::string& path) {
  const fs::path given(path);
  const fs::path plain = given.lexically_normal();
  const auto up = [](const fs::path& p) { return std::find(p.begin(), p.end(), "..") != p.end(); };
  if (given.is_relative() && !up(given)) return plain.generic_string();
  std::error_code ec;
  const fs::path dir = fs::canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), ec);
  const fs::path here = ec ? fs::path() : fs::canonical(fs::current_path(ec), ec);
  if (ec) return plain.generic_string();
  const fs::path relative = (dir / given.filename()).lexically_relative(here);
  return relative.empty() || up(relative) ? plain.generic_string() : relative.generic_string();
}
