#include "host/linux/page_fetch.h"
