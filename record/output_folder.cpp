#include "record/output_folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "record/write_once.h"

namespace morvik {

namespace {

// The kernel's own file systems, which show files of the kernel and take none of a program's.
const char* KernelFileSystem(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return nullptr;
  switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
      return "proc";
    case SYSFS_MAGIC:
      return "sysfs";
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return "cgroup";
    case DEBUGFS_MAGIC:
      return "debugfs";
    case TRACEFS_MAGIC:
      return "tracefs";
    case SECURITYFS_MAGIC:
      return "securityfs";
    default:
      return nullptr;
  }
}

// Why a path that stat refused cannot be used.
std::string Unreachable(int error) {
  switch (error) {
    case EACCES:
      return "cannot be reached: permission denied (a folder on its path cannot be entered)";
    case ENOTDIR:
      return "cannot be reached: a part of its path is not a folder";
    default:
      return "cannot be used: " + ErrorText(error);
  }
}

// Why a folder that exists takes no new file, from the errno of making one there.
std::string Unwritable(const std::string& folder, int error) {
  if (error == ENOENT) {
    // The folder is there, yet a file made in it is not: the kernel's file systems do that.
    if (const char* kernel = KernelFileSystem(folder)) {
      return std::string("cannot be written: it is on the kernel's ") + kernel +
             " file system, which takes no files";
    }
    return "cannot be written: its file system takes no new files";
  }
  return "cannot be written: " + ErrorText(error);
}

}  // namespace

OutputFolder PrepareOutputFolder(const std::filesystem::path& folder) {
  OutputFolder result;
  const std::string dir = folder.empty() ? std::string(".") : folder.string();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT) {
      result.problem = Unreachable(error);
      return result;
    }
    if (::mkdir(dir.c_str(), 0777) == 0) {
      result.created = true;
    } else {
      const int made = errno;
      struct stat link {};
      if (made == ENOENT) {
        result.problem = "does not exist, nor does its parent folder";
      } else if (made == EEXIST && ::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        result.problem = "is a symbolic link to a folder that does not exist";
      } else if (made == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Made by another program meanwhile: it is there all the same.
      } else if (made == ENOTDIR) {
        result.problem = "does not exist and cannot be made: its parent is not a folder";
      } else {
        result.problem = "does not exist and cannot be made: " + ErrorText(made);
      }
      if (!result.problem.empty()) return result;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    result.problem = "is not a folder";
    return result;
  }
  std::string probe = (std::filesystem::path(dir) / ".morvik-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    result.problem = Unwritable(dir, errno);
    return result;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  result.usable = true;
  return result;
}

}  // namespace morvik
