// tamrel-clock: the helper that the panel starts to set the clock. It takes
// no arguments and reads nothing of its environment; descriptor 3 is its
// channel to the panel.
#include "host/linux/clock_helper/priv_clock_helper.h"
#include "host/linux/clock_helper/standard_descriptors.h"

int main() {
  tamrel::linux_host::OpenClosedStandardDescriptors();
  tamrel::linux_host::RunClockHelper();
}
