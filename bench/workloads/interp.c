/* A bytecode interpreter: a register machine dispatched by a switch, running
   a Collatz-length program. Branchy: an indirect jump per bytecode and a
   data-dependent branch in the guest program. */
#include "workload.h"

const char workload_name[] = "interp";

enum {
  OP_LI,    /* r[a] = imm */
  OP_MOV,   /* r[a] = r[b] */
  OP_ADD,   /* r[a] = r[b] + r[c] */
  OP_ADDI,  /* r[a] = r[b] + imm */
  OP_SUB,   /* r[a] = r[b] - r[c] */
  OP_ANDI,  /* r[a] = r[b] & imm */
  OP_SHR1,  /* r[a] = r[b] >> 1 */
  OP_MUL3,  /* r[a] = r[b] * 3 */
  OP_JZ,    /* if r[a] == 0 goto imm */
  OP_JNZ,   /* if r[a] != 0 goto imm */
  OP_JEQ,   /* if r[a] == r[b] goto imm */
  OP_JMP,   /* goto imm */
  OP_HALT,
};

struct insn {
  uint8_t op, a, b, c;
  uint32_t imm;
};

/* r0 = first n, r1 = numbers left, r2 = total steps, r3 = n,
   r4 = scratch, r5 = the constant 1, r7 = steps of this n. */
static const struct insn program[] = {
  /*  0 */ {OP_LI, 2, 0, 0, 0},
  /*  1 */ {OP_LI, 5, 0, 0, 1},
  /*  2 outer */ {OP_JZ, 1, 0, 0, 18},
  /*  3 */ {OP_MOV, 3, 0, 0, 0},
  /*  4 */ {OP_LI, 7, 0, 0, 0},
  /*  5 loop */ {OP_JEQ, 3, 5, 0, 14},
  /*  6 */ {OP_ADDI, 7, 7, 0, 1},
  /*  7 */ {OP_ANDI, 4, 3, 0, 1},
  /*  8 */ {OP_JNZ, 4, 0, 0, 11},
  /*  9 */ {OP_SHR1, 3, 3, 0, 0},
  /* 10 */ {OP_JMP, 0, 0, 0, 5},
  /* 11 odd */ {OP_MUL3, 3, 3, 0, 0},
  /* 12 */ {OP_ADDI, 3, 3, 0, 1},
  /* 13 */ {OP_JMP, 0, 0, 0, 5},
  /* 14 done */ {OP_ADD, 2, 2, 7, 0},
  /* 15 */ {OP_ADDI, 0, 0, 0, 1},
  /* 16 */ {OP_SUB, 1, 1, 5, 0},
  /* 17 */ {OP_JMP, 0, 0, 0, 2},
  /* 18 */ {OP_HALT, 0, 0, 0, 0},
};

static uint32_t executed;

static void run(const struct insn *code, uint32_t *r) {
  uint32_t pc = 0;
  for (;;) {
    const struct insn *i = &code[pc++];
    executed++;
    switch (i->op) {
      case OP_LI: r[i->a] = i->imm; break;
      case OP_MOV: r[i->a] = r[i->b]; break;
      case OP_ADD: r[i->a] = r[i->b] + r[i->c]; break;
      case OP_ADDI: r[i->a] = r[i->b] + i->imm; break;
      case OP_SUB: r[i->a] = r[i->b] - r[i->c]; break;
      case OP_ANDI: r[i->a] = r[i->b] & i->imm; break;
      case OP_SHR1: r[i->a] = r[i->b] >> 1; break;
      case OP_MUL3: r[i->a] = r[i->b] * 3; break;
      case OP_JZ: if (r[i->a] == 0) pc = i->imm; break;
      case OP_JNZ: if (r[i->a] != 0) pc = i->imm; break;
      case OP_JEQ: if (r[i->a] == r[i->b]) pc = i->imm; break;
      case OP_JMP: pc = i->imm; break;
      case OP_HALT: return;
      default: return;
    }
  }
}

uint32_t workload_run(void) {
  uint32_t h = CHECKSUM_SEED;
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    uint32_t r[8] = {0};
    /* Starting points below 50064: their paths stay below 2^32. */
    r[0] = 1 + (rep * 97) % 50000;
    r[1] = 64;
    run(program, r);
    h = mix(h, r[2]);
  }
  return mix(h, executed);
}
