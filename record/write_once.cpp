#include "record/write_once.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace morvik {

std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

int WriteWholeFile(const std::filesystem::path& path, const void* data, size_t size,
                   Placing placing) {
  std::string part = path.string();
  part += ".part";
  ::unlink(part.c_str());  // left by a write that was cut off
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size && error == 0;) {
    const ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote > 0) {
      done += size_t(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      error = errno;
    } else if (wrote == 0) {
      error = EIO;
    }
  }
  // A file system may tell of a failed write only when the file is closed.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0) {
    // A hard link takes the final name only if nothing holds it yet; a rename replaces at once,
    // so a reader never finds a part of the file under its name.
    const int placed = placing == Placing::NeverReplace ? ::link(part.c_str(), path.c_str())
                                                        : ::rename(part.c_str(), path.c_str());
    if (placed != 0) error = errno;
    if (placed == 0 && placing == Placing::Replace) return 0;  // the part is the file now
  }
  ::unlink(part.c_str());
  return error;
}

bool WriteFileOnce(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size(), Placing::NeverReplace) == 0;
}

}  // namespace morvik
