/* A library with four of the five reference entries: difftest_exec is
   missing. */
void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n) {
  (void)dest;
  (void)src;
  (void)n;
}
void difftest_getregs(void *r) { (void)r; }
void difftest_setregs(const void *r) { (void)r; }
void difftest_init(void) {}
