/*
 * Forks a child with its three standard streams on pipes, then feeds input and collects both
 * outputs in one poll loop until both streams end or the deadline kills it. The wait status is
 * then decoded into the result. The child's side ends in exec_program, which never returns to the
 * caller's code.
 */
#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec drops the child's original pipe ends, while the dup2 copies on 0 to 2 survive.
  // Otherwise the child would hold its own input's write end and never see end of file.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (auto &kv : options.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    exec_program(argv);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Writing to a child that has stopped reading then fails with EPIPE instead of killing this
  // process.
  signal(SIGPIPE, SIG_IGN);

  RunResult r;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write could stall on a full pipe while the child itself waits for its output to
    // be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds((long)(options.timeout_seconds * 1000));
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int ready = poll(fds, n, (int)std::min<long>(left, 100));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += w;
        // The child no longer takes input: counting the rest as written closes the pipe below.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written >= options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string &dst = fds[i].fd == out_fd ? r.out : r.err;
      if (got > 0) {
        dst.append(buf, got);
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        if (fds[i].fd == out_fd) out_fd = -1;
        else err_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

void exec_program(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // execv returns only on failure; _exit then skips the exit handlers and stdio buffers copied
  // from the parent.
  execv(args[0], args.data());
  _exit(127);
}

std::string guest_image(const std::string &name) {
  return std::string(QUIX_GUEST_DIR) + "/" + name + ".bin";
}

std::string strip_ansi(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\33' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) j++;
      // j is at the final letter, which the loop's i++ passes: in "\33[0mok" i becomes 3 and "ok"
      // remains. An unfinished sequence drops the rest of the text.
      i = j;
      continue;
    }
    out += text[i];
  }
  return out;
}
