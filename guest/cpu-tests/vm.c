/* A switch-heavy interpreter: a stack machine whose dispatch gcc compiles
   to a jump table, running small programs, and a tokenizer state machine. */
#include "report.h"

/* PUSH, the jumps and CALL take the next cell as their operand, so addresses count cells, not
   instructions. Programs store these numbers directly. */
enum {
  OP_HALT, OP_PUSH, OP_POP, OP_DUP, OP_SWAP, OP_OVER, OP_ADD, OP_SUB, OP_MUL, OP_DIV,
  OP_MOD, OP_NEG, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR, OP_LT, OP_EQ, OP_JMP, OP_JZ,
  OP_JNZ, OP_LOAD, OP_STORE, OP_EMIT, OP_CALL, OP_RET, OP_ROT
};

/* Memory and the emit counters outlive a run. main clears the counters before the gcd program but
   not the memory. */
static int32_t vm_memory[16];
static uint32_t emitted, emit_count;

/* Fetches one cell at a time, with sp and rp pointing at the next free slots. A program must keep
   within 64 stack entries and 16 nested calls, and must not pop more than it pushed. */
__attribute__((noinline)) static int32_t run(const int32_t *code, uint32_t *steps) {
  int32_t stack[64], ret[16];
  int sp = 0, rp = 0, pc = 0;
  *steps = 0;
  for (;;) {
    /* After the fetch pc points at the operand, if the instruction has one, or else at the next
       instruction. */
    int32_t op = code[pc++], a, b;
    ++*steps;
    switch (op) {
    /* The result is the top of the stack, or 0 when the stack is empty. */
    case OP_HALT: return sp ? stack[sp - 1] : 0;
    case OP_PUSH: stack[sp++] = code[pc++]; break;
    case OP_POP: sp--; break;
    case OP_DUP: stack[sp] = stack[sp - 1]; sp++; break;
    case OP_SWAP: a = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = a; break;
    case OP_OVER: stack[sp] = stack[sp - 2]; sp++; break;
    /* Brings the third entry to the top: a b c becomes b c a. */
    case OP_ROT: a = stack[sp - 3]; stack[sp - 3] = stack[sp - 2]; stack[sp - 2] = stack[sp - 1]; stack[sp - 1] = a; break;
    /* The right operand is on top and is popped first; the result replaces the left one. The
       unsigned casts make overflow wrap. */
    case OP_ADD: b = stack[--sp]; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] + (uint32_t)b); break;
    case OP_SUB: b = stack[--sp]; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] - (uint32_t)b); break;
    case OP_MUL: b = stack[--sp]; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] * (uint32_t)b); break;
    /* A zero divisor gives 0 instead of a processor fault, here and in OP_MOD. */
    case OP_DIV: b = stack[--sp]; stack[sp - 1] = b ? stack[sp - 1] / b : 0; break;
    case OP_MOD: b = stack[--sp]; stack[sp - 1] = b ? stack[sp - 1] % b : 0; break;
    case OP_NEG: stack[sp - 1] = (int32_t)(0u - (uint32_t)stack[sp - 1]); break;
    case OP_AND: b = stack[--sp]; stack[sp - 1] &= b; break;
    case OP_OR: b = stack[--sp]; stack[sp - 1] |= b; break;
    case OP_XOR: b = stack[--sp]; stack[sp - 1] ^= b; break;
    /* The mask keeps the count within 0 to 31, as C leaves a shift by 32 or more undefined. */
    case OP_SHL: b = stack[--sp]; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] << (b & 31)); break;
    /* The cast makes this a logical shift, so zeros come in at the top even for negative values. */
    case OP_SHR: b = stack[--sp]; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] >> (b & 31)); break;
    case OP_LT: b = stack[--sp]; stack[sp - 1] = stack[sp - 1] < b; break;
    case OP_EQ: b = stack[--sp]; stack[sp - 1] = stack[sp - 1] == b; break;
    case OP_JMP: pc = code[pc]; break;
    /* The condition is popped either way. When the jump is not taken, pc must step over the target
       cell, or the target would be run as an opcode. */
    case OP_JZ: a = stack[--sp]; pc = a ? pc + 1 : code[pc]; break;
    case OP_JNZ: a = stack[--sp]; pc = a ? code[pc] : pc + 1; break;
    /* The mask maps any address, negative ones included, onto the 16 cells. */
    case OP_LOAD: stack[sp - 1] = vm_memory[stack[sp - 1] & 15]; break;
    /* The address is on top and the value below it, the order in which collatz pushes them. */
    case OP_STORE: a = stack[--sp]; b = stack[--sp]; vm_memory[a & 15] = b; break;
    /* Folds the values into one hash that depends on their order. */
    case OP_EMIT: emitted = emitted * 131 + (uint32_t)stack[--sp]; emit_count++; break;
    /* pc still points at the target cell, so the return address is the cell after it. */
    case OP_CALL: ret[rp++] = pc + 1; pc = code[pc]; break;
    case OP_RET: pc = ret[--rp]; break;
    default: return -1;
    }
  }
}

/* Programs, with the address of each instruction in the comments. */
static const int32_t sum_squares[] = {
  OP_PUSH, 0, OP_PUSH, 300,           /* 0: acc n */
  OP_DUP, OP_JZ, 18,                  /* 4 */
  OP_DUP, OP_DUP, OP_MUL,             /* 7: acc n n*n */
  OP_ROT, OP_ADD, OP_SWAP,            /* 10: acc' n */
  OP_PUSH, 1, OP_SUB, OP_JMP, 4,      /* 13 */
  OP_POP, OP_HALT,                    /* 18 */
};

/* Collatz steps for every start below 200, emitted one by one. */
static const int32_t collatz[] = {
  OP_PUSH, 1, OP_PUSH, 0, OP_STORE,           /* 0: mem0 = start = 1 */
  OP_PUSH, 0, OP_PUSH, 0, OP_LOAD,            /* 5: steps x */
  OP_DUP, OP_PUSH, 1, OP_EQ, OP_JNZ, 40,      /* 10 */
  OP_DUP, OP_PUSH, 1, OP_AND, OP_JZ, 30,      /* 16 */
  OP_PUSH, 3, OP_MUL, OP_PUSH, 1, OP_ADD,     /* 22: 3x+1 */
  OP_JMP, 33,                                 /* 28 */
  OP_PUSH, 1, OP_SHR,                         /* 30: x/2 */
  OP_SWAP, OP_PUSH, 1, OP_ADD, OP_SWAP,       /* 33: steps+1 x */
  OP_JMP, 10,                                 /* 38 */
  OP_POP, OP_EMIT,                            /* 40 */
  OP_PUSH, 0, OP_LOAD, OP_PUSH, 1, OP_ADD,    /* 42: start+1 */
  OP_DUP, OP_PUSH, 0, OP_STORE,               /* 48 */
  OP_PUSH, 200, OP_LT, OP_JNZ, 5,             /* 52 */
  OP_PUSH, 7, OP_HALT,                        /* 57 */
};

/* gcd as a subroutine, called twice. */
static const int32_t gcd_program[] = {
  OP_PUSH, 1071, OP_PUSH, 462, OP_CALL, 14, OP_EMIT,      /* 0 */
  OP_PUSH, 832040, OP_PUSH, 514229, OP_CALL, 14,          /* 7 */
  OP_HALT,                                                /* 13 */
  OP_DUP, OP_JZ, 23, OP_SWAP, OP_OVER, OP_MOD, OP_JMP, 14, /* 14: gcd(a, b) */
  OP_HALT,                                                /* 22 */
  OP_POP, OP_RET,                                         /* 23 */
};

enum { T_START, T_NUMBER, T_NAME, T_OPERATOR, T_STRING, T_ESCAPE, T_COMMENT };

/* A token is counted and its kind recorded when its first character is seen. kinds gains one
   base-5 digit per token, modulo 2^32: a name (2) and then an operator (4) give 2 * 5 + 4 = 14. */
__attribute__((noinline)) static uint32_t tokenize(const char *s, uint32_t *kinds) {
  int state = T_START;
  uint32_t tokens = 0;
  *kinds = 0;
  for (;; s++) {
    char c = *s;
    switch (state) {
    case T_START:
    start:
      if (!c) return tokens;
      if (c >= '0' && c <= '9') { state = T_NUMBER; tokens++; *kinds = *kinds * 5 + 1; }
      else if ((c >= 'a' && c <= 'z') || c == '_') { state = T_NAME; tokens++; *kinds = *kinds * 5 + 2; }
      else if (c == '"') { state = T_STRING; tokens++; *kinds = *kinds * 5 + 3; }
      else if (c == '#') state = T_COMMENT;
      else if (c != ' ' && c != '\n') { state = T_OPERATOR; tokens++; *kinds = *kinds * 5 + 4; }
      break;
    case T_NUMBER:
      /* The character that ends a token may begin the next one, so the jump handles it again
         without advancing s. In "42+" the plus sign both closes the number and opens an operator. */
      if (c < '0' || c > '9') { state = T_START; goto start; }
      break;
    case T_NAME:
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) { state = T_START; goto start; }
      break;
    case T_OPERATOR:
      /* Only these characters extend an operator, so ">=" and "&&" are one token each while "*("
         is two. */
      if (c == '=' || c == '>' || c == '&' || c == '|') break;
      state = T_START;
      goto start;
    case T_STRING:
      if (!c) return tokens;
      if (c == '\\') state = T_ESCAPE;
      else if (c == '"') state = T_START;
      break;
    case T_ESCAPE:
      if (!c) return tokens;
      /* The character after a backslash is skipped whatever it is, so an escaped quote does not
         close the string. */
      state = T_STRING;
      break;
    case T_COMMENT:
      if (!c) return tokens;
      /* Comments add no token and end at the newline. */
      if (c == '\n') state = T_START;
      break;
    }
  }
}

int main(void) {
  uint32_t steps;
  report("sum of squares", (uint32_t)run(sum_squares, &steps), 0x008a043au);
  /* Two pushes, 300 rounds of 11 instructions, then DUP, JZ, POP and HALT make 3306. */
  report("sum of squares steps", steps, 3306);
  report("collatz result", (uint32_t)run(collatz, &steps), 7);
  report("collatz steps", steps, 0x00021ac2u);
  report("collatz emitted", emitted, 0xdb404768u);
  /* One value is emitted for each start from 1 to 199. */
  report("collatz count", emit_count, 199);

  emitted = emit_count = 0;
  report("gcd program", (uint32_t)run(gcd_program, &steps), 1);
  /* Only the first gcd, of 1071 and 462, is emitted; the second stays on the stack and becomes the
     result of run. */
  report("gcd emitted", emitted, 21);
  report("gcd steps", steps, 202);

  /* 99 lies beyond the last opcode, so run reaches its default case and returns -1. */
  static const int32_t bad[] = {OP_PUSH, 1, 99};
  report("bad opcode", (uint32_t)run(bad, &steps), 0xffffffffu);

  uint32_t kinds;
  report("tokens", tokenize("x1 = 42 + foo_bar*(7>=y) # note\n s = \"a\\\"b\" && z||q", &kinds), 18);
  report("token kinds", kinds, 0x03ec5719u);
  return (int)quix_failures;
}
