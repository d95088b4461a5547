#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace morvik::testing {

// A small file system of its own mounted on a folder, which fills up after a few writes. Mounting
// needs the right to mount; tests skip when mounted() is false.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at, const std::string& size = "96k") : at_(at) {
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace morvik::testing
