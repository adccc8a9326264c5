#include "panel/linux/x11_platform.h"

#include <QByteArray>
#include <QtGlobal>

namespace tamrel::panel {

void PreferX11Platform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

}  // namespace tamrel::panel
