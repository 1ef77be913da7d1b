// Fatal stops: the report names the message, the source file, the function
// and the failed condition, and the process exits with status 1.
#include "machine.h"

#include "row_stops.h"

#include "cpu/intr.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks that each fatal stop prints the expected report and ends the process with status 1. A
// FatalCase pairs an action with the parts of its report; fatal_cases joins the rows from
// row_stops.h with the list written here, and the one parameterized test turns the parts into a
// regex and runs the action as a GoogleTest death test. Since the action runs in a child process,
// the model, registers and memory it changes do not reach the other tests. Report text goes
// through this escaping step first, because it is full of regex characters such as parentheses and
// asterisks.
std::string literal(const std::string &text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

// The name is a std::string, and the action a std::function, because part of the cases are
// assembled at run time from row_stops().
struct FatalCase {
  std::string name;
  std::function<void()> action;
  const char *message; // empty for a plain assertion
  const char *file;
  const char *function; // empty: not checked
  const char *condition;
};

void PrintTo(const FatalCase &c, std::ostream *os) { *os << c.name; }

// Captures by value, since the action runs long after the arguments are gone. The model is set
// inside the action, so it changes only in the process that dies.
std::function<void()> run(std::vector<uint8_t> code, Model model = Model::q86) {
  return [code, model] {
    cpu_model = model;
    reset_machine(code);
    cpu_exec(1);
  };
}

// Calls an execute helper directly, for stops to be tested without going through an opcode row.
std::function<void()> helper(helper_fun f) {
  return [f] {
    reset_machine();
    f(&decoding.next_eip);
  };
}

using row_stop_text::stub;
const char system_file[] = "src/cpu/exec/system.cpp";
// Must match the condition as the assertion prints it, character for character. The product is
// 0x08000000, the first address past guest memory.
const char out_of_bound_cond[] = "addr < (128 * 1024 * 1024)";

// The cases at the end of memory place an instruction so that one particular fetch crosses the
// limit. With 8b 05 at PMEM_SIZE - 4, opcode and ModR/M fit, and the four-byte displacement starts
// at 0x07fffffe, the address reported, with two bytes left. The push case wraps instead: esp 0
// minus 4 is 0xfffffffc.
const FatalCase other_fatal_cases[] = {
    {"lidt_stub", helper(EHelperImpl::lidt), stub, system_file, "void EHelperImpl::lidt(unsigned int *)", "0"},
    {"mov_r2cr_stub", helper(EHelperImpl::mov_r2cr), stub, system_file, "void EHelperImpl::mov_r2cr(unsigned int *)", "0"},
    {"mov_cr2r_stub", helper(EHelperImpl::mov_cr2r), stub, system_file, "void EHelperImpl::mov_cr2r(unsigned int *)", "0"},
    {"int_stub", helper(EHelperImpl::int_), stub, system_file, "void EHelperImpl::int_(unsigned int *)", "0"},
    {"iret_stub", helper(EHelperImpl::iret), stub, system_file, "void EHelperImpl::iret(unsigned int *)", "0"},
    {"raise_intr_stub", [] { raise_intr(0x80, 0); }, stub, "src/cpu/intr.cpp", "void raise_intr(unsigned char, unsigned int)", "0"},
    {"load_beyond_guest_memory", run({0xa1, 0x00, 0x00, 0x00, 0x08}), "physical address(0x08000000) is out of bound", "src/memory/memory.cpp", "", out_of_bound_cond},
    {"push_below_address_zero", [] { reset_machine({0x50}); cpu.esp = 0; cpu_exec(1); }, "physical address(0xfffffffc) is out of bound", "src/memory/memory.cpp", "", out_of_bound_cond},
    {"fetch_beyond_guest_memory", [] { reset_machine(); cpu.eip = PMEM_SIZE; cpu_exec(1); }, "physical address(0x08000000) is out of bound", "src/memory/memory.cpp", "", out_of_bound_cond},
    {"modrm_beyond_guest_memory", [] { reset_machine(); pmem[PMEM_SIZE - 1] = 0x8b; cpu.eip = PMEM_SIZE - 1; cpu_exec(1); }, "physical address(0x08000000) is out of bound", "src/memory/memory.cpp", "", out_of_bound_cond},
    {"displacement_beyond_guest_memory", [] { reset_machine(); pmem[PMEM_SIZE - 4] = 0x8b; pmem[PMEM_SIZE - 3] = 0x05; cpu.eip = PMEM_SIZE - 4; cpu_exec(1); }, "physical address(0x07fffffe) is out of bound", "src/memory/memory.cpp", "", out_of_bound_cond},
    {"immediate_beyond_guest_memory", [] { reset_machine(); pmem[PMEM_SIZE - 3] = 0xb8; cpu.eip = PMEM_SIZE - 3; cpu_exec(1); }, "physical address(0x07fffffe) is out of bound", "src/memory/memory.cpp", "", out_of_bound_cond},
    {"relop_above_11", [] { interpret_relop(12, 0, 0); }, "unsupport relop = 12", "src/cpu/exec/relop.cpp", "bool interpret_relop(unsigned int, unsigned int, unsigned int)", "0"},
    {"load_addr_of_a_register_form", [] { ModR_M m{3, 0, 0}; load_addr(&decoding.next_eip, &m, &decoding.id_src); }, "", "src/cpu/decode/modrm.cpp", "void load_addr(unsigned int *, ModR_M *, Operand *)", "m->mod != 3"},
    {"write_to_an_immediate", [] { Operand op{}; op.kind = OPERAND_IMM; op.width = 4; uint32_t v = 0; operand_write(&op, &v); }, "", "src/cpu/decode/decode.cpp", "void operand_write(Operand *, unsigned int *)", "0"},
    {"register_load_of_width_3", [] { uint32_t v; rtl_lr(&v, 0, 3); }, "", "include/cpu/rtl.h", "void rtl_lr(unsigned int *, int, int)", "0"},
    {"register_store_of_width_3", [] { uint32_t v = 0; rtl_sr(0, &v, 3); }, "", "include/cpu/rtl.h", "void rtl_sr(int, const unsigned int *, int)", "0"},
    {"register_index_8", [] { uint32_t v; rtl_lr(&v, 8, 4); }, "", "include/cpu/reg.h", "int check_reg_index(int)", "index >= 0 && index < 8"},
    {"SI2E_at_width_1", [] { reset_machine({0xc0}); decoding.next_eip = CODE; decoding.id_dest.width = 1; DHelperImpl::SI2E(&decoding.next_eip); }, "", "src/cpu/decode/decode.cpp", "void DHelperImpl::SI2E(unsigned int *)", "id_dest->width == 2 || id_dest->width == 4"},
};

// The rows that stop (row_stops.h), then the other fatal stops.
std::vector<FatalCase> fatal_cases() {
  std::vector<FatalCase> cases;
  // A RowStop holds only code and model, so run makes the action from them.
  for (const RowStop &r : row_stops())
    cases.push_back({r.name, run(r.code, r.model), r.message, r.file, r.function, r.condition});
  cases.insert(cases.end(), std::begin(other_fatal_cases), std::end(other_fatal_cases));
  return cases;
}

class FatalStop : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalStop, ReportsAndExits) {
  const FatalCase &c = GetParam();
  std::string re;
  // A plain assertion has no message, so the red line is expected only when there is one. The .*
  // after it bridges to the location that follows.
  if (*c.message) re += literal(std::string("\33[1;31m") + c.message + "\33[0m\n") + ".*";
  // The line number is matched as digits only, so edits to the source files don't break the cases.
  re += literal(c.file) + ":[0-9]+: ";
  re += *c.function ? literal(c.function) : std::string(".*");
  re += literal(std::string(": Assertion `") + c.condition + "' failed.");
  // Passes only if the process exits with status 1 and its stderr matches; a crash by signal or a
  // normal return fails the case.
  EXPECT_EXIT(c.action(), testing::ExitedWithCode(1), re);
}

INSTANTIATE_TEST_SUITE_P(Cpu, FatalStop, testing::ValuesIn(fatal_cases()),
                         [](const testing::TestParamInfo<FatalCase> &info) { return info.param.name; });

} // namespace
