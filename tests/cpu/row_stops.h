// The rows whose run ends in a stop of the program instead of an ordinary
// end: q86's stubs and parity conditions (a fatal stop with its report),
// in both models the 16-bit forms of the relative transfers and of push
// imm (the immediate reader takes 1 or 4 bytes only: an assertion), and
// the 16-bit calls and returns (an exception). fatal_test.cpp and
// exec_test.cpp run them; instr_test.cpp counts them as the cases of their
// rows.
#ifndef QUIX_TESTS_CPU_ROW_STOPS_H
#define QUIX_TESTS_CPU_ROW_STOPS_H

#include "cpu/model.h"

#include <cstdint>
#include <string>
#include <vector>

struct RowStop {
  std::string name;
  Model model;
  std::vector<uint8_t> code;
  const char *message; // empty for a plain assertion
  const char *file;
  const char *function;
  const char *condition;
};

namespace row_stop_text {
inline const char stub[] = "please implement me";
inline const char no_pf[] = "q86 does not have PF";
inline const char cc_file[] = "src/cpu/exec/cc.cpp";
inline const char setcc_fn[] = "void rtl_setcc(unsigned int *, unsigned char)";
inline const char data_mov[] = "src/cpu/exec/data-mov.cpp";
inline const char decode_file[] = "src/cpu/decode/decode.cpp";
inline const char si[] = "void DopHelperImpl::SI(unsigned int *, Operand *, bool)";
inline const char si_width[] = "op->width == 1 || op->width == 4";
} // namespace row_stop_text

inline std::vector<RowStop> row_stops() {
  using namespace row_stop_text;
  std::vector<RowStop> stops = {
      {"jp_has_no_parity_flag", Model::q86, {0x7a, 0x00}, no_pf, cc_file, setcc_fn, "0"},
      {"jnp_has_no_parity_flag", Model::q86, {0x7b, 0x00}, no_pf, cc_file, setcc_fn, "0"},
      {"jp_rel32_has_no_parity_flag", Model::q86, {0x0f, 0x8a, 0, 0, 0, 0}, no_pf, cc_file, setcc_fn, "0"},
      {"jnp_rel32_has_no_parity_flag", Model::q86, {0x0f, 0x8b, 0, 0, 0, 0}, no_pf, cc_file, setcc_fn, "0"},
      {"setp_has_no_parity_flag", Model::q86, {0x0f, 0x9a, 0xc0}, no_pf, cc_file, setcc_fn, "0"},
      {"setnp_has_no_parity_flag", Model::q86, {0x0f, 0x9b, 0xc0}, no_pf, cc_file, setcc_fn, "0"},
      {"jp_under_prefix_has_no_parity_flag", Model::q86, {0x66, 0x7a, 0x00}, no_pf, cc_file, setcc_fn, "0"},
      {"jnp_under_prefix_has_no_parity_flag", Model::q86, {0x66, 0x7b, 0x00}, no_pf, cc_file, setcc_fn, "0"},
      {"setp_under_prefix_has_no_parity_flag", Model::q86, {0x66, 0x0f, 0x9a, 0xc0}, no_pf, cc_file, setcc_fn, "0"},
      {"setnp_under_prefix_has_no_parity_flag", Model::q86, {0x66, 0x0f, 0x9b, 0xc0}, no_pf, cc_file, setcc_fn, "0"},
      {"pusha_stub", Model::q86, {0x60}, stub, data_mov, "void EHelperImpl::pusha(unsigned int *)", "0"},
      {"popa_stub", Model::q86, {0x61}, stub, data_mov, "void EHelperImpl::popa(unsigned int *)", "0"},
      {"pusha_stub_under_prefix", Model::q86, {0x66, 0x60}, stub, data_mov, "void EHelperImpl::pusha(unsigned int *)", "0"},
      {"popa_stub_under_prefix", Model::q86, {0x66, 0x61}, stub, data_mov, "void EHelperImpl::popa(unsigned int *)", "0"},
      {"cwtl_stub", Model::q86, {0x98}, stub, data_mov, "void EHelperImpl::cwtl(unsigned int *)", "0"},
      {"cbw_stub_under_prefix", Model::q86, {0x66, 0x98}, stub, data_mov, "void EHelperImpl::cwtl(unsigned int *)", "0"},
  };
  const char *cc[16] = {"o", "no", "b", "nb", "z", "nz", "be", "a", "s", "ns", "p", "np", "l", "ge", "le", "g"};
  for (Model m : {Model::q86, Model::i386}) {
    std::string model = m == Model::q86 ? "" : "i386_";
    auto add = [&](std::string name, std::vector<uint8_t> code) {
      stops.push_back({model + name + "_under_prefix", m, code, "", decode_file, si, si_width});
    };
    add("call_rel16", {0x66, 0xe8, 0x00, 0x00});
    add("jmp_rel16", {0x66, 0xe9, 0x00, 0x00});
    add("push_imm16", {0x66, 0x68, 0x00, 0x00});
    for (uint8_t c = 0; c < 16; c++) add(std::string("j") + cc[c] + "_rel16", {0x66, 0x0f, uint8_t(0x80 + c), 0x00, 0x00});
  }
  return stops;
}

// The 16-bit calls and returns: the exception's text.
struct RowThrow {
  Model model;
  std::vector<uint8_t> code;
};

inline const char call_return_16[] = "call operand size 16 not implemented.";

inline std::vector<RowThrow> row_throws() {
  std::vector<RowThrow> throws;
  for (Model m : {Model::q86, Model::i386})
    for (std::vector<uint8_t> code : {std::vector<uint8_t>{0x66, 0x9a, 0x00, 0x30, 0x00, 0x00},
                                      std::vector<uint8_t>{0x66, 0xc3}, std::vector<uint8_t>{0x66, 0xc2, 0x04, 0x00},
                                      std::vector<uint8_t>{0x66, 0xcb}, std::vector<uint8_t>{0x66, 0xca, 0x04, 0x00}})
      // The i386 model has no far transfers: there they are invalid opcodes.
      if (m == Model::q86 || (code[1] != 0x9a && code[1] != 0xca && code[1] != 0xcb)) throws.push_back({m, code});
  return throws;
}

#endif
