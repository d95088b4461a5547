#pragma once

#include <sys/ioctl.h>

#include <cerrno>

namespace morvik {

// An ioctl on a video device that is tried again when a signal interrupts it.
inline int DeviceControl(int fd, unsigned long request, void* argument) {
  int result = 0;
  do {
    result = ::ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace morvik
