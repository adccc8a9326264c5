// Test-only LD_PRELOAD library for the end-to-end tests: the pretend clock
// and trace of probe_clock.cpp, and every caption the real `tamrel` writes
// to a label, so that it runs unchanged while the test watches it.
#include <dlfcn.h>

#include <QLabel>
#include <QString>
#include <string>

#include "tests/e2e/probe_clock.h"

namespace {

using SetText = void (*)(QLabel*, const QString&);

}  // namespace

extern "C" {

// QLabel::setText(const QString&), by its mangled name: every caption the
// program writes passes here.
void _ZN6QLabel7setTextERK7QString(QLabel* label, const QString& text) {
  static const auto real =
      reinterpret_cast<SetText>(dlsym(RTLD_NEXT, "_ZN6QLabel7setTextERK7QString"));
  ProbeLog("caption " + label->objectName().toStdString() + " " + text.toStdString());
  real(label, text);
}

}  // extern "C"
