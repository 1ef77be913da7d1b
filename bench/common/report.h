/* The result line every build of a workload prints, host and guest alike:
   the benchmark and the tests compare it with the host build's. */
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#define CHECKSUM_LABEL " checksum 0x"

#endif
