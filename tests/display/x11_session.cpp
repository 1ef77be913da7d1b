/*
 * Runs an X server and a program under test as child processes, and works with the program's
 * window through shell tools. The display name the server reports links the two: it goes into the
 * program's environment and into x_command, which the window search and the screenshot both use. A
 * program's output goes to temporary files that are read again in full at each poll, so a caller
 * can wait for a text while the program runs on. A child is reaped once, and its status is kept
 * for later calls.
 */
#include "x11_session.h"

#include "run_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Xvfb::Xvfb() {
  // -displayfd: the server picks a free display number and reports it.
  int fds[2];
  // The pipe has no close-on-exec flag, because its write end must stay open in the server, which
  // gets its number as an argument.
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", (char *)nullptr);
    // Reached when Xvfb could not be started; the write end then closes with the child, and the
    // parent reads end of file instead of a number.
    _exit(127);
  }
  // With this copy left open, the read loop below would never see end of file from a server that
  // died early.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  // Set after the number has arrived, so ok() also means that display() is usable.
  pid_ = pid;
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// mkstemp creates the file, so out() and err() have something to open even before the child has
// run.
static std::string temp_file(const char *tag) {
  std::string path = std::string("/tmp/quix-") + tag + "-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return path;
}

Background::Background(const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &env) {
  out_path_ = temp_file("out");
  err_path_ = temp_file("err");
  int in[2];
  // Close-on-exec keeps the write end out of the program, which could otherwise never see end of
  // file on its input. The copy dup2 makes as descriptor 0 does not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    int out = open(out_path_.c_str(), O_WRONLY | O_TRUNC);
    int err = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
    dup2(out, 1);
    dup2(err, 2);
    for (auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    exec_program(argv);
  }
  close(in[0]);
  stdin_fd_ = in[1];
  pid_ = pid;
}

Background::~Background() {
  // A reaped pid may belong to another process by now, so it gets no signal.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

static std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Background::out() const { return read_file(out_path_); }
std::string Background::err() const { return read_file(err_path_); }

void Background::send(const std::string &text) {
  // A write to a program that has gone then fails with an error, which is dropped, instead of
  // ending the whole test process.
  signal(SIGPIPE, SIG_IGN);
  if (write(stdin_fd_, text.data(), text.size()) < 0) {}
}

bool Background::wait_for_output(const std::string &text, double seconds) const {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (out().find(text) != std::string::npos) return true;
    pause_ms(20);
  }
  // One last look, for text that arrived during the final pause.
  return out().find(text) != std::string::npos;
}

int Background::wait_exit(double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!exited_) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Checked after waitpid, so even a limit of 0 seconds polls once, which running() relies on.
    if (Clock::now() > deadline) return -1;
    pause_ms(20);
  }
  return status_;
}

bool Background::running() {
  wait_exit(0);
  return !exited_;
}

void Background::send_signal(int sig) {
  if (!exited_) kill(pid_, sig);
}

std::string x_command(const std::string &display, const std::string &command, int *status) {
  RunOptions options;
  options.env["DISPLAY"] = display;
  options.timeout_seconds = 20;
  RunResult r = run_program({"/bin/sh", "-c", command}, options);
  if (status) *status = r.exit_code;
  return r.out;
}

unsigned long find_window(const std::string &display, const std::string &title, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    std::string ids = x_command(display, "xdotool search --name '^" + title + "$'");
    // xdotool prints one id per line and strtoul stops at the newline, so the first match is
    // taken.
    if (!ids.empty()) return std::strtoul(ids.c_str(), nullptr, 10);
    pause_ms(50);
  } while (Clock::now() < deadline);
  return 0;
}

Image capture_window(const std::string &display, unsigned long window) {
  std::string ppm = x_command(display, "import -window " + std::to_string(window) + " -depth 8 ppm:-");
  Image image;
  std::istringstream in(ppm);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  // Exactly one whitespace byte ends the header; skipping more could swallow pixels whose value is
  // that of a space or newline.
  in.get();
  if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) return Image{};
  size_t size = (size_t)image.width * image.height * 3;
  image.rgb.resize(size);
  in.read(reinterpret_cast<char *>(image.rgb.data()), size);
  // A cut-off picture comes back as an empty Image of width 0, never as a partly filled one.
  if ((size_t)in.gcount() != size) return Image{};
  return image;
}
