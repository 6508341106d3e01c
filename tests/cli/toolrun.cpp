// toolrun.cpp - fork, exec and collect the tool's two output streams through files.
#include "tests/cli/toolrun.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/capture.h"

namespace clitest {

// Runs the tool as a child process and hands back its exit status with the bytes it wrote. One
// runner points the child's standard streams at /dev/null and two scratch files, waits for the end
// and loads the files through readFile. The other puts the child on a pseudo-terminal and drains
// that while the child is still running. Both prepare argv before the fork and turn the wait
// status into a number with the same helper.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

namespace {

// argv for execv: the tool, then args. The strings live in storage.
std::vector<char*> toolArgv(std::vector<std::string>& storage,
                            const std::vector<std::string>& args) {
  // The strings are all in place before the first data() is taken: a later insert could move them
  // and leave argv dangling. For the same reason the caller must keep storage alive and unchanged
  // until execv.
  storage.assign(1, ZPB_TOOL);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

int waitFor(pid_t child) {
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // A normal exit with 3 gives 3; a child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell
  // reports it.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

ToolRun runZpb(const std::vector<std::string>& args, const std::string& cwd) {
  zpbtest::TempDir scratch;
  const std::string outPath = scratch.path("stdout");
  const std::string errPath = scratch.path("stderr");
  std::vector<std::string> storage;
  std::vector<char*> cargv = toolArgv(storage, args);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only async-signal-safe calls from here on; any failure ends the child with 127.
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  ToolRun run;
  // The files are read after the child has ended, so they hold its complete output.
  run.status = waitFor(child);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

ToolRun runZpbOnTerminal(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> storage;
  std::vector<char*> cargv = toolArgv(storage, args);
  // A raw terminal: no line-end translation, no echo.
  termios settings{};
  settings.c_cflag = CS8 | CREAD | CLOCAL;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  int master = -1;
  pid_t child = forkpty(&master, nullptr, &settings, nullptr);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  ToolRun run;
  char buffer[4096];
  for (;;) {
    // Draining comes before waitFor. The terminal's buffer is limited, so a child with much output
    // would block on writing while the parent waited for it to end.
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  close(master);
  run.status = waitFor(child);
  return run;
}

}  // namespace clitest
