#include "panel/win/frm_main.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panel/label_fit.h"
#include "panel/layout.h"
#include "panel/reader_lines.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tamrel::panel {
namespace {

constexpr wchar_t kClassName[] = L"frmMain";
constexpr UINT_PTR kTimer1 = 1;
// Posted on activation, so the first pass runs from the message loop and
// not inside the activation that ShowWindow sends; PanelEvents runs it once.
constexpr UINT kActivatePass = WM_APP + 1;
constexpr int kTwipsPerInch = 1440;
constexpr WORD kIconId = 1;
// The reader lines' control ids.
constexpr UINT_PTR kFirstLineId = 100;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

COLORREF ToColorRef(layout::Rgb color) { return RGB(color.red, color.green, color.blue); }

// GetDpiForWindow exists from Windows 10 1607 on; earlier systems have one
// DPI for everything, which the screen's device context tells.
UINT WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow =
      reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

int PointsToPixels(double points, UINT dpi) {
  return static_cast<int>(std::lround(points * static_cast<double>(dpi) / 72));
}

HFONT MakeFont(std::u16string_view face, int pixels, bool bold) {
  // The labels' Chinese wants a GB2312 face; on a system without 宋体 the
  // font mapper picks another one that has the characters.
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, Wide(face).c_str());
}

// Measures with `font` selected into the window's device context.
template <typename Measure>
auto WithFont(HWND window, HFONT font, Measure measure) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  const auto result = measure(dc);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return result;
}

int TextWidth(HDC dc, std::u16string_view text) {
  const std::wstring wide = Wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  return size.cx;
}

int TextWidth(HWND window, HFONT font, std::u16string_view text) {
  return WithFont(window, font, [text](HDC dc) { return TextWidth(dc, text); });
}

// The lines Label1 and Label2 must show whole, with `font`'s widest digit.
std::vector<std::u16string> LinesToFit(HWND window, HFONT font) {
  return WithFont(window, font, [](HDC dc) {
    return layout::LinesToFit(layout::WidestDigit(
        [dc](char16_t digit) { return TextWidth(dc, std::u16string_view(&digit, 1)); }));
  });
}

int WidestReach(HWND window, HFONT font) {
  const std::vector<std::u16string> lines = LinesToFit(window, font);
  return WithFont(window, font, [&lines](HDC dc) {
    int widest = 0;
    for (const std::u16string& line : lines) widest = std::max(widest, TextWidth(dc, line));
    return widest;
  });
}

// The face's line, and the ink of `text`'s glyphs from their outlines'
// black boxes.
layout::LineMetrics MeasureLine(HWND window, HFONT font, std::u16string_view text) {
  return WithFont(window, font, [text](HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    layout::LineMetrics line{static_cast<double>(metrics.tmHeight),
                             static_cast<double>(metrics.tmAscent), 0, 0};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (const char16_t c : text) {
      GLYPHMETRICS glyph{};
      if (c == u' ' || (c >= 0xD800 && c <= 0xDFFF)) continue;
      if (GetGlyphOutlineW(dc, c, GGO_METRICS, &glyph, 0, nullptr, &identity) == GDI_ERROR)
        continue;
      const double top = -static_cast<double>(glyph.gmptGlyphOrigin.y);
      line.inkTop = std::min(line.inkTop, top);
      line.inkBottom = std::max(line.inkBottom, top + glyph.gmBlackBoxY);
    }
    return line;
  });
}

RECT ToRect(const layout::Box& box) {
  return {box.left, box.top, box.left + box.width, box.top + box.height};
}

}  // namespace

bool FrmMain::Create(HINSTANCE instance, const ProgramPort& port) {
  port_.emplace(port);
  events_ = std::make_unique<PanelEvents>(port);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return false;
  // Popup: no border, title bar or control box. Tool window: no taskbar
  // button. The size is set in Load, once the window's DPI is known.
  const std::wstring title = Wide(layout::kTitle);
  return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, title.c_str(), WS_POPUP, 0,
                         0, 0, 0, nullptr, nullptr, instance, this) != nullptr;
}

void FrmMain::Show() {
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
}

void FrmMain::CaptionsChanged() {
  if (!window_) return;
  InvalidateRect(window_, nullptr, FALSE);
  UpdateReaderLines();
}

LRESULT CALLBACK FrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<FrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->Handle(message, wParam, lParam)
              : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT FrmMain::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Load();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(window_, kActivatePass, 0, 0);
      // The default handling gives the window the keyboard focus.
      return DefWindowProcW(window_, message, wParam, lParam);
    case kActivatePass:
      Activate();
      return 0;
    case WM_TIMER:
      if (wParam == kTimer1) OnTimer();
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // KeyPreview: the window sees every key. Nothing but Esc does
      // anything, F10 included; Alt+F4 is the system's close request,
      // which Windows makes into WM_CLOSE.
      OnKeyDown(wParam);
      if (message == WM_SYSKEYDOWN && wParam == VK_F4)
        return DefWindowProcW(window_, message, wParam, lParam);
      return 0;
    // A close request (Alt+F4, the task manager) and the end of the session
    // end the program at once: the window never goes while a pass runs on.
    case WM_CLOSE:
      port_->end.EndProgram();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) port_->end.EndProgram();
      return 0;
    case WM_SYSCHAR:
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_CTLCOLORSTATIC:
      // The reader lines draw nothing of their own, background included.
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_DRAWITEM:
      return TRUE;  // the panel has painted the reader lines' pixels
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void FrmMain::Load() {
  SetTimer(window_, kTimer1, layout::kTickMilliseconds, nullptr);
  CreateReaderLines(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)));
  UseDpi(WindowDpi(window_));
  PlacePanel();
  UpdateReaderLines();
}

void FrmMain::PlacePanel() {
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  events_->Load();
  MoveToCorner();
  StretchFrame();
}

void FrmMain::Activate() { events_->Activate(); }

void FrmMain::OnTimer() { events_->Timer(); }

void FrmMain::OnKeyDown(WPARAM key) {
  if (key == VK_ESCAPE) events_->KeyDown(PanelEvents::kEscape);
}

void FrmMain::OnDpiChanged(UINT dpi) {
  UseDpi(dpi);
  MoveToCorner();
  StretchFrame();
  InvalidateRect(window_, nullptr, FALSE);
}

void FrmMain::UseDpi(UINT dpi) {
  dpi_ = dpi;
  // 9 points of 宋体 fit a whole line into Label1's width and the credit
  // into the header box; a substitute face that is wider, or taller, is
  // made smaller until it fits, down to the legible floor.
  const int lineWidth = Pixels(layout::ControlNamed("Label1").width);
  const auto lineFont = [dpi](double points) {
    return MakeFont(layout::kCreditFace, PointsToPixels(points, dpi), false);
  };
  const auto linePoints = layout::LargestLegible(layout::kDefaultPoints, [&](double points) {
    const FontHandle font(lineFont(points), &DeleteObject);
    return layout::ShowsWhole(WidestReach(window_, font.get()), lineWidth);
  });
  defaultFont_.reset(lineFont(linePoints.value_or(layout::kFloorPoints)));
  std::u16string lines;
  for (const std::u16string& line : LinesToFit(window_, defaultFont_.get())) lines += line;
  defaultLine_ = MeasureLine(window_, defaultFont_.get(), lines);

  const std::u16string_view credit = layout::ControlNamed("Label5").text;
  const auto creditFont = [dpi](double points) {
    return MakeFont(layout::kCreditFace, PointsToPixels(points, dpi), true);
  };
  const int room = HeaderInside().height;
  const auto creditPoints = layout::LargestLegible(layout::kCreditPoints, [&](double points) {
    const FontHandle font(creditFont(points), &DeleteObject);
    return layout::HeightHolding(MeasureLine(window_, font.get(), credit), 1, room).has_value();
  });
  creditFont_.reset(creditFont(creditPoints.value_or(layout::kFloorPoints)));
  creditLine_ = MeasureLine(window_, creditFont_.get(), credit);
  // No border, so the client area is the whole window.
  SetWindowPos(window_, nullptr, 0, 0, Pixels(layout::kPanelWidth), Pixels(layout::kPanelHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceReaderLines();
}

// Bottom-right of the whole primary screen (not its work area), reckoned
// in twips.
void FrmMain::MoveToCorner() {
  RECT bounds{};
  GetWindowRect(window_, &bounds);
  const layout::Point origin = layout::PanelOrigin(
      Twips(GetSystemMetrics(SM_CXSCREEN)), Twips(GetSystemMetrics(SM_CYSCREEN)),
      Twips(bounds.right - bounds.left), Twips(bounds.bottom - bounds.top));
  SetWindowPos(window_, nullptr, Pixels(origin.x), Pixels(origin.y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shape1 runs along the edges of the whole client area.
void FrmMain::StretchFrame() {
  RECT client{};
  GetClientRect(window_, &client);
  frameWidth_ = Twips(client.right);
  frameHeight_ = Twips(client.bottom);
}

// Inside the header box's border: where the credit line may grow.
layout::Box FrmMain::HeaderInside() const {
  const layout::Control& header = layout::ControlNamed("Shape2");
  return {Pixels(header.left) + 1, Pixels(header.top) + 1, Pixels(header.width) - 2,
          Pixels(header.height) - 2};
}

// Where a label's text is drawn: a box of the layout grown to hold its
// font's line (label_fit.h), or the text's own extent for a label sized to
// it.
RECT FrmMain::LabelBox(const layout::Control& label) const {
  const layout::LineMetrics& line = label.creditFont ? creditLine_ : defaultLine_;
  const int left = Pixels(label.left), top = Pixels(label.top);
  if (label.width == 0 && label.height == 0) {
    HFONT font = label.creditFont ? creditFont_.get() : defaultFont_.get();
    return {left, top, left + TextWidth(window_, font, TextOf(label)),
            top + static_cast<int>(std::ceil(line.height))};
  }
  const layout::Box within = label.creditFont ? HeaderInside()
                                              : layout::Box{0, 0, Pixels(layout::kPanelWidth),
                                                            Pixels(layout::kPanelHeight)};
  const layout::Box box{left, top, Pixels(label.left + label.width) - left,
                        Pixels(label.top + label.height) - top};
  const int height = layout::HeightHolding(line, box.height, within.height).value_or(within.height);
  return ToRect(layout::GrownBox(box, height, within));
}

std::u16string FrmMain::TextOf(const layout::Control& label) const {
  if (label.name == "Label1") return port_->lines.Caption(Label::Label1);
  if (label.name == "Label2") return port_->lines.Caption(Label::Label2);
  return std::u16string(label.text);
}

int FrmMain::Pixels(int twips) const {
  return MulDiv(twips, static_cast<int>(dpi_), kTwipsPerInch);
}

int FrmMain::Twips(int pixels) const {
  return MulDiv(pixels, kTwipsPerInch, static_cast<int>(dpi_));
}

void FrmMain::OnPaint() {
  PAINTSTRUCT paint;
  HDC screen = BeginPaint(window_, &paint);
  RECT client{};
  GetClientRect(window_, &client);
  // Drawn off screen first, so a caption change does not flicker.
  HDC buffer = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(buffer, bitmap);
  Paint(buffer, client);
  BitBlt(screen, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
  SelectObject(buffer, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(buffer);
  EndPaint(window_, &paint);
}

void FrmMain::Paint(HDC dc, const RECT& client) {
  HBRUSH background = CreateSolidBrush(ToColorRef(layout::kBackground));
  FillRect(dc, &client, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  for (const layout::Control& control : layout::kControls) {
    if (control.kind == layout::Kind::Shape)
      PaintShape(dc, control);
    else
      PaintLabel(dc, control);
  }
}

void FrmMain::PaintShape(HDC dc, const layout::Control& shape) const {
  const bool frame = shape.name == "Shape1";
  const int width = frame ? frameWidth_ : shape.width;
  const int height = frame ? frameHeight_ : shape.height;
  const RECT box{Pixels(shape.left), Pixels(shape.top), Pixels(shape.left + width),
                 Pixels(shape.top + height)};
  // A solid one-pixel border inside the shape's box; the inside stays as is.
  HBRUSH border = CreateSolidBrush(ToColorRef(shape.color));
  FrameRect(dc, &box, border);
  DeleteObject(border);
}

void FrmMain::PaintLabel(HDC dc, const layout::Control& label) const {
  const layout::LineMetrics& line = label.creditFont ? creditLine_ : defaultLine_;
  const RECT box = LabelBox(label);
  const int lineTop =
      box.top + static_cast<int>(std::floor(layout::LineTop(line, box.bottom - box.top)));
  RECT at{box.left, lineTop, box.right, box.bottom};
  // Nothing outside the box, whatever the page sends; plain text, no &
  // prefixes.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
  UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_TOP | DT_NOCLIP;
  format |= label.align == layout::Align::Center ? DT_CENTER : DT_LEFT;
  SelectObject(dc, label.creditFont ? creditFont_.get() : defaultFont_.get());
  SetTextColor(dc, ToColorRef(label.color));
  const std::wstring wide = Wide(layout::ShownLine(TextOf(label)));
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &at, format);
  RestoreDC(dc, saved);
}

// Each line is a static control for screen readers, named with the caption
// and the value together. The panel paints every pixel itself as before,
// so the controls are owner-drawn and draw nothing; the mouse passes
// through them and they never take the focus.
void FrmMain::CreateReaderLines(HINSTANCE instance) {
  for (std::size_t i = 0; i < readerLines_.size(); ++i) {
    readerLines_[i] =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0, 0, 0,
                        window_, reinterpret_cast<HMENU>(kFirstLineId + i), instance, nullptr);
  }
}

// Over the caption and its value, so a reader's review finds the line where
// it is drawn.
void FrmMain::PlaceReaderLines() {
  for (std::size_t i = 0; i < readerLines_.size(); ++i) {
    const layout::ReaderLine& line = layout::kReaderLines[i];
    RECT area = LabelBox(layout::ControlNamed(line.value));
    if (!line.caption.empty()) {
      const RECT caption = LabelBox(layout::ControlNamed(line.caption));
      UnionRect(&area, &area, &caption);
    }
    SetWindowPos(readerLines_[i], nullptr, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A line whose text changed is renamed, and readers are told.
void FrmMain::UpdateReaderLines() {
  for (std::size_t i = 0; i < readerLines_.size(); ++i) {
    const layout::ReaderLine& line = layout::kReaderLines[i];
    std::u16string text = layout::ReaderText(line, TextOf(layout::ControlNamed(line.value)));
    if (!readerLines_[i] || text == readerTexts_[i]) continue;
    readerTexts_[i] = std::move(text);
    SetWindowTextW(readerLines_[i], Wide(readerTexts_[i]).c_str());
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, readerLines_[i], OBJID_CLIENT, CHILDID_SELF);
  }
}

}  // namespace tamrel::panel
