// frmMain on Windows: the borderless, topmost panel that paints its own
// labels and shapes from panel/layout.h, shows screen readers its lines
// (panel/reader_lines.h), and drives the program from its events (Load,
// Activate, Timer1, KeyDown).
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "panel/label_fit.h"
#include "panel/layout.h"
#include "panel/panel_events.h"
#include "panel/reader_lines.h"

namespace tamrel::panel {

class FrmMain {
 public:
  // Registers the window class and creates the (still hidden) window;
  // Load runs during creation. False when Windows refuses. The port's
  // parts must outlive the window.
  bool Create(HINSTANCE instance, const ProgramPort& port);
  void Show();
  // The lines call this after every caption write: the labels repaint, and
  // screen readers are told of a line that changed.
  void CaptionsChanged();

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
  layout::Box HeaderInside() const;
  RECT LabelBox(const layout::Control& label) const;
  std::u16string TextOf(const layout::Control& label) const;
  void CreateReaderLines(HINSTANCE instance);
  void PlaceReaderLines();
  void UpdateReaderLines();
  int Pixels(int twips) const;
  int Twips(int pixels) const;
  void Paint(HDC dc, const RECT& client);
  void PaintShape(HDC dc, const layout::Control& shape) const;
  void PaintLabel(HDC dc, const layout::Control& label) const;

  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  FontHandle defaultFont_{nullptr, &DeleteObject};
  FontHandle creditFont_{nullptr, &DeleteObject};
  layout::LineMetrics defaultLine_{};
  layout::LineMetrics creditLine_{};
  std::array<HWND, layout::kReaderLines.size()> readerLines_{};
  std::array<std::u16string, layout::kReaderLines.size()> readerTexts_;
  // Shape1's size in twips: the whole client area once the panel is placed.
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  std::optional<ProgramPort> port_;
  std::unique_ptr<PanelEvents> events_;
};

}  // namespace tamrel::panel
