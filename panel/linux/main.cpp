// The program's start: the platform, the application, and frmMain.
#include <QApplication>

#include "panel/linux/frm_main.h"
#include "panel/linux/x11_platform.h"

int main(int argc, char* argv[]) {
  tamrel::panel::PreferX11Platform();
  QApplication app(argc, argv);
  tamrel::panel::FrmMain frmMain;
  frmMain.Start();
  return QApplication::exec();
}
