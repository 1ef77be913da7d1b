// SIGTERM and SIGHUP (what `timeout` and a closed terminal send) end QUIX as
// they always did, by the signal itself, but only after the output still in
// the stdio buffers is written: the guest's last line when it has no line
// feed yet, the console's lines when standard output is a pipe.
//
// No handler does that work: flushing a stream is not async-signal-safe.
// The signals are blocked in every thread (the mask is inherited, so this
// starts before any other thread) and the device thread, which wakes every
// millisecond anyway, takes a pending one with sigtimedwait and flushes in
// ordinary thread context, where the stream locks make it safe while the
// guest goes on printing. A thread of its own for this would add half a
// millisecond to every run (its start and its end at exit).
#include "monitor/termination.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <pthread.h>
#include <unistd.h>

#include <readline/readline.h>

namespace {

// How long the flush may take (a reader that has stopped reading blocks
// it) before the signal ends the process anyway.
constexpr time_t FLUSH_BOUND_SECONDS = 2;

sigset_t ending_signals;
// Written before the device thread starts, read only by it afterwards.
bool watching = false;

[[noreturn]] void end_by(int sig) {
  // From here the same signal, a second one from the user or the bound's
  // timer, ends the process at once.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  struct sigevent ev = {};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = sig;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0) {
    struct itimerspec bound = {{0, 0}, {FLUSH_BOUND_SECONDS, 0}};
    timer_settime(timer, 0, &bound, nullptr);
  }
  // The console's terminal as QUIX found it (a no-op unless Readline has
  // it, waiting for a key): Readline's own handler never runs, as the
  // signal is blocked where it reads.
  rl_deprep_terminal();
  std::fflush(nullptr);
  raise(sig);
  for (;;) pause(); // the signal ends the process before this
}

} // namespace

void init_termination() {
  sigemptyset(&ending_signals);
  for (int sig : {SIGTERM, SIGHUP}) {
    // A signal the parent had QUIX ignore (nohup) stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&ending_signals, sig);
  }
  if (sigisemptyset(&ending_signals)) return;
  pthread_sigmask(SIG_BLOCK, &ending_signals, nullptr);
  watching = true;
}

void end_on_pending_signal() {
  if (!watching) return;
  static const struct timespec no_wait = {0, 0};
  int sig = sigtimedwait(&ending_signals, nullptr, &no_wait);
  if (sig > 0) end_by(sig);
}
