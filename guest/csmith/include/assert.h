/* A failed assertion ends the run at the bad trap, after saying where. */
#ifndef QUIX_CSMITH_ASSERT_H
#define QUIX_CSMITH_ASSERT_H

void quix_csmith_assert_failed(const char *what, const char *file, int line) __attribute__((noreturn));

#ifdef NDEBUG
#define assert(e) ((void)0)
#else
#define assert(e) ((e) ? (void)0 : quix_csmith_assert_failed(#e, __FILE__, __LINE__))
#endif

#endif
