// output.cpp - a command's output: written beside the target, renamed over it on success.
#include "export/output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zpb {

namespace {

// Output files get a larger buffer than stdio's default: JSON and dumps of big pages run to
// tens of megabytes, and fewer system calls keep the tool close to the library's own speed.
// setOutputBuffer() may make it larger for the process.
constexpr size_t kOutputBuffer = 1 << 16;
// A block of at least this size goes to the file as it is, not through the buffer.
constexpr size_t kDirectWrite = kOutputBuffer;
std::atomic<size_t> outputBuffer{kOutputBuffer};
std::atomic<size_t> outputBlockSize{0};

// Temporary files that an interruption must remove. A command has one or two outputs at a
// time, `convert` one per thread and its report; the list is fixed so that the signal handler
// reads it without locks or allocation, and long enough for a run on every core of a large
// machine.
constexpr int kTempSlots = 512;
std::atomic<char*> tempSlots[kTempSlots];

#ifndef _WIN32
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeTemps() {
  for (std::atomic<char*>& slot : tempSlots) {
    char* path = slot.load();
    if (path != nullptr) ::unlink(path);
  }
}

extern "C" void removeTempsAndDie(int sig) {
  removeTemps();
  std::signal(sig, SIG_DFL);  // then end as the signal would have ended the process
  std::raise(sig);
}

void installHandlers() {
  // exit() without the destructors: the reading module's end when memory runs out.
  std::atexit(removeTemps);
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup
    struct sigaction act {};
    act.sa_handler = removeTempsAndDie;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

// Once per process, whichever thread opens the first output file (a static's initialisation is
// thread-safe).
void installCleanup() {
  static const bool installed = (installHandlers(), true);
  (void)installed;
}
#endif

void unregisterTemp(int slot) {
  if (slot < 0) return;
  char* path = tempSlots[slot].exchange(nullptr);
  std::free(path);
}

#ifndef _WIN32
// The slot holding a copy of path, or -1 when the list is full (the file then goes unlisted).
int registerTemp(const std::string& path) {
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    char* expected = nullptr;
    if (tempSlots[i].compare_exchange_strong(expected, copy)) return i;
  }
  std::free(copy);
  return -1;
}

// The folder part of path ("." for a bare name) and the file name.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::string::size_type slash = path.find_last_of("/");
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

#endif

}  // namespace

bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

std::string printableName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out.push_back(c);
      continue;
    }
    out.push_back('\\');
    switch (b) {
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      default:
        out.push_back('x');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

bool outputIsInput(const std::string& output, const std::string& input) {
  if (isStandardOutput(output)) return false;
  struct stat out, in;
  if (::stat(output.c_str(), &out) != 0) return false;
  const int got = input == "-" ? ::fstat(0, &in) : ::stat(input.c_str(), &in);
  if (got != 0) return false;
#ifdef _WIN32
  // No inode numbers there: the same size and times are as close as the system lets us look.
  const bool same = false;
#else
  const bool same = out.st_dev == in.st_dev && out.st_ino == in.st_ino;
#endif
  if (same)
    std::fprintf(stderr, "zpb: input and output are the same file: %s\n",
                 printableName(output).c_str());
  return same;
}

namespace {
bool stdoutReported = false;
}

bool standardOutputReported() { return stdoutReported; }

void setOutputBuffer(std::size_t bytes) {
  outputBuffer.store(bytes < kOutputBuffer ? kOutputBuffer : bytes, std::memory_order_relaxed);
}

void setOutputBlock(std::size_t bytes) { outputBlockSize.store(bytes, std::memory_order_relaxed); }

std::size_t outputBlock(std::size_t writerBlock) {
  const std::size_t set = outputBlockSize.load(std::memory_order_relaxed);
  return set > writerBlock ? set : writerBlock;
}

bool reportWriteError(const std::string& name) {
  if (name == "standard output") stdoutReported = true;
  std::fprintf(stderr, "zpb: cannot write %s: %s\n", printableName(name).c_str(),
               std::strerror(errno));
  return false;
}

OutputFile::OutputFile(const std::string& path) {
  if (isStandardOutput(path)) {
    name_ = "standard output";
    stream_ = stdout;
    return;
  }
  name_ = path;
  const int error = open(path);
  if (error != 0) {
    std::fprintf(stderr, "zpb: cannot open %s: %s\n", printableName(path).c_str(),
                 std::strerror(error));
    return;
  }
  owned_ = true;
  const size_t size = outputBuffer.load(std::memory_order_relaxed);
  buffer_.reset(new char[size]);
  std::setvbuf(stream_, buffer_.get(), _IOFBF, size);
}

int OutputFile::openDirect(const std::string& path, int flags) {
#ifdef _WIN32
  (void)flags;
  stream_ = std::fopen(path.c_str(), "wb");
  return stream_ == nullptr ? errno : 0;
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
  if (fd < 0) return errno;
  stream_ = ::fdopen(fd, "wb");
  if (stream_ != nullptr) return 0;
  const int error = errno;
  ::close(fd);
  return error;
#endif
}

int OutputFile::open(const std::string& path) {
#ifdef _WIN32
  return openDirect(path, 0);
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    struct stat link;
    // A link to nothing yet: creating the file it names, as writing through it always did.
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return openDirect(path, O_CREAT | O_TRUNC);
    if (error != ENOENT) return error;  // a path through a file, no permission
    return openReplacing(path, nullptr);
  }
  // A device, a FIFO, a terminal, or a folder (whose open fails): written in place.
  if (!S_ISREG(st.st_mode)) return openDirect(path, 0);
  // The file a symbolic link leads to is the one to replace.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return errno;
  const std::string target = real;
  std::free(real);
  return openReplacing(target, &st);
#endif
}

int OutputFile::openReplacing(const std::string& target, const struct stat* old) {
#ifdef _WIN32
  (void)old;
  return openDirect(target, 0);
#else
  std::string folder, base;
  splitPath(target, folder, base);
  std::string temp = folder + "/." + base + ".zpbtmp-XXXXXX";
  installCleanup();
  // Listed before it exists, so that no interruption can leave it behind: mkostemp fills in
  // the name in the listed copy before it creates the file.
  slot_ = registerTemp(temp);
  char* name = slot_ >= 0 ? tempSlots[slot_].load() : &temp[0];
  const int fd = ::mkostemp(name, O_CLOEXEC);
  if (name != &temp[0]) temp = name;
  if (fd < 0) {
    const int error = errno;
    forgetTemp();
    // A folder that takes no new file (no permission, a read-only mount) still lets an
    // existing file be rewritten in place, as it always could: that, rather than no output.
    const bool folderRefuses = error == EACCES || error == EPERM || error == EROFS;
    if (old != nullptr && folderRefuses && openDirect(target, O_TRUNC) == 0) return 0;
    return error;
  }
  temp_ = temp;
  target_ = target;
  mode_t mode;
  if (old != nullptr) {
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
    const int error = errno;
    ::close(fd);
    discard();
    return error;
  }
  return 0;
#endif
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::forgetTemp() {
  unregisterTemp(slot_);
  slot_ = -1;
  temp_.clear();
}

void OutputFile::write(const char* bytes, std::size_t n) {
#ifndef _WIN32
  // A large block goes to the file as it is, after what the stream holds: through the stream,
  // every byte would be copied into the buffer first.
  if (n >= kDirectWrite) {
    if (writeError_ != 0) return;
    if (std::fflush(stream_) != 0) {
      writeError_ = errno;
      return;
    }
    const int fd = fileno(stream_);
    while (n > 0) {
      const ssize_t done = ::write(fd, bytes, n);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        writeError_ = done < 0 ? errno : EIO;
        return;
      }
      bytes += done;
      n -= static_cast<std::size_t>(done);
    }
    return;
  }
#endif
  if (std::fwrite(bytes, 1, n, stream_) != n && writeError_ == 0) writeError_ = errno;
}

void OutputFile::discard() {
  if (stream_ != nullptr) {
    if (owned_)
      std::fclose(stream_);
    else
      std::fflush(stream_);
    stream_ = nullptr;
    owned_ = false;
  }
#ifndef _WIN32
  if (!temp_.empty()) ::unlink(temp_.c_str());
#endif
  forgetTemp();
}

bool OutputFile::close() {
  if (stream_ == nullptr) return false;
  // The first error seen wins: a failed write, else the flush, else the close. Writes made by
  // others on the stream (the dump writer's) leave only the stream's error flag behind.
  int error = writeError_;
  if (std::fflush(stream_) != 0 && error == 0) error = errno;
  if (std::ferror(stream_) != 0 && error == 0) error = EIO;
  if (owned_) {
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
    owned_ = false;
  }
#ifndef _WIN32
  if (error == 0 && !temp_.empty()) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      error = errno;
    } else {
      temp_.clear();  // it is the target now
    }
  }
#endif
  discard();  // the temporary file of a failed output
  if (error == 0) return true;
  errno = error;
  return reportWriteError(name_);
}

}  // namespace zpb
