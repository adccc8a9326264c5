#include "host/linux/page_decode.h"
