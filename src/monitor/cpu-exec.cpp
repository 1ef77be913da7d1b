// The execution driver: the run state, the loop that runs the steps (in
// stretches, or one a pass where each instruction is looked at) and the
// reports at the end of a run.
#include "monitor/monitor.h"

#include "cpu/exec.h"
#include "device/device.h"
#include "difftest.h"
#include "monitor/gdb.h"
#include "monitor/interrupt.h"

#include <cstdio>

std::atomic<int> quix_state{STOP};
std::atomic<int64_t> g_nr_guest_instr{0};

int64_t steps_left;

void monitor_statistic() {
  Log("total guest instructions = %ld", (long)g_nr_guest_instr.load(std::memory_order_relaxed));
}

// The most instructions the steps run one into the next before the loop
// takes over again. Where the compiler turns a step's last call into a jump
// (an optimised build) they run in constant stack; elsewhere each nests in
// the one before, and this bounds the depth.
constexpr uint64_t STRETCH = 256;

static bool run_has_ended() {
  int state = quix_state.load(std::memory_order_relaxed);
  if (state != END && state != ABORT) return false;
  std::printf("Program execution has ended. To restart the program, exit QUIX and run again.\n");
  std::fflush(stdout);
  return true;
}

// The report of a run that ended at the trap or on an invalid opcode.
static void report_end(int state) {
  if (state == END) {
    std::printf("\33[1;31mquix: HIT %s TRAP\33[0m at eip = 0x%08x\n\n",
                cpu.eax == 0 ? "GOOD" : "BAD", cpu.eip - 1);
    std::fflush(stdout);
    monitor_statistic();
  } else {
    std::printf("\33[1;31mquix: ABORT\33[0m at eip = 0x%08x\n\n", cpu.eip);
    std::fflush(stdout);
  }
}

// How a run ends once the state is no longer RUNNING.
template <bool debugged> static GdbExit run_stopped(int state) {
  if (state == END || state == ABORT) {
    report_end(state);
    return GdbExit::ENDED;
  }
  // Nothing else stops a run but an interrupt, or under gdb a watchpoint.
  if constexpr (!debugged) report_interrupt();
  return GdbExit::STOPPED;
}

// The instruction loop. With a reference bound (compared), every instruction
// that leaves the guest running is compared with the reference's; under gdb
// (debugged), the next instruction is looked up in the breakpoint map after
// each one, so the instruction gdb resumes at is never checked (gdb steps over
// a breakpoint there itself). The plain loop is the same code without either.
template <bool compared, bool debugged> static GdbExit run(uint64_t n) {
  quix_state.store(RUNNING, std::memory_order_relaxed);
  uint32_t pc = cpu.eip;
  // Watchpoints belong to gdb: never set otherwise, so the plain loop
  // chooses its steps as if they did not exist.
  if (!debugged && memory_watches_data()) __builtin_unreachable();
  const step_fun *steps = loop_steps();
  // Compared, or under gdb with a breakpoint set, the loop looks at every
  // instruction. Otherwise the steps run a stretch, each counting itself off
  // steps_left and checking the state (a watchpoint hit stops the run
  // through the state).
  bool each = compared;
  if constexpr (debugged) each = each || gdb_breakpoints_set();
  if (each) {
    for (; n > 0; n--) {
      uint32_t start = pc;
      steps_left = 1;
      pc = run_steps(steps, pc);
      int state = quix_state.load(std::memory_order_relaxed);
      if constexpr (compared) {
        // The trap and an invalid opcode end the run before any comparison;
        // an instruction stopped after (an interrupt, a watchpoint) is
        // compared, or the reference would fall behind.
        if (state != END && state != ABORT) {
          difftest_step(start);
          state = quix_state.load(std::memory_order_relaxed);
        }
      }
      if (unlikely(state != RUNNING)) return run_stopped<debugged>(state);
      if constexpr (debugged) {
        if (unlikely(gdb_breakpoint_at(pc))) {
          quix_state.store(STOP, std::memory_order_relaxed);
          return GdbExit::BREAKPOINT;
        }
      }
    }
  } else {
    while (n > 0) {
      int64_t stretch = n < STRETCH ? (int64_t)n : (int64_t)STRETCH;
      steps_left = stretch;
      pc = run_steps(steps, pc);
      n -= (uint64_t)(stretch - steps_left);
      int state = quix_state.load(std::memory_order_relaxed);
      if (unlikely(state != RUNNING)) return run_stopped<debugged>(state);
    }
  }

  if (quix_state.load(std::memory_order_relaxed) == RUNNING)
    quix_state.store(STOP, std::memory_order_relaxed);
  return GdbExit::COUNT;
}

void cpu_exec(uint64_t n) {
  if (run_has_ended()) return;
  if (unlikely(difftest_bound()))
    run<true, false>(n);
  else
    run<false, false>(n);
}

GuestAbort guest_abort;
QuixFault gdb_fault;

namespace {
// Thrown by the fatal-stop path, after its report, when the guest caused
// the stop: the instruction has had no effect (the helpers change nothing
// before the last check that can stop them), so the guest stops on it.
struct GuestFaultStop {};
[[noreturn]] void stop_on_guest_fault() { throw GuestFaultStop{}; }

struct GuestFaultScope {
  GuestFaultScope() { quix_guest_fault_hook = stop_on_guest_fault; }
  ~GuestFaultScope() { quix_guest_fault_hook = nullptr; }
};

// The guest stopped before the instruction at pc: running on faults there
// again, unless gdb moves it.
GdbExit fault_at(QuixFault fault, uint32_t pc) {
  gdb_fault = fault;
  cpu.eip = pc;
  decoding.jump_taken = false;
  gdb_watch_hit.hit = false;
  quix_state.store(STOP, std::memory_order_relaxed);
  return GdbExit::FAULT;
}
} // namespace

GdbExit cpu_exec_gdb(uint64_t n) {
  // gdb stopped at the difference; resuming ends the session on its report.
  if (unlikely(difftest_mismatched())) {
    difftest_report_again();
    return GdbExit::ENDED_BEFORE;
  }
  if (run_has_ended()) return GdbExit::ENDED_BEFORE;
  GuestFaultScope scope;
  GdbExit why;
  try {
    why = unlikely(difftest_bound()) ? run<true, true>(n) : run<false, true>(n);
  } catch (const GuestFaultStop &) {
    return fault_at(quix_last_fatal.fault, cpu.eip);
  }
  // The end reports were printed; the instruction is left as it began.
  if (why == GdbExit::ENDED && quix_state.load(std::memory_order_relaxed) == ABORT &&
      guest_abort.fault != QUIX_FAULT_NONE) {
    GuestAbort a = guest_abort;
    guest_abort = {};
    return fault_at(a.fault, a.pc);
  }
  return why;
}
