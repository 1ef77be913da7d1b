#include "monitor/gdb.h"
#include "monitor/monitor.h"

int main(int argc, char *argv[]) {
  int is_batch_mode = init_monitor(argc, argv);
  // Under gdb the console does not start.
  if (gdb_port >= 0) gdb_serve();
  ui_mainloop(is_batch_mode);
  quix_exit(0);
}
