// Filled in by the clock work.
#include "host/linux/local_clock.h"
