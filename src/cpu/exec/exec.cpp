// The opcode tables and the group helpers.
//
// One row per opcode, in opcode order: {decode, execute, width}. Width 0 is
// the operand size (2 under 0x66, else 4). Rows 0x100..0x1ff are the 0x0f
// page. Departures from the i386: 0x6b takes the operand size with a
// sign-extended byte immediate, 0x9a is a near call to its offset, 0xe3
// tests ECX.
#include "cpu/exec.h"

#include <utility>

namespace {
namespace d = DHelperImpl;
namespace e = EHelperImpl;
constexpr helper_fun none = nullptr;
} // namespace

extern constexpr OpcodeEntry opcode_table[512] = {
    /* 0x000 */ {d::G2E, e::add, 1},
    /* 0x001 */ {d::G2E, e::add, 0},
    /* 0x002 */ {d::E2G, e::add, 1},
    /* 0x003 */ {d::E2G, e::add, 0},
    /* 0x004 */ {d::I2a, e::add, 1},
    /* 0x005 */ {d::I2a, e::add, 0},
    /* 0x006 */ {none, e::inv, 0},
    /* 0x007 */ {none, e::inv, 0},
    /* 0x008 */ {d::G2E, e::or_, 1},
    /* 0x009 */ {d::G2E, e::or_, 0},
    /* 0x00a */ {d::E2G, e::or_, 1},
    /* 0x00b */ {d::E2G, e::or_, 0},
    /* 0x00c */ {d::I2a, e::or_, 1},
    /* 0x00d */ {d::I2a, e::or_, 0},
    /* 0x00e */ {none, e::inv, 0},
    /* 0x00f */ {none, e::_2byte_esc, 0},
    /* 0x010 */ {d::G2E, e::adc, 1},
    /* 0x011 */ {d::G2E, e::adc, 0},
    /* 0x012 */ {d::E2G, e::adc, 1},
    /* 0x013 */ {d::E2G, e::adc, 0},
    /* 0x014 */ {d::I2a, e::adc, 1},
    /* 0x015 */ {d::I2a, e::adc, 0},
    /* 0x016 */ {none, e::inv, 0},
    /* 0x017 */ {none, e::inv, 0},
    /* 0x018 */ {d::G2E, e::sbb, 1},
    /* 0x019 */ {d::G2E, e::sbb, 0},
    /* 0x01a */ {d::E2G, e::sbb, 1},
    /* 0x01b */ {d::E2G, e::sbb, 0},
    /* 0x01c */ {d::I2a, e::sbb, 1},
    /* 0x01d */ {d::I2a, e::sbb, 0},
    /* 0x01e */ {none, e::inv, 0},
    /* 0x01f */ {none, e::inv, 0},
    /* 0x020 */ {d::G2E, e::and_, 1},
    /* 0x021 */ {d::G2E, e::and_, 0},
    /* 0x022 */ {d::E2G, e::and_, 1},
    /* 0x023 */ {d::E2G, e::and_, 0},
    /* 0x024 */ {d::I2a, e::and_, 1},
    /* 0x025 */ {d::I2a, e::and_, 0},
    /* 0x026 */ {none, e::inv, 0},
    /* 0x027 */ {none, e::inv, 0},
    /* 0x028 */ {d::G2E, e::sub, 1},
    /* 0x029 */ {d::G2E, e::sub, 0},
    /* 0x02a */ {d::E2G, e::sub, 1},
    /* 0x02b */ {d::E2G, e::sub, 0},
    /* 0x02c */ {d::I2a, e::sub, 1},
    /* 0x02d */ {d::I2a, e::sub, 0},
    /* 0x02e */ {none, e::inv, 0},
    /* 0x02f */ {none, e::inv, 0},
    /* 0x030 */ {d::G2E, e::xor_, 1},
    /* 0x031 */ {d::G2E, e::xor_, 0},
    /* 0x032 */ {d::E2G, e::xor_, 1},
    /* 0x033 */ {d::E2G, e::xor_, 0},
    /* 0x034 */ {d::I2a, e::xor_, 1},
    /* 0x035 */ {d::I2a, e::xor_, 0},
    /* 0x036 */ {none, e::inv, 0},
    /* 0x037 */ {none, e::inv, 0},
    /* 0x038 */ {d::G2E, e::cmp, 1},
    /* 0x039 */ {d::G2E, e::cmp, 0},
    /* 0x03a */ {d::E2G, e::cmp, 1},
    /* 0x03b */ {d::E2G, e::cmp, 0},
    /* 0x03c */ {d::I2a, e::cmp, 1},
    /* 0x03d */ {d::I2a, e::cmp, 0},
    /* 0x03e */ {none, e::inv, 0},
    /* 0x03f */ {none, e::inv, 0},
    /* 0x040 */ {d::r, e::inc, 0},
    /* 0x041 */ {d::r, e::inc, 0},
    /* 0x042 */ {d::r, e::inc, 0},
    /* 0x043 */ {d::r, e::inc, 0},
    /* 0x044 */ {d::r, e::inc, 0},
    /* 0x045 */ {d::r, e::inc, 0},
    /* 0x046 */ {d::r, e::inc, 0},
    /* 0x047 */ {d::r, e::inc, 0},
    /* 0x048 */ {d::r, e::dec, 0},
    /* 0x049 */ {d::r, e::dec, 0},
    /* 0x04a */ {d::r, e::dec, 0},
    /* 0x04b */ {d::r, e::dec, 0},
    /* 0x04c */ {d::r, e::dec, 0},
    /* 0x04d */ {d::r, e::dec, 0},
    /* 0x04e */ {d::r, e::dec, 0},
    /* 0x04f */ {d::r, e::dec, 0},
    /* 0x050 */ {d::r, e::push, 0},
    /* 0x051 */ {d::r, e::push, 0},
    /* 0x052 */ {d::r, e::push, 0},
    /* 0x053 */ {d::r, e::push, 0},
    /* 0x054 */ {d::r, e::push, 0},
    /* 0x055 */ {d::r, e::push, 0},
    /* 0x056 */ {d::r, e::push, 0},
    /* 0x057 */ {d::r, e::push, 0},
    /* 0x058 */ {d::r, e::pop, 0},
    /* 0x059 */ {d::r, e::pop, 0},
    /* 0x05a */ {d::r, e::pop, 0},
    /* 0x05b */ {d::r, e::pop, 0},
    /* 0x05c */ {d::r, e::pop, 0},
    /* 0x05d */ {d::r, e::pop, 0},
    /* 0x05e */ {d::r, e::pop, 0},
    /* 0x05f */ {d::r, e::pop, 0},
    /* 0x060 */ {none, e::pusha, 0},
    /* 0x061 */ {none, e::popa, 0},
    /* 0x062 */ {none, e::inv, 0},
    /* 0x063 */ {none, e::inv, 0},
    /* 0x064 */ {none, e::inv, 0},
    /* 0x065 */ {none, e::inv, 0},
    /* 0x066 */ {none, e::operand_size, 0},
    /* 0x067 */ {none, e::inv, 0},
    /* 0x068 */ {d::push_SI, e::push, 0},
    /* 0x069 */ {d::I_E2G, e::imul3, 0},
    /* 0x06a */ {d::push_SI, e::push, 1},
    /* 0x06b */ {d::SI_E2G, e::imul3, 0},
    /* 0x06c */ {none, e::inv, 0},
    /* 0x06d */ {none, e::inv, 0},
    /* 0x06e */ {none, e::inv, 0},
    /* 0x06f */ {none, e::inv, 0},
    /* 0x070 */ {d::J, e::jcc, 1},
    /* 0x071 */ {d::J, e::jcc, 1},
    /* 0x072 */ {d::J, e::jcc, 1},
    /* 0x073 */ {d::J, e::jcc, 1},
    /* 0x074 */ {d::J, e::jcc, 1},
    /* 0x075 */ {d::J, e::jcc, 1},
    /* 0x076 */ {d::J, e::jcc, 1},
    /* 0x077 */ {d::J, e::jcc, 1},
    /* 0x078 */ {d::J, e::jcc, 1},
    /* 0x079 */ {d::J, e::jcc, 1},
    /* 0x07a */ {d::J, e::jcc, 1},
    /* 0x07b */ {d::J, e::jcc, 1},
    /* 0x07c */ {d::J, e::jcc, 1},
    /* 0x07d */ {d::J, e::jcc, 1},
    /* 0x07e */ {d::J, e::jcc, 1},
    /* 0x07f */ {d::J, e::jcc, 1},
    /* 0x080 */ {d::I2E, e::gp1, 1},
    /* 0x081 */ {d::I2E, e::gp1, 0},
    /* 0x082 */ {none, e::inv, 0},
    /* 0x083 */ {d::SI2E, e::gp1, 0},
    /* 0x084 */ {d::G2E, e::test, 1},
    /* 0x085 */ {d::G2E, e::test, 0},
    /* 0x086 */ {none, e::inv, 0},
    /* 0x087 */ {none, e::inv, 0},
    /* 0x088 */ {d::mov_G2E, e::mov, 1},
    /* 0x089 */ {d::mov_G2E, e::mov, 0},
    /* 0x08a */ {d::mov_E2G, e::mov, 1},
    /* 0x08b */ {d::mov_E2G, e::mov, 0},
    /* 0x08c */ {none, e::inv, 0},
    /* 0x08d */ {d::lea_M2G, e::lea, 0},
    /* 0x08e */ {none, e::inv, 0},
    /* 0x08f */ {d::E, e::pop, 0},
    /* 0x090 */ {none, e::nop, 0},
    /* 0x091 */ {none, e::inv, 0},
    /* 0x092 */ {none, e::inv, 0},
    /* 0x093 */ {none, e::inv, 0},
    /* 0x094 */ {none, e::inv, 0},
    /* 0x095 */ {none, e::inv, 0},
    /* 0x096 */ {none, e::inv, 0},
    /* 0x097 */ {none, e::inv, 0},
    /* 0x098 */ {none, e::cwtl, 0},
    /* 0x099 */ {none, e::cltd, 0},
    /* 0x09a */ {d::far_ptr, e::call, 0},
    /* 0x09b */ {none, e::inv, 0},
    /* 0x09c */ {none, e::inv, 0},
    /* 0x09d */ {none, e::inv, 0},
    /* 0x09e */ {none, e::inv, 0},
    /* 0x09f */ {none, e::inv, 0},
    /* 0x0a0 */ {d::O2a, e::mov, 1},
    /* 0x0a1 */ {d::O2a, e::mov, 0},
    /* 0x0a2 */ {d::a2O, e::mov, 1},
    /* 0x0a3 */ {d::a2O, e::mov, 0},
    /* 0x0a4 */ {none, e::movs, 0},
    /* 0x0a5 */ {none, e::movs, 0},
    /* 0x0a6 */ {none, e::inv, 0},
    /* 0x0a7 */ {none, e::inv, 0},
    /* 0x0a8 */ {d::I2a, e::test, 1},
    /* 0x0a9 */ {d::I2a, e::test, 0},
    /* 0x0aa */ {none, e::inv, 0},
    /* 0x0ab */ {none, e::inv, 0},
    /* 0x0ac */ {none, e::inv, 0},
    /* 0x0ad */ {none, e::inv, 0},
    /* 0x0ae */ {none, e::inv, 0},
    /* 0x0af */ {none, e::inv, 0},
    /* 0x0b0 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b1 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b2 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b3 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b4 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b5 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b6 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b7 */ {d::mov_I2r, e::mov, 1},
    /* 0x0b8 */ {d::mov_I2r, e::mov, 0},
    /* 0x0b9 */ {d::mov_I2r, e::mov, 0},
    /* 0x0ba */ {d::mov_I2r, e::mov, 0},
    /* 0x0bb */ {d::mov_I2r, e::mov, 0},
    /* 0x0bc */ {d::mov_I2r, e::mov, 0},
    /* 0x0bd */ {d::mov_I2r, e::mov, 0},
    /* 0x0be */ {d::mov_I2r, e::mov, 0},
    /* 0x0bf */ {d::mov_I2r, e::mov, 0},
    /* 0x0c0 */ {d::gp2_Ib2E, e::gp2, 1},
    /* 0x0c1 */ {d::gp2_Ib2E, e::gp2, 0},
    /* 0x0c2 */ {d::I, e::ret, 2},
    /* 0x0c3 */ {none, e::ret, 0},
    /* 0x0c4 */ {none, e::inv, 0},
    /* 0x0c5 */ {none, e::inv, 0},
    /* 0x0c6 */ {d::mov_I2E, e::mov, 1},
    /* 0x0c7 */ {d::mov_I2E, e::mov, 0},
    /* 0x0c8 */ {none, e::inv, 0},
    /* 0x0c9 */ {none, e::leave, 0},
    /* 0x0ca */ {d::I, e::ret, 2},
    /* 0x0cb */ {none, e::ret, 0},
    /* 0x0cc */ {none, e::inv, 0},
    /* 0x0cd */ {none, e::inv, 0},
    /* 0x0ce */ {none, e::inv, 0},
    /* 0x0cf */ {none, e::inv, 0},
    /* 0x0d0 */ {d::gp2_1_E, e::gp2, 1},
    /* 0x0d1 */ {d::gp2_1_E, e::gp2, 0},
    /* 0x0d2 */ {d::gp2_cl2E, e::gp2, 1},
    /* 0x0d3 */ {d::gp2_cl2E, e::gp2, 0},
    /* 0x0d4 */ {none, e::inv, 0},
    /* 0x0d5 */ {none, e::inv, 0},
    /* 0x0d6 */ {none, e::quix_trap, 0},
    /* 0x0d7 */ {none, e::inv, 0},
    /* 0x0d8 */ {none, e::inv, 0},
    /* 0x0d9 */ {none, e::inv, 0},
    /* 0x0da */ {none, e::inv, 0},
    /* 0x0db */ {none, e::inv, 0},
    /* 0x0dc */ {none, e::inv, 0},
    /* 0x0dd */ {none, e::inv, 0},
    /* 0x0de */ {none, e::inv, 0},
    /* 0x0df */ {none, e::inv, 0},
    /* 0x0e0 */ {none, e::inv, 0},
    /* 0x0e1 */ {none, e::inv, 0},
    /* 0x0e2 */ {none, e::inv, 0},
    /* 0x0e3 */ {d::J, e::jecxz, 1},
    /* 0x0e4 */ {d::in_I2a, e::in, 1},
    /* 0x0e5 */ {d::in_I2a, e::in, 0},
    /* 0x0e6 */ {d::out_a2I, e::out, 1},
    /* 0x0e7 */ {d::out_a2I, e::out, 0},
    /* 0x0e8 */ {d::J, e::call, 0},
    /* 0x0e9 */ {d::J, e::jmp, 0},
    /* 0x0ea */ {d::I, e::jmp_rm, 0},
    /* 0x0eb */ {d::J, e::jmp, 1},
    /* 0x0ec */ {d::in_dx2a, e::in, 1},
    /* 0x0ed */ {d::in_dx2a, e::in, 0},
    /* 0x0ee */ {d::out_a2dx, e::out, 1},
    /* 0x0ef */ {d::out_a2dx, e::out, 0},
    /* 0x0f0 */ {none, e::inv, 0},
    /* 0x0f1 */ {none, e::inv, 0},
    /* 0x0f2 */ {none, e::inv, 0},
    /* 0x0f3 */ {none, e::inv, 0},
    /* 0x0f4 */ {none, e::inv, 0},
    /* 0x0f5 */ {none, e::inv, 0},
    /* 0x0f6 */ {d::E, e::gp3, 1},
    /* 0x0f7 */ {d::E, e::gp3, 0},
    /* 0x0f8 */ {none, e::inv, 0},
    /* 0x0f9 */ {none, e::inv, 0},
    /* 0x0fa */ {none, e::inv, 0},
    /* 0x0fb */ {none, e::inv, 0},
    /* 0x0fc */ {none, e::inv, 0},
    /* 0x0fd */ {none, e::inv, 0},
    /* 0x0fe */ {d::E, e::gp4, 1},
    /* 0x0ff */ {d::E, e::gp5, 0},
    // 0x0f page
    /* 0x100 */ {none, e::inv, 0},
    /* 0x101 */ {d::gp7_E, e::gp7, 0},
    /* 0x102 */ {none, e::inv, 0},
    /* 0x103 */ {none, e::inv, 0},
    /* 0x104 */ {none, e::inv, 0},
    /* 0x105 */ {none, e::inv, 0},
    /* 0x106 */ {none, e::inv, 0},
    /* 0x107 */ {none, e::inv, 0},
    /* 0x108 */ {none, e::inv, 0},
    /* 0x109 */ {none, e::inv, 0},
    /* 0x10a */ {none, e::inv, 0},
    /* 0x10b */ {none, e::inv, 0},
    /* 0x10c */ {none, e::inv, 0},
    /* 0x10d */ {none, e::inv, 0},
    /* 0x10e */ {none, e::inv, 0},
    /* 0x10f */ {none, e::inv, 0},
    /* 0x110 */ {none, e::inv, 0},
    /* 0x111 */ {none, e::inv, 0},
    /* 0x112 */ {none, e::inv, 0},
    /* 0x113 */ {none, e::inv, 0},
    /* 0x114 */ {none, e::inv, 0},
    /* 0x115 */ {none, e::inv, 0},
    /* 0x116 */ {none, e::inv, 0},
    /* 0x117 */ {none, e::inv, 0},
    /* 0x118 */ {none, e::inv, 0},
    /* 0x119 */ {none, e::inv, 0},
    /* 0x11a */ {none, e::inv, 0},
    /* 0x11b */ {none, e::inv, 0},
    /* 0x11c */ {none, e::inv, 0},
    /* 0x11d */ {none, e::inv, 0},
    /* 0x11e */ {none, e::inv, 0},
    /* 0x11f */ {none, e::inv, 0},
    /* 0x120 */ {none, e::inv, 0},
    /* 0x121 */ {none, e::inv, 0},
    /* 0x122 */ {none, e::inv, 0},
    /* 0x123 */ {none, e::inv, 0},
    /* 0x124 */ {none, e::inv, 0},
    /* 0x125 */ {none, e::inv, 0},
    /* 0x126 */ {none, e::inv, 0},
    /* 0x127 */ {none, e::inv, 0},
    /* 0x128 */ {none, e::inv, 0},
    /* 0x129 */ {none, e::inv, 0},
    /* 0x12a */ {none, e::inv, 0},
    /* 0x12b */ {none, e::inv, 0},
    /* 0x12c */ {none, e::inv, 0},
    /* 0x12d */ {none, e::inv, 0},
    /* 0x12e */ {none, e::inv, 0},
    /* 0x12f */ {none, e::inv, 0},
    /* 0x130 */ {none, e::inv, 0},
    /* 0x131 */ {none, e::inv, 0},
    /* 0x132 */ {none, e::inv, 0},
    /* 0x133 */ {none, e::inv, 0},
    /* 0x134 */ {none, e::inv, 0},
    /* 0x135 */ {none, e::inv, 0},
    /* 0x136 */ {none, e::inv, 0},
    /* 0x137 */ {none, e::inv, 0},
    /* 0x138 */ {none, e::inv, 0},
    /* 0x139 */ {none, e::inv, 0},
    /* 0x13a */ {none, e::inv, 0},
    /* 0x13b */ {none, e::inv, 0},
    /* 0x13c */ {none, e::inv, 0},
    /* 0x13d */ {none, e::inv, 0},
    /* 0x13e */ {none, e::inv, 0},
    /* 0x13f */ {none, e::inv, 0},
    /* 0x140 */ {none, e::inv, 0},
    /* 0x141 */ {none, e::inv, 0},
    /* 0x142 */ {none, e::inv, 0},
    /* 0x143 */ {none, e::inv, 0},
    /* 0x144 */ {none, e::inv, 0},
    /* 0x145 */ {none, e::inv, 0},
    /* 0x146 */ {none, e::inv, 0},
    /* 0x147 */ {none, e::inv, 0},
    /* 0x148 */ {none, e::inv, 0},
    /* 0x149 */ {none, e::inv, 0},
    /* 0x14a */ {none, e::inv, 0},
    /* 0x14b */ {none, e::inv, 0},
    /* 0x14c */ {none, e::inv, 0},
    /* 0x14d */ {none, e::inv, 0},
    /* 0x14e */ {none, e::inv, 0},
    /* 0x14f */ {none, e::inv, 0},
    /* 0x150 */ {none, e::inv, 0},
    /* 0x151 */ {none, e::inv, 0},
    /* 0x152 */ {none, e::inv, 0},
    /* 0x153 */ {none, e::inv, 0},
    /* 0x154 */ {none, e::inv, 0},
    /* 0x155 */ {none, e::inv, 0},
    /* 0x156 */ {none, e::inv, 0},
    /* 0x157 */ {none, e::inv, 0},
    /* 0x158 */ {none, e::inv, 0},
    /* 0x159 */ {none, e::inv, 0},
    /* 0x15a */ {none, e::inv, 0},
    /* 0x15b */ {none, e::inv, 0},
    /* 0x15c */ {none, e::inv, 0},
    /* 0x15d */ {none, e::inv, 0},
    /* 0x15e */ {none, e::inv, 0},
    /* 0x15f */ {none, e::inv, 0},
    /* 0x160 */ {none, e::inv, 0},
    /* 0x161 */ {none, e::inv, 0},
    /* 0x162 */ {none, e::inv, 0},
    /* 0x163 */ {none, e::inv, 0},
    /* 0x164 */ {none, e::inv, 0},
    /* 0x165 */ {none, e::inv, 0},
    /* 0x166 */ {none, e::inv, 0},
    /* 0x167 */ {none, e::inv, 0},
    /* 0x168 */ {none, e::inv, 0},
    /* 0x169 */ {none, e::inv, 0},
    /* 0x16a */ {none, e::inv, 0},
    /* 0x16b */ {none, e::inv, 0},
    /* 0x16c */ {none, e::inv, 0},
    /* 0x16d */ {none, e::inv, 0},
    /* 0x16e */ {none, e::inv, 0},
    /* 0x16f */ {none, e::inv, 0},
    /* 0x170 */ {none, e::inv, 0},
    /* 0x171 */ {none, e::inv, 0},
    /* 0x172 */ {none, e::inv, 0},
    /* 0x173 */ {none, e::inv, 0},
    /* 0x174 */ {none, e::inv, 0},
    /* 0x175 */ {none, e::inv, 0},
    /* 0x176 */ {none, e::inv, 0},
    /* 0x177 */ {none, e::inv, 0},
    /* 0x178 */ {none, e::inv, 0},
    /* 0x179 */ {none, e::inv, 0},
    /* 0x17a */ {none, e::inv, 0},
    /* 0x17b */ {none, e::inv, 0},
    /* 0x17c */ {none, e::inv, 0},
    /* 0x17d */ {none, e::inv, 0},
    /* 0x17e */ {none, e::inv, 0},
    /* 0x17f */ {none, e::inv, 0},
    /* 0x180 */ {d::J, e::jcc, 0},
    /* 0x181 */ {d::J, e::jcc, 0},
    /* 0x182 */ {d::J, e::jcc, 0},
    /* 0x183 */ {d::J, e::jcc, 0},
    /* 0x184 */ {d::J, e::jcc, 0},
    /* 0x185 */ {d::J, e::jcc, 0},
    /* 0x186 */ {d::J, e::jcc, 0},
    /* 0x187 */ {d::J, e::jcc, 0},
    /* 0x188 */ {d::J, e::jcc, 0},
    /* 0x189 */ {d::J, e::jcc, 0},
    /* 0x18a */ {d::J, e::jcc, 0},
    /* 0x18b */ {d::J, e::jcc, 0},
    /* 0x18c */ {d::J, e::jcc, 0},
    /* 0x18d */ {d::J, e::jcc, 0},
    /* 0x18e */ {d::J, e::jcc, 0},
    /* 0x18f */ {d::J, e::jcc, 0},
    /* 0x190 */ {d::setcc_E, e::setcc, 1},
    /* 0x191 */ {d::setcc_E, e::setcc, 1},
    /* 0x192 */ {d::setcc_E, e::setcc, 1},
    /* 0x193 */ {d::setcc_E, e::setcc, 1},
    /* 0x194 */ {d::setcc_E, e::setcc, 1},
    /* 0x195 */ {d::setcc_E, e::setcc, 1},
    /* 0x196 */ {d::setcc_E, e::setcc, 1},
    /* 0x197 */ {d::setcc_E, e::setcc, 1},
    /* 0x198 */ {d::setcc_E, e::setcc, 1},
    /* 0x199 */ {d::setcc_E, e::setcc, 1},
    /* 0x19a */ {d::setcc_E, e::setcc, 1},
    /* 0x19b */ {d::setcc_E, e::setcc, 1},
    /* 0x19c */ {d::setcc_E, e::setcc, 1},
    /* 0x19d */ {d::setcc_E, e::setcc, 1},
    /* 0x19e */ {d::setcc_E, e::setcc, 1},
    /* 0x19f */ {d::setcc_E, e::setcc, 1},
    /* 0x1a0 */ {none, e::inv, 0},
    /* 0x1a1 */ {none, e::inv, 0},
    /* 0x1a2 */ {none, e::inv, 0},
    /* 0x1a3 */ {none, e::inv, 0},
    /* 0x1a4 */ {none, e::inv, 0},
    /* 0x1a5 */ {none, e::inv, 0},
    /* 0x1a6 */ {none, e::inv, 0},
    /* 0x1a7 */ {none, e::inv, 0},
    /* 0x1a8 */ {none, e::inv, 0},
    /* 0x1a9 */ {none, e::inv, 0},
    /* 0x1aa */ {none, e::inv, 0},
    /* 0x1ab */ {none, e::inv, 0},
    /* 0x1ac */ {none, e::inv, 0},
    /* 0x1ad */ {none, e::inv, 0},
    /* 0x1ae */ {none, e::inv, 0},
    /* 0x1af */ {d::E2G, e::imul2, 0},
    /* 0x1b0 */ {none, e::inv, 0},
    /* 0x1b1 */ {none, e::inv, 0},
    /* 0x1b2 */ {none, e::inv, 0},
    /* 0x1b3 */ {none, e::inv, 0},
    /* 0x1b4 */ {none, e::inv, 0},
    /* 0x1b5 */ {none, e::inv, 0},
    /* 0x1b6 */ {d::mov_E2G, e::movzx, 1},
    /* 0x1b7 */ {d::mov_E2G, e::movzx, 2},
    /* 0x1b8 */ {none, e::inv, 0},
    /* 0x1b9 */ {none, e::inv, 0},
    /* 0x1ba */ {none, e::inv, 0},
    /* 0x1bb */ {none, e::inv, 0},
    /* 0x1bc */ {none, e::inv, 0},
    /* 0x1bd */ {none, e::inv, 0},
    /* 0x1be */ {d::mov_E2G, e::movsx, 1},
    /* 0x1bf */ {d::mov_E2G, e::movsx, 2},
    /* 0x1c0 */ {none, e::inv, 0},
    /* 0x1c1 */ {none, e::inv, 0},
    /* 0x1c2 */ {none, e::inv, 0},
    /* 0x1c3 */ {none, e::inv, 0},
    /* 0x1c4 */ {none, e::inv, 0},
    /* 0x1c5 */ {none, e::inv, 0},
    /* 0x1c6 */ {none, e::inv, 0},
    /* 0x1c7 */ {none, e::inv, 0},
    /* 0x1c8 */ {none, e::inv, 0},
    /* 0x1c9 */ {none, e::inv, 0},
    /* 0x1ca */ {none, e::inv, 0},
    /* 0x1cb */ {none, e::inv, 0},
    /* 0x1cc */ {none, e::inv, 0},
    /* 0x1cd */ {none, e::inv, 0},
    /* 0x1ce */ {none, e::inv, 0},
    /* 0x1cf */ {none, e::inv, 0},
    /* 0x1d0 */ {none, e::inv, 0},
    /* 0x1d1 */ {none, e::inv, 0},
    /* 0x1d2 */ {none, e::inv, 0},
    /* 0x1d3 */ {none, e::inv, 0},
    /* 0x1d4 */ {none, e::inv, 0},
    /* 0x1d5 */ {none, e::inv, 0},
    /* 0x1d6 */ {none, e::inv, 0},
    /* 0x1d7 */ {none, e::inv, 0},
    /* 0x1d8 */ {none, e::inv, 0},
    /* 0x1d9 */ {none, e::inv, 0},
    /* 0x1da */ {none, e::inv, 0},
    /* 0x1db */ {none, e::inv, 0},
    /* 0x1dc */ {none, e::inv, 0},
    /* 0x1dd */ {none, e::inv, 0},
    /* 0x1de */ {none, e::inv, 0},
    /* 0x1df */ {none, e::inv, 0},
    /* 0x1e0 */ {none, e::inv, 0},
    /* 0x1e1 */ {none, e::inv, 0},
    /* 0x1e2 */ {none, e::inv, 0},
    /* 0x1e3 */ {none, e::inv, 0},
    /* 0x1e4 */ {none, e::inv, 0},
    /* 0x1e5 */ {none, e::inv, 0},
    /* 0x1e6 */ {none, e::inv, 0},
    /* 0x1e7 */ {none, e::inv, 0},
    /* 0x1e8 */ {none, e::inv, 0},
    /* 0x1e9 */ {none, e::inv, 0},
    /* 0x1ea */ {none, e::inv, 0},
    /* 0x1eb */ {none, e::inv, 0},
    /* 0x1ec */ {none, e::inv, 0},
    /* 0x1ed */ {none, e::inv, 0},
    /* 0x1ee */ {none, e::inv, 0},
    /* 0x1ef */ {none, e::inv, 0},
    /* 0x1f0 */ {none, e::inv, 0},
    /* 0x1f1 */ {none, e::inv, 0},
    /* 0x1f2 */ {none, e::inv, 0},
    /* 0x1f3 */ {none, e::inv, 0},
    /* 0x1f4 */ {none, e::inv, 0},
    /* 0x1f5 */ {none, e::inv, 0},
    /* 0x1f6 */ {none, e::inv, 0},
    /* 0x1f7 */ {none, e::inv, 0},
    /* 0x1f8 */ {none, e::inv, 0},
    /* 0x1f9 */ {none, e::inv, 0},
    /* 0x1fa */ {none, e::inv, 0},
    /* 0x1fb */ {none, e::inv, 0},
    /* 0x1fc */ {none, e::inv, 0},
    /* 0x1fd */ {none, e::inv, 0},
    /* 0x1fe */ {none, e::inv, 0},
    /* 0x1ff */ {none, e::inv, 0},
};

// 0x80 0x81 0x83
extern constexpr OpcodeEntry opcode_table_gp1[8] = {
    /* /0 */ {none, e::add, 0},
    /* /1 */ {none, e::or_, 0},
    /* /2 */ {none, e::adc, 0},
    /* /3 */ {none, e::sbb, 0},
    /* /4 */ {none, e::and_, 0},
    /* /5 */ {none, e::sub, 0},
    /* /6 */ {none, e::xor_, 0},
    /* /7 */ {none, e::cmp, 0},
};

// 0xc0 0xc1 0xd0-0xd3
extern constexpr OpcodeEntry opcode_table_gp2[8] = {
    /* /0 */ {none, e::rol, 0},
    /* /1 */ {none, e::inv, 0},
    /* /2 */ {none, e::inv, 0},
    /* /3 */ {none, e::inv, 0},
    /* /4 */ {none, e::shl, 0},
    /* /5 */ {none, e::shr, 0},
    /* /6 */ {none, e::inv, 0},
    /* /7 */ {none, e::sar, 0},
};

// 0xf6 0xf7
extern constexpr OpcodeEntry opcode_table_gp3[8] = {
    /* /0 */ {d::test_I, e::test, 0},
    /* /1 */ {none, e::inv, 0},
    /* /2 */ {none, e::not_, 0},
    /* /3 */ {none, e::neg, 0},
    /* /4 */ {none, e::mul, 0},
    /* /5 */ {none, e::imul1, 0},
    /* /6 */ {none, e::div, 0},
    /* /7 */ {none, e::idiv, 0},
};

// 0xfe
extern constexpr OpcodeEntry opcode_table_gp4[8] = {
    /* /0 */ {none, e::inc, 0},
    /* /1 */ {none, e::dec, 0},
    /* /2 */ {none, e::inv, 0},
    /* /3 */ {none, e::inv, 0},
    /* /4 */ {none, e::inv, 0},
    /* /5 */ {none, e::inv, 0},
    /* /6 */ {none, e::inv, 0},
    /* /7 */ {none, e::inv, 0},
};

// 0xff
extern constexpr OpcodeEntry opcode_table_gp5[8] = {
    /* /0 */ {none, e::inc, 0},
    /* /1 */ {none, e::dec, 0},
    /* /2 */ {none, e::call_rm, 0},
    /* /3 */ {none, e::call_rm, 0},
    /* /4 */ {none, e::jmp_rm, 0},
    /* /5 */ {none, e::jmp_rm, 0},
    /* /6 */ {none, e::push, 0},
    /* /7 */ {none, e::inv, 0},
};

// 0x0f 0x01
extern constexpr OpcodeEntry opcode_table_gp7[8] = {
    /* /0 */ {none, e::inv, 0},
    /* /1 */ {none, e::inv, 0},
    /* /2 */ {none, e::inv, 0},
    /* /3 */ {none, e::inv, 0},
    /* /4 */ {none, e::inv, 0},
    /* /5 */ {none, e::inv, 0},
    /* /6 */ {none, e::inv, 0},
    /* /7 */ {none, e::inv, 0},
};

// The main entry's decode helper has read the ModR/M byte; its widths stay.
static inline void group_dispatch(unsigned int *eip, const OpcodeEntry *table) {
  const OpcodeEntry &entry = table[decoding.modrm_reg];
  if (entry.decode) entry.decode(eip);
  entry.execute(eip);
}

namespace EHelperImpl {
void gp1(unsigned int *eip) { group_dispatch(eip, opcode_table_gp1); }
void gp2(unsigned int *eip) { group_dispatch(eip, opcode_table_gp2); }
void gp3(unsigned int *eip) { group_dispatch(eip, opcode_table_gp3); }
void gp4(unsigned int *eip) { group_dispatch(eip, opcode_table_gp4); }
void gp5(unsigned int *eip) { group_dispatch(eip, opcode_table_gp5); }
void gp7(unsigned int *eip) { group_dispatch(eip, opcode_table_gp7); }
} // namespace EHelperImpl

// The steps of the instruction loop, one per row of opcode_table: the row's
// decode and execute helpers at its width, and for a group the entry its
// ModR/M reg field selects. The rows are constants here, so the helpers are
// inlined into the step and the width is known (between instructions the
// operand size is 32 bits; under 0x66 the prefix helper dispatches through
// the tables themselves).
static constexpr const OpcodeEntry *group_table(helper_fun execute) {
  return execute == e::gp1   ? opcode_table_gp1
         : execute == e::gp2 ? opcode_table_gp2
         : execute == e::gp3 ? opcode_table_gp3
         : execute == e::gp4 ? opcode_table_gp4
         : execute == e::gp5 ? opcode_table_gp5
         : execute == e::gp7 ? opcode_table_gp7
                             : nullptr;
}

// The decode helpers that read a ModR/M byte first.
static constexpr bool has_modrm(helper_fun decode) {
  return decode == d::G2E || decode == d::E2G || decode == d::mov_G2E || decode == d::mov_E2G ||
         decode == d::lea_M2G || decode == d::E || decode == d::setcc_E || decode == d::gp7_E ||
         decode == d::I2E || decode == d::mov_I2E || decode == d::I_E2G || decode == d::SI_E2G ||
         decode == d::SI2E || decode == d::gp2_1_E || decode == d::gp2_cl2E ||
         decode == d::gp2_Ib2E;
}

// The helpers that may set jump_taken: a step checks it only after them.
static constexpr bool may_jump(helper_fun execute) {
  return execute == e::jmp || execute == e::jcc || execute == e::jecxz || execute == e::jmp_rm ||
         execute == e::call || execute == e::call_rm || execute == e::ret || execute == e::div ||
         execute == e::idiv || execute == e::int_ || execute == e::iret ||
         execute == e::operand_size || execute == e::real || execute == e::_2byte_esc;
}

template <const OpcodeEntry *T, unsigned... I> static constexpr bool group_may_jump() {
  return (may_jump(T[I].execute) || ...);
}

template <const OpcodeEntry *T, unsigned I> static inline void group_entry(unsigned int *eip) {
  constexpr OpcodeEntry g = T[I];
  if constexpr (g.decode != nullptr) g.decode(eip);
  g.execute(eip);
}

template <const OpcodeEntry *T> static inline void group_switch(unsigned int *eip) {
  switch (decoding.modrm_reg & 7) {
  case 0: group_entry<T, 0>(eip); break;
  case 1: group_entry<T, 1>(eip); break;
  case 2: group_entry<T, 2>(eip); break;
  case 3: group_entry<T, 3>(eip); break;
  case 4: group_entry<T, 4>(eip); break;
  case 5: group_entry<T, 5>(eip); break;
  case 6: group_entry<T, 6>(eip); break;
  case 7: group_entry<T, 7>(eip); break;
  }
}

// A row through the tables, its helpers out of line.
template <unsigned OP> static uint32_t table_step(uint32_t next_eip) {
  decoding.next_eip = next_eip;
  decoding.opcode = OP;
  dispatch_entry(&decoding.next_eip, opcode_table[OP]);
  if (decoding.jump_taken) {
    decoding.jump_taken = false;
    decoding.next_eip = cpu.eip;
  }
  return decoding.next_eip;
}

template <unsigned OP> [[gnu::flatten]] static uint32_t opcode_step(uint32_t next_eip) {
  // Between instructions the operand size is 32 bits (the prefix helper
  // restores it however its instruction ends), so the helpers' 16-bit paths
  // fold away.
  if (decoding.operand_size_16) __builtin_unreachable();
#if QUIX_DISPLAY
  // And no window has a callback (the loop dispatches table_steps then), so
  // the bus inlines its window path without a call.
  if (mmio_impl::callbacks) __builtin_unreachable();
#endif
  // Nor a gdb watchpoint (the loop dispatches table_steps then either).
  if (bus_watch) __builtin_unreachable();
  if constexpr (OP == 0x0f) {
    // The escape's helper at the operand size known here: the second byte's
    // step sets the opcode and widths and handles its own jump, so this one
    // only passes it on (a tail call).
    uint32_t second = 0x100 | vaddr_read(next_eip, 1);
    return opcode_steps[second](next_eip + 1);
  }
  unsigned int *eip = &next_eip;
  static constexpr OpcodeEntry e = opcode_table[OP];
  constexpr int w = e.width == 0 ? 4 : e.width;
  decoding.opcode = OP;
  decoding.id_src.width = w;
  decoding.id_dest.width = w;
  // Only imul with three operands has a second source: its rows decode it.
  if constexpr (e.execute == e::imul3) decoding.id_src2.width = w;
  constexpr const OpcodeEntry *group = group_table(e.execute);
  auto run = [eip] {
    if constexpr (e.decode != nullptr) e.decode(eip);
    if constexpr (group != nullptr)
      group_switch<group>(eip);
    else
      e.execute(eip);
  };
  // One copy for a register form and one for the memory forms (the byte is
  // read again by the decode helper; the compiler merges the reads), so
  // neither tests the operand kind again when it writes back. Not in quix:
  // the window test in front of each read keeps the two reads apart.
  if constexpr (has_modrm(e.decode) && !QUIX_DISPLAY) {
    if ((vaddr_read(next_eip, 1) >> 6) == 3)
      run();
    else
      run();
  } else {
    run();
  }
  bool jumps;
  if constexpr (group != nullptr)
    jumps = group_may_jump<group, 0, 1, 2, 3, 4, 5, 6, 7>();
  else
    jumps = may_jump(e.execute);
  // A jump leaves its target in cpu.eip; the loop continues at next_eip.
  if (jumps && decoding.jump_taken) {
    decoding.jump_taken = false;
    next_eip = cpu.eip;
  }
  decoding.next_eip = next_eip;
  return next_eip;
}

template <size_t... OP>
static constexpr std::array<step_fun, sizeof...(OP)> make_steps(std::index_sequence<OP...>) {
  return {{opcode_step<OP>...}};
}
const std::array<step_fun, 512> opcode_steps = make_steps(std::make_index_sequence<512>());

template <size_t... OP>
static constexpr std::array<step_fun, sizeof...(OP)> make_table_steps(std::index_sequence<OP...>) {
  return {{table_step<OP>...}};
}
const std::array<step_fun, 512> table_steps = make_table_steps(std::make_index_sequence<512>());
