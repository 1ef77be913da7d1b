#ifndef QUIX_MONITOR_WATCHPOINT_H
#define QUIX_MONITOR_WATCHPOINT_H

void init_wp_pool();

#endif
