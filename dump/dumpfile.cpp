// dumpfile.cpp - opens the fixed dump file without following links planted by others.
#include "dump/dumpfile.h"

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

FILE* openFixedDumpFile(const char* path) { return std::fopen(path, "w+b"); }

#else

namespace {

// Closes fd and fails with err, keeping err through close().
FILE* refuse(int fd, int err) {
  ::close(fd);
  errno = err;
  return nullptr;
}

}  // namespace

FILE* openFixedDumpFile(const char* path) {
  // O_NONBLOCK: opening a FIFO planted at the name must not hang; it is refused below.
  int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(fd, errno);
  if (!S_ISREG(st.st_mode)) return refuse(fd, EINVAL);
  if (st.st_uid != ::geteuid() || st.st_nlink != 1) return refuse(fd, EPERM);
  // Emptied only now that the file is known to be ours alone, and made private: a file
  // planted with a wider mode (0666, say) would hand the dump to others.
  if (::fchmod(fd, 0600) != 0) return refuse(fd, errno);
  if (::ftruncate(fd, 0) != 0) return refuse(fd, errno);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(fd, errno);
  FILE* stream = ::fdopen(fd, "w+b");
  if (stream == nullptr) return refuse(fd, errno);
  return stream;
}

#endif
