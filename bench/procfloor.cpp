// procfloor.cpp - the contract floor of a tool process (zpb_procfloor): a minimal C++ program,
// linked as the tool is, that does what a host sees a tool run do and nothing else. It starts,
// reads the page in 64 KiB blocks, writes BYTES bytes, in 64 KiB blocks, to a file that it
// replaces whole (a new file beside it, renamed over it) or to standard output, and exits.
//
//   zpb_procfloor PAGE|- BYTES OUT|-
//
// With PAGE "-" it reads nothing; "zpb_procfloor - 10 -" writes a line as long as "zpb --version"
// does: the least a process of the tool can take to start. Exit status 0, or 1 with a message
// when a file cannot be read or written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kBlock = 64 * 1024;  // the benchmark floor's and the tool's block

int failed(const std::string& what) {
  std::fprintf(stderr, "zpb_procfloor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: zpb_procfloor PAGE|- BYTES OUT|-\n", stderr);
    return 2;
  }
  const std::string page = argv[1], out = argv[3];
  std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  std::unique_ptr<char[]> block(new char[kBlock]);

  if (page != "-") {
    const int fd = open(page.c_str(), O_RDONLY);
    if (fd < 0) return failed(page);
    ssize_t got;
    while ((got = read(fd, block.get(), kBlock)) != 0) {
      if (got < 0 && errno != EINTR) return failed(page);
    }
    close(fd);
  }

  std::memset(block.get(), '\n', kBlock);
  const std::string temporary = out + ".procfloor";
  const int fd =
      out == "-" ? STDOUT_FILENO : open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return failed(temporary);
  for (; bytes > 0; bytes -= bytes < kBlock ? bytes : kBlock) {
    if (!writeAll(fd, block.get(), bytes < kBlock ? bytes : kBlock)) return failed(out);
  }
  if (out == "-") return 0;
  if (close(fd) != 0) return failed(temporary);
  if (std::rename(temporary.c_str(), out.c_str()) != 0) return failed(out);
  return 0;
}
