/* Host side of a workload: the same source built for the host prints the
   result line that the guest builds must match. */
#include <stdio.h>
#include "../workloads/workload.h"
#include "report.h"

int main(void) {
  printf("%s" CHECKSUM_LABEL "%08x\n", workload_name, (unsigned)workload_run());
  return 0;
}
