// SIGTERM and SIGHUP (what `timeout` and a closed terminal send) end QUIX as
// they always did, by the signal itself, but only after the output still in
// the stdio buffers is written: the guest's last line when it has no line
// feed yet, the console's lines when standard output is a pipe.
//
// No handler does that work: flushing a stream is not async-signal-safe.
// The signals are blocked in every thread (the mask is inherited, so this
// runs before any other thread starts) and one thread of their own waits
// for them with sigwait and flushes in ordinary thread context, where the
// stream locks make it safe while the guest goes on printing.
#include "monitor/termination.h"

#include "common.h"

#include <csignal>
#include <ctime>
#include <initializer_list>
#include <pthread.h>

#include <readline/readline.h>

namespace {

// How long the flush may take (a reader that has stopped reading blocks
// it) before the signal ends the process anyway.
constexpr time_t FLUSH_BOUND_SECONDS = 2;

sigset_t ending_signals;

void end_by(int sig) {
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
  // it): Readline's own handler, which would do this, never runs.
  rl_deprep_terminal();
  std::fflush(nullptr);
  raise(sig);
}

void *wait_for_ending(void *) {
  int sig;
  while (sigwait(&ending_signals, &sig) != 0) {
  }
  end_by(sig);
  return nullptr;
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
  // The thread blocks every signal, so that it takes no other signal away
  // from the threads that expect it (Ctrl-C must cut the console's read).
  sigset_t all, old_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  pthread_t thread;
  int ret = pthread_create(&thread, nullptr, wait_for_ending, nullptr);
  sigorset(&old_mask, &old_mask, &ending_signals);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  Assert(ret == 0, "Can not start the thread that waits for SIGTERM");
  pthread_detach(thread);
}
