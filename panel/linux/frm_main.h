// frmMain, the program's one window: the panel with its labels and shapes,
// and the events that drive the program (load, activation, timer, keys).
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string_view>

#include "panel/linux/panel_fonts.h"
#include "panel/panel_events.h"

class QLabel;
class QTimer;

namespace tamrel::panel {

class ShapeOutline;

// Shows as much of `caption` as the label can ever hold, on its one line
// (layout::ShownLine); CaptionLines keeps the whole caption for the
// comparison.
void ShowCaption(QLabel& label, std::u16string_view caption);

class FrmMain final : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls, their fonts taken from `families`; nothing runs
  // until Create.
  explicit FrmMain(const PanelFamilies& families = LookUpPanelFamilies());
  ~FrmMain() override;

  // Takes the port and runs Load; Timer1 starts counting here. The port's
  // parts must outlive the window.
  void Create(const ProgramPort& port);
  // Shows the panel and asks for it to become the active window.
  void Start();
  // The lines call this after every caption write, with the whole caption.
  void CaptionChanged(Label label, std::u16string_view caption);

 protected:
  bool event(QEvent* event) override;
  // A close request from the window system ends the program: the panel
  // never goes away while it runs on.
  void closeEvent(QCloseEvent* event) override;
  // The panel sees every key before any control does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls(const QStringList& creditFamilies);
  void Load();
  void PlacePanel();
  void Activate();
  void OnTimer();
  void KeyDown(int key);

  QTimer* timer1_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  ShapeOutline* shape1_ = nullptr;
  std::optional<ProgramPort> port_;
  std::unique_ptr<PanelEvents> events_;
};

}  // namespace tamrel::panel
