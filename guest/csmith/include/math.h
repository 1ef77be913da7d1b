/* csmith's header defines floating-point helpers whatever the options; the
   programs are generated without floats, so these are never called and need
   no definition. */
#ifndef QUIX_CSMITH_MATH_H
#define QUIX_CSMITH_MATH_H

float fabsf(float x);
double fabs(double x);
float ldexpf(float x, int e);
double ldexp(double x, int e);

#endif
