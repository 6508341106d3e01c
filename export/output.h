// output.h - OutputFile: where a command writes, standard output or a file replaced whole.
#ifndef ZPB_EXPORT_OUTPUT_H
#define ZPB_EXPORT_OUTPUT_H

#include <cstdio>
#include <memory>
#include <string>

struct stat;

namespace zpb {

// True when path names standard output: "-", or empty (the tool refuses an empty -o itself).
bool isStandardOutput(const std::string& path);

// The name as the tool's own messages show it: control bytes (below 0x20, and 0x7F) as C
// escapes ("\n", "\t", "\x1b"), every other byte as it is.
std::string printableName(const std::string& name);

// True, after printing "zpb: input and output are the same file: OUTPUT", when output names
// the file that input names (the same device and inode, whatever the paths look like: links,
// "./" and "../" forms). input "-" is standard input. An output that does not exist, standard
// output and paths that cannot be examined are not the input.
bool outputIsInput(const std::string& output, const std::string& input);

// A stream for a command's output, replaced whole or not at all. Standard output is borrowed
// and never closed. A regular file (or a name that does not exist yet) is written to a
// temporary file in the same folder, which close() renames over the target only when every
// write succeeded: until then the target keeps its old bytes, and a run that fails or is
// interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or ended by exit() without destructors,
// leaves it as it was, or absent, and no temporary file behind. A symbolic link is followed:
// the file it leads to is replaced and the link stays. The new file gets the old one's
// permission bits, or for a new one those that creating it would give. Any other target (/dev/null,
// a FIFO, a terminal) is opened for writing and written directly; so is an existing file in a
// folder where no new file can be made (no write permission, a read-only mount), the one case where
// a failed run can leave it cut short.
//
// Failures are reported on the standard error stream as "zpb: cannot open NAME: REASON" or
// "zpb: cannot write NAME: REASON" (NAME is "standard output" for standard output).
class OutputFile {
 public:
  // Opens path; see isOpen(). Nothing at path changes yet.
  explicit OutputFile(const std::string& path);
  // Abandons what close() did not commit (see discard()).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False after the open failed (already reported); get() is then null.
  bool isOpen() const { return stream_ != nullptr; }
  FILE* get() const { return stream_; }
  // Writes the bytes; errors are collected and reported by close().
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  void write(const char* bytes, std::size_t n);
  // Flushes and closes the stream and, for a replaced file, puts the new file in the target's
  // place. False (reported) when any write, the flush, the close or the rename failed; the
  // target is then as it was. Call once.
  bool close();
  // Ends the output without committing it: a replaced target stays as it was and the
  // temporary file is removed; a direct target or standard output keeps what was written
  // (flushed, unreported). Nothing is reported. Harmless after close().
  void discard();

 private:
  std::string name_;    // the target as given, for messages
  std::string target_;  // the file a rename replaces; empty for a direct output
  std::string temp_;    // the temporary file; empty when none
  int slot_ = -1;       // the temporary file's entry in the interruption list
  // The stream's buffer: stdio takes a size only together with a buffer of the caller's. It is
  // declared before stream_ so that it outlives every close.
  std::unique_ptr<char[]> buffer_;
  FILE* stream_ = nullptr;
  bool owned_ = false;
  int writeError_ = 0;  // errno of the first short write

  // The steps of the constructor; each returns 0, or the errno of the failure.
  int open(const std::string& path);
  int openDirect(const std::string& path, int flags);
  int openReplacing(const std::string& target, const struct stat* old);
  void forgetTemp();
};

// The buffer of the output files opened from now on (not standard output's), at least the
// 64 KiB they get by default. Blocks of 64 KiB or more that a writer hands to write() go to the
// file directly whatever the size. A larger buffer makes fewer, larger writes of output that
// comes in small pieces (the dump, the pictures); the tool sets 256 KiB for a large page.
void setOutputBuffer(std::size_t bytes);

// The blocks the JSON and records writers hand to an output, for the writers created from now
// on: at least each writer's own (64 KiB for JSON, 256 KiB for the records), larger when set
// here. Larger blocks take less of the kernel's time per byte written; the tool sets 1 MiB for a
// large page.
void setOutputBlock(std::size_t bytes);
// The block for a writer whose own is writerBlock.
std::size_t outputBlock(std::size_t writerBlock);

// Reports a failed write to the stream named name: "zpb: cannot write NAME: REASON", REASON
// being the text of errno. Returns false.
bool reportWriteError(const std::string& name);

// True once a failed write of standard output has been reported, so that it is reported once.
bool standardOutputReported();

}  // namespace zpb

#endif  // ZPB_EXPORT_OUTPUT_H
