// Device bring-up, the clock (SIGVTALRM every 10 ms of user CPU time) and the
// device thread that refreshes the screen and takes host window events.
#include "device/device.h"

#include "monitor/monitor.h"
#include "monitor/termination.h"

#if QUIX_DISPLAY
#include <SDL2/SDL.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

// The interval is 0, so the timer fires once; the handler arms it again.
static const struct itimerval it = {{0, 0}, {0, 10000}};

// The handler may run on either thread, so the counter is atomic too.
static std::atomic<uint64_t> jiffy{0};
static std::atomic<bool> device_update_flag{false};
static std::atomic<bool> update_screen_flag{false};

// The console's discard of pending events runs on the device thread, the only
// thread that pumps the window system: the main thread raises the request
// count, wakes the thread and waits until it has drained up to the request.
// A futex wake-up costs tens of microseconds, more than a console command, so
// both sides spin for a while before they sleep: the console while the device
// thread answers, the device thread for 1 ms after each discard, as the next
// command of a script follows at once.
static std::atomic<uint32_t> clear_requested{0};
static std::atomic<uint32_t> clear_done{0};
static std::atomic<bool> device_thread_started{false};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a counter is its own futex word");

constexpr long SPIN_AFTER_DISCARD_NS = 1000000;
constexpr long CONSOLE_SPIN_NS = 200000;

static struct timespec monotonic_after(long nanoseconds) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_nsec += nanoseconds;
  t.tv_sec += t.tv_nsec / 1000000000;
  t.tv_nsec %= 1000000000;
  return t;
}

static bool passed(const struct timespec &deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec != deadline.tv_sec ? now.tv_sec > deadline.tv_sec : now.tv_nsec >= deadline.tv_nsec;
}

// Waits until the counter no longer holds `seen` (true) or until `deadline`
// on CLOCK_MONOTONIC (false): spinning until `spin_end`, then asleep.
static bool wait_for_change(std::atomic<uint32_t> &counter, uint32_t seen, const struct timespec &spin_end,
                            const struct timespec &deadline) {
  while (counter.load(std::memory_order_acquire) == seen) {
    if (!passed(spin_end)) {
      __builtin_ia32_pause();
      continue;
    }
    // A signal only resumes the wait.
    long ret = syscall(SYS_futex, reinterpret_cast<uint32_t *>(&counter), FUTEX_WAIT_BITSET_PRIVATE, seen,
                       &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (ret == -1 && errno == ETIMEDOUT) return false;
  }
  return true;
}

static void futex_wake(std::atomic<uint32_t> &counter) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&counter), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// Only atomics and setitimer: async-signal-safe.
static void timer_sig_handler(int) {
  int saved_errno = errno;
  uint64_t j = jiffy.fetch_add(1, std::memory_order_relaxed) + 1;
  timer_intr();
  device_update_flag.store(true);
  if (j % 2 == 0) update_screen_flag.store(true);
  int ret = setitimer(ITIMER_VIRTUAL, &it, nullptr);
  Assert(ret == 0, "Can not set timer");
  errno = saved_errno;
}

static void drain_events(bool discard) {
#if !QUIX_DISPLAY
  // No window exists and the video system is never initialised, so there are
  // no host events; the headless program does without the window system's
  // libraries altogether.
  (void)discard;
#else
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (discard) continue;
    switch (event.type) {
    case SDL_QUIT:
      monitor_statistic();
      quix_exit(0);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Scancodes above 255 are media keys; narrowing them would alias
      // mapped keys.
      if (event.key.repeat == 0 && (unsigned)event.key.keysym.scancode < 256)
        send_key((unsigned char)event.key.keysym.scancode, event.type == SDL_KEYDOWN);
      break;
    default: break;
    }
  }
#endif
}

static void sleep_1ms() {
  struct timespec req = {0, 1000000}, rem;
  while (nanosleep(&req, &rem) == -1 && errno == EINTR) req = rem;
}

// exit() runs the exit handlers of every library, the GL driver's and its
// compiler's among them, which SDL loads only while it opens the window; they
// free what an SDL call in progress on this thread uses. So the process ends
// through quix_exit, which first parks this thread at a point between two SDL
// calls, where it stays until the process is gone.
static std::atomic<bool> park_requested{false};
static std::atomic<bool> parked{false};
static thread_local bool on_device_thread = false;

static void park_if_requested() {
  if (!park_requested.load()) return;
  parked.store(true);
  for (;;) pause();
}

bool park_device_thread() {
  // Without a display the thread touches nothing that exit() destroys, and
  // waiting for it would add up to a millisecond to every run.
  if (!QUIX_DISPLAY || !device_thread_started.load()) return true;
  // A thread cannot wait for itself to leave SDL.
  if (on_device_thread) return false;
  park_requested.store(true);
  // Opening the window takes a fraction of a second; the bound is for an SDL
  // call that never returns.
  for (int i = 0; i < 2000 && !parked.load(); i++) sleep_1ms();
  return parked.load();
}

static void device_update_thread_daemon() {
  on_device_thread = true;
  for (;;) {
    park_if_requested();
    end_on_pending_signal();
    uint32_t requested = clear_requested.load(std::memory_order_acquire);
    bool discarded = requested != clear_done.load(std::memory_order_relaxed);
    if (discarded) {
      drain_events(true);
      clear_done.store(requested, std::memory_order_release);
      futex_wake(clear_done);
    }
    if (device_update_flag.exchange(false)) {
      if (update_screen_flag.load()) {
        park_if_requested();
        update_screen();
        update_screen_flag.store(false);
      }
      park_if_requested();
      drain_events(false);
    }
    // The 1 ms sleep, cut short by the console's next discard request.
    struct timespec end = monotonic_after(SPIN_AFTER_DISCARD_NS);
    wait_for_change(clear_requested, requested, discarded ? end : timespec{}, end);
  }
}

void sdl_clear_event_queue() {
  // Before the devices exist there is no event queue to discard, and without
  // a display the video system is never initialised, so there are no events.
  if (!QUIX_DISPLAY || !device_thread_started.load()) return;
  uint32_t request = clear_requested.fetch_add(1, std::memory_order_acq_rel) + 1;
  futex_wake(clear_requested);
  // Bounded: a first display initialisation can take a while, and the console
  // must not hang on it. The request stays pending and is served later.
  struct timespec spin_end = monotonic_after(CONSOLE_SPIN_NS), deadline = monotonic_after(200000000);
  for (;;) {
    uint32_t done = clear_done.load(std::memory_order_acquire);
    if ((int32_t)(done - request) >= 0 || !wait_for_change(clear_done, done, spin_end, deadline)) return;
  }
}

void init_device() {
  init_serial();
  init_timer();
  init_vga();
  init_i8042();

  struct sigaction sa = {};
  sa.sa_handler = timer_sig_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  int ret = sigaction(SIGVTALRM, &sa, nullptr);
  Assert(ret == 0, "Can not set signal handler");

  ret = setitimer(ITIMER_VIRTUAL, &it, nullptr);
  Assert(ret == 0, "Can not set timer");

  std::thread(device_update_thread_daemon).detach();
  device_thread_started.store(true);

  // The tick interrupts system calls (no automatic restart); taken by the
  // device thread, whose sleep resumes, it never cuts short the console's
  // reads or the writes of standard output.
  sigset_t tick;
  sigemptyset(&tick);
  sigaddset(&tick, SIGVTALRM);
  pthread_sigmask(SIG_BLOCK, &tick, nullptr);
}
