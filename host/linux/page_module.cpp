/*
 * Makes the panel's page source behind one unmangled symbol.
 */
#include "host/linux/page_module.h"

#include "host/linux/proxy_source.h"
#include "host/linux/qt_page_source.h"

// Stays exported even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) tamrel::PageSource* TamrelNewPageSource() {
  return new tamrel::linux_host::QtPageSource(tamrel::linux_host::SystemProxies());
}
