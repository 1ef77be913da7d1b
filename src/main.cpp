#include "monitor/monitor.h"

int main(int argc, char *argv[]) {
  ui_mainloop(init_monitor(argc, argv));
  return 0;
}
