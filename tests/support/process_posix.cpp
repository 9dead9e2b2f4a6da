// The POSIX side of the test support: scratch directories, child processes
// and standard output.
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "driver/driver.h"

extern char** environ;

namespace test_support {

// The directory becomes the process's current one, so relative paths in a test land inside it. If
// the old directory cannot be read, /tmp is the place to return to.
ScratchDir::ScratchDir() {
  char cwd[4096];
  previous_ = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
  std::string base = std::filesystem::temp_directory_path().string() + "/zorvex-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy of the
  // name.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDir::~ScratchDir() {
  if (chdir(previous_.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the directory is removed anyway.
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child keeps only descriptors 0, 1 and 2. Were it to hold the write end of its own input
  // pipe, it would never see end of input.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> args;
  // These pointers borrow the strings of argv, which must stay unchanged until the spawn. args[0]
  // is used as a path, without a search through PATH.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, for a write end left open here would keep the reads below
  // from ever reaching end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed: " + argv[0]);
  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write could stall on a full pipe while the child itself waits for its output to
    // be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  // Runs until both outputs reach end of file. The poll set is rebuilt each round from what is
  // still open, and revents starts at 0, so an interrupted poll handles nothing and goes round
  // again.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Closing the pipe gives the child its end of input, and -1 keeps the descriptor out of
        // the next poll.
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == out_pipe[0]) out_open = false; else err_open = false;
        continue;
      }
      (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string capture_stdout(void (*f)(void*), void* context) {
  // Text buffered earlier must leave before descriptor 1 is switched, or it would turn up in the
  // capture. The flush after f likewise comes before the switch back.
  std::fflush(stdout);
  int saved = dup(1);
  char name[] = "/tmp/zorvex-capture-XXXXXX";
  int fd = mkstemp(name);
  dup2(fd, 1);
  f(context);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Descriptor 1 shared this file position, which now stands after the captured text.
  lseek(fd, 0, SEEK_SET);
  std::string text;
  char buf[4096];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(r));
  close(fd);
  unlink(name);
  return text;
}

const bool BUILD_MACHINE_PROGRAMS_RUN = true;
const bool CHILD_TAKES_A_SWITCH = true;

int run_main_in_child(const std::vector<std::string>& args, void (*prepare)()) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // Whatever this changes in memory stays in the forked copy, and the test process keeps its own
    // state.
    if (prepare) prepare();
    std::vector<std::string> storage{"zorvex"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // Exiting here keeps the child from returning into the test runner. The count leaves out the
    // closing null: two arguments give 3.
    std::exit(zorvex_main(static_cast<int>(storage.size()), argv.data()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support
