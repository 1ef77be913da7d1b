// Placeholder until the console lands: batch mode only.
#include "monitor/monitor.h"

void ui_mainloop(int is_batch_mode) {
  if (is_batch_mode) cpu_exec(-1);
}
