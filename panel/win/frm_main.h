// frmMain on Windows: the borderless, topmost panel that paints its own
// labels and shapes from panel/layout.h and drives the program from its
// events (Load, Activate, Timer1, KeyDown).
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "host/win/win_host.h"
#include "panel/layout.h"

namespace tamrel::panel {

class FrmMain {
 public:
  // Registers the window class and creates the (still hidden) window;
  // Load runs during creation. False when Windows refuses.
  bool Create(HINSTANCE instance);
  void Show();

  FrmMain() = default;
  FrmMain(const FrmMain&) = delete;
  FrmMain& operator=(const FrmMain&) = delete;

 private:
  using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&DeleteObject)>;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void Load();
  void PlacePanel();
  void Activate();
  void OnTimer();
  void OnKeyDown(WPARAM key);
  void OnPaint();
  void OnDpiChanged(UINT dpi);

  void UseDpi(UINT dpi);
  void MoveToCorner();
  void StretchFrame();
  static int LineLabelWidth();
  int Pixels(int twips) const;
  int Twips(int pixels) const;
  void Paint(HDC dc, const RECT& client);
  void PaintShape(HDC dc, const layout::Control& shape) const;
  void PaintLabel(HDC dc, const layout::Control& label) const;

  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  FontHandle defaultFont_{nullptr, &DeleteObject};
  FontHandle creditFont_{nullptr, &DeleteObject};
  // Shape1's size in twips: the whole client area once the panel is placed.
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool activated_ = false;
  // True while a pass runs; a tick or an activation that comes meanwhile
  // (from the pumping inside the pass) is dropped, never nested or made up.
  bool passRunning_ = false;
  std::unique_ptr<win_host::WinHost> host_;
};

}  // namespace tamrel::panel
