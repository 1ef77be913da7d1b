/* Deep and branching recursion: Fibonacci, Ackermann, Hanoi, permutations,
   the eight queens and a recursive-descent evaluator. */
#include "report.h"

/* Nothing is remembered between calls, so the call count grows as fast as the result: fib(25)
   returns 75025 after 242785 calls. */
__attribute__((noinline)) static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* The inner call's result becomes the outer call's n, so n can grow while m falls. For m = 3 the
   result is 2^(n + 3) - 3, which gives 253 for n = 5. */
__attribute__((noinline)) static uint32_t ackermann(uint32_t m, uint32_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

static uint32_t hanoi_moves, hanoi_check;

/* Moves n - 1 discs out of the way, records one move, then brings them back on top, which makes
   2^n - 1 moves. The check value depends on the order of the moves; neither counter is reset here. */
__attribute__((noinline)) static void hanoi(int n, int from, int to, int via) {
  if (n == 0) return;
  hanoi(n - 1, from, via, to);
  hanoi_moves++;
  hanoi_check = hanoi_check * 31 + (uint32_t)(from * 3 + to);
  hanoi(n - 1, via, to, from);
}

static uint32_t perm_count, perm_hash;

/* Puts each remaining letter in position k in turn and recurses on the rest. Seven letters reach
   the k == n case 7! = 5040 times. */
__attribute__((noinline)) static void permute(char *a, int k, int n) {
  if (k == n) {
    perm_count++;
    for (int i = 0; i < n; i++) perm_hash = perm_hash * 7 + (uint32_t)a[i];
    return;
  }
  for (int i = k; i < n; i++) {
    char t = a[k]; a[k] = a[i]; a[i] = t;
    permute(a, k + 1, n);
    /* Undoing the swap gives the next pass the same starting order; without it letters could be
       repeated or missed. */
    t = a[k]; a[k] = a[i]; a[i] = t;
  }
}

static int queen_col[12];

/* Counts the ways to fill rows from row to n - 1, given the columns already stored for the rows
   above. n may be at most 12, the size of queen_col. */
__attribute__((noinline)) static uint32_t queens(int row, int n) {
  if (row == n) return 1;
  uint32_t total = 0;
  for (int c = 0; c < n; c++) {
    int ok = 1;
    for (int r = 0; r < row; r++) {
      int d = queen_col[r] - c;
      /* Equal columns or equal row and column distances mean an attack: a queen at row 1, column 3
         rules out row 3, column 5, as d and r - row are both -2. */
      if (d == 0 || d == row - r || d == r - row) { ok = 0; break; }
    }
    if (!ok) continue;
    /* No undo is needed, because only entries below row are read and the next try overwrites this
       one. */
    queen_col[row] = c;
    total += queens(row + 1, n);
  }
  return total;
}

/* expr := term (('+'|'-') term)*; term := factor (('*'|'/'|'%') factor)*;
   factor := number | '-' factor | '(' expr ')' */
static const char *cursor;
static int32_t parse_expr(void);

/* The parse functions share cursor, and each leaves it on the first character it did not use. The
   second increment after a bracketed expression steps over the closing bracket. */
static int32_t parse_factor(void) {
  if (*cursor == '-') { cursor++; return -parse_factor(); }
  if (*cursor == '(') {
    cursor++;
    int32_t v = parse_expr();
    cursor++;
    return v;
  }
  int32_t v = 0;
  while (*cursor >= '0' && *cursor <= '9') v = v * 10 + (*cursor++ - '0');
  return v;
}

static int32_t parse_term(void) {
  int32_t v = parse_factor();
  for (;;) {
    char op = *cursor;
    if (op != '*' && op != '/' && op != '%') return v;
    cursor++;
    int32_t r = parse_factor();
    /* Folding into v at once makes the operators group from the left: (7-100)/4%5 is -93 / 4 =
       -23, then -23 % 5 = -3. */
    v = op == '*' ? v * r : op == '/' ? v / r : v % r;
  }
}

static int32_t parse_expr(void) {
  int32_t v = parse_term();
  for (;;) {
    char op = *cursor;
    if (op != '+' && op != '-') return v;
    cursor++;
    int32_t r = parse_term();
    v = op == '+' ? v + r : v - r;
  }
}

static int32_t evaluate(const char *text) {
  cursor = text;
  return parse_expr();
}

__attribute__((noinline)) static uint32_t depth(uint32_t n) { return n ? 1 + depth(n - 1) : 0; }

int main(void) {
  report("fib 25", fib(25), 0x00012511u);
  report("ackermann 2 3", ackermann(2, 3), 9);
  report("ackermann 3 5", ackermann(3, 5), 253);
  hanoi(14, 0, 2, 1);
  report("hanoi moves", hanoi_moves, 0x00003fffu);
  report("hanoi check", hanoi_check, 0xa0f2b81cu);
  char letters[] = "abcdefg";
  permute(letters, 0, 7);
  report("permutations", perm_count, 5040);
  report("permutation hash", perm_hash, 0xe1542f60u);
  report("queens 8", queens(0, 8), 92);
  report("queens 6", queens(0, 6), 4);
  report("expression", (uint32_t)evaluate("(12+34)*5-(7-100)/4%5+-(3*-(2+1))"), 242);
  /* The value is 26 * -8 / 3, which truncates to -69. */
  report("expression nested", (uint32_t)evaluate("((((1+2)*(3+4))-(5*(6-7)))*-8)/3"), 0xffffffbbu);
  report("depth", depth(20000), 0x00004e20u);
  return (int)quix_failures;
}
