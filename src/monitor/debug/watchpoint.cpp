#include "monitor/watchpoint.h"

void init_wp_pool() {}
