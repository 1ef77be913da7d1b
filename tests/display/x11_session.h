// A private X server (Xvfb) and a program running on it in the background,
// driven with the X tools the way a user drives a window.
#ifndef QUIX_TEST_X11_SESSION_H
#define QUIX_TEST_X11_SESSION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Xvfb {
public:
  Xvfb();   // starts a server on a display number nobody uses
  ~Xvfb();  // and stops it
  bool ok() const { return pid_ > 0; }
  const std::string &display() const { return display_; }

private:
  int pid_ = -1;
  std::string display_;
};

// A background program with standard input from a pipe and its output
// collected in files.
class Background {
public:
  Background(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env);
  ~Background(); // kills it if it still runs

  std::string out() const;
  std::string err() const;
  void send(const std::string &text);
  // Waits until standard output contains `text`.
  bool wait_for_output(const std::string &text, double seconds = 20) const;
  // Waits for the end; the exit status, or -1 (timeout or signal).
  int wait_exit(double seconds = 20);
  bool running();
  void send_signal(int sig);

private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  std::string out_path_, err_path_;
  bool exited_ = false;
  int status_ = -1;
};

// Runs a shell command on the given display; its standard output.
std::string x_command(const std::string &display, const std::string &command, int *status = nullptr);

// The first window titled `title`, waiting for it to appear; 0 if none.
unsigned long find_window(const std::string &display, const std::string &title, double seconds = 20);

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    size_t i = ((size_t)y * width + x) * 3;
    return (uint32_t)rgb[i] << 16 | (uint32_t)rgb[i + 1] << 8 | rgb[i + 2];
  }
};

// The content of a window, through ImageMagick's import.
Image capture_window(const std::string &display, unsigned long window);

#endif
