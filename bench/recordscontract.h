// recordscontract.h - the contract floor of "zpb records": the listing of a complete page written
// by plain code straight from one watched load (the listing needs each record's offset and
// length), the file read again for the bytes the load does not keep, std::to_chars and a table
// for the escapes, no sink and no field structures, into one block handed to a file with
// write(2). zpb_bench times it in its warm process (recordscontract), zpb_contractproc in a fresh
// one ("zpb_contractproc records PAGE OUT").
#ifndef ZPB_BENCH_RECORDSCONTRACT_H
#define ZPB_BENCH_RECORDSCONTRACT_H

#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zpbbench {
namespace recordscontract {

// Bytes out in 256 KiB blocks: to a file descriptor, or appended to a string.
struct Out {
  int fd = -1;
  std::string* text = nullptr;
  char buf[1 << 18];
  std::size_t n = 0;
  void flush() {
    if (text != nullptr)
      text->append(buf, n);
    else if (n > 0 && ::write(fd, buf, n) != static_cast<ssize_t>(n))
      throw std::runtime_error("write");
    n = 0;
  }
  char* room(std::size_t k) {
    if (n + k > sizeof buf) flush();
    return buf + n;
  }
};

// One listing of the page at path to out, then out flushed. Complete pages only: throws
// std::runtime_error for a page that does not load, a tail after the trailer over 1 MiB, or a
// failed write.
void listing(const std::string& path, Out& out);

}  // namespace recordscontract
}  // namespace zpbbench

#endif  // ZPB_BENCH_RECORDSCONTRACT_H
