#include "panel/win/frm_main.h"

#include <cmath>
#include <string>

#include "panel/layout.h"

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

int PointsToPixels(int points, UINT dpi) { return MulDiv(points, static_cast<int>(dpi), 72); }

HFONT MakeFont(std::u16string_view face, int pixels, bool bold) {
  // The labels' Chinese wants a GB2312 face; on a system without 宋体 the
  // font mapper picks another one that has the characters.
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, Wide(face).c_str());
}

int TextWidth(HWND window, HFONT font, std::u16string_view text) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring wide = Wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

// The longest line the panel writes, with wide digits.
constexpr std::u16string_view kWidestLine = u"2000年12月30日 20时00分00秒";

}  // namespace

bool FrmMain::Create(HINSTANCE instance, HostServices& host) {
  host_ = &host;
  events_ = std::make_unique<PanelEvents>(host);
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
  if (window_) InvalidateRect(window_, nullptr, FALSE);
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
      host_->EndProgram();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) host_->EndProgram();
      return 0;
    case WM_SYSCHAR:
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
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
  UseDpi(WindowDpi(window_));
  PlacePanel();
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
  creditFont_.reset(
      MakeFont(layout::kCreditFace, PointsToPixels(layout::kCreditPoints, dpi), true));
  // 9 points of 宋体 fit a whole line into Label1's width; a substitute
  // face with wider digits is made smaller until the line fits, so nothing
  // is cut off.
  const int lineWidth = Pixels(LineLabelWidth());
  const int full = PointsToPixels(layout::kDefaultPoints, dpi);
  for (int pixels = full; pixels >= full * 2 / 3; --pixels) {
    defaultFont_.reset(MakeFont(layout::kCreditFace, pixels, false));
    if (TextWidth(window_, defaultFont_.get(), kWidestLine) <= lineWidth) break;
  }
  // No border, so the client area is the whole window.
  SetWindowPos(window_, nullptr, 0, 0, Pixels(layout::kPanelWidth), Pixels(layout::kPanelHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

int FrmMain::LineLabelWidth() {
  for (const layout::Control& control : layout::kControls)
    if (control.name == "Label1") return control.width;
  return layout::kPanelWidth;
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
  std::u16string text(label.text);
  if (label.name == "Label1") text = host_->Caption(Label::Label1);
  if (label.name == "Label2") text = host_->Caption(Label::Label2);
  const bool autoSize = label.width == 0 && label.height == 0;
  RECT box{Pixels(label.left), Pixels(label.top), Pixels(label.left + label.width),
           Pixels(label.top + label.height)};
  // Plain text: no & prefixes, whatever the page sends.
  UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_TOP;
  format |= label.align == layout::Align::Center ? DT_CENTER : DT_LEFT;
  if (autoSize) format |= DT_NOCLIP;
  HGDIOBJ oldFont = SelectObject(dc, label.creditFont ? creditFont_.get() : defaultFont_.get());
  SetTextColor(dc, ToColorRef(label.color));
  const std::wstring wide = Wide(layout::ShownPart(text));
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, format);
  SelectObject(dc, oldFont);
}

}  // namespace tamrel::panel
