// The panel's layout in twips, shared by every platform's window so that
// they draw the same thing. Standard C++ only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tamrel::layout {

// 15 twips make one pixel at 96 dots per inch; every front end converts
// with this one figure and lets the platform scale for the screen's DPI.
inline constexpr int kTwipsPerPixel = 15;

inline constexpr int kPanelWidth = 3735;  // client area = whole window
inline constexpr int kPanelHeight = 1215;
inline constexpr int kRightInset = 30;    // from the screen's right edge
inline constexpr int kBottomInset = 510;  // from the screen's bottom edge
inline constexpr int kTickMilliseconds = 1000;

struct Rgb {
  std::uint8_t red, green, blue;
};

inline constexpr Rgb kBackground{255, 255, 192};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

inline constexpr std::u16string_view kTitle = u"Tamrel";
inline constexpr std::u16string_view kStartNetworkLine = u"正在与网络服务器校准时间...";
inline constexpr std::u16string_view kStartComputerLine = u"";

enum class Kind { Shape, Label };
enum class Align { Left, Center };

struct Control {
  std::string_view name;
  Kind kind;
  int left, top;
  int width, height;  // 0 × 0: sized to its text
  Rgb color;          // border colour of a shape, text colour of a label
  Align align = Align::Left;
  std::u16string_view text = u"";  // a label's text at load
  bool creditFont = false;         // 宋体 9 pt bold, GB2312; else the default
};

// The credit font; front ends fall back to an installed CJK face.
inline constexpr std::u16string_view kCreditFace = u"宋体";
inline constexpr int kCreditPoints = 9;
inline constexpr int kDefaultPoints = 9;

// In the order in which the window holds them (later ones paint on top).
inline constexpr std::array<Control, 7> kControls = {{
    {"Shape2", Kind::Shape, 0, 0, 3735, 375, kRed},
    {"Label5", Kind::Label, 30, 120, 3675, 180, kRed, Align::Center,
     u"Tamrel 网络校时 · 按 Esc 退出", true},
    {"Label4", Kind::Label, 240, 840, 0, 0, kBlue, Align::Left, u"电脑时间："},
    {"Label3", Kind::Label, 240, 600, 0, 0, kBlue, Align::Left, u"网络时间："},
    {"Label2", Kind::Label, 1200, 840, 2535, 255, kBlue},
    {"Label1", Kind::Label, 1200, 600, 2535, 255, kBlue},
    // Stretched over the whole client area when the panel is placed.
    {"Shape1", Kind::Shape, 0, 0, 255, 855, kRed},
}};

// The entry of kControls with this name; only the tables' own names are
// asked for, which static_asserts can check.
constexpr const Control& ControlNamed(std::string_view name) {
  for (const Control& control : kControls) {
    if (control.name == name) return control;
  }
  throw std::invalid_argument("no such control");
}

// How much of a caption a label is given to lay out: far more than its
// width holds, far less than a page could send. Never ends on the first
// half of a surrogate pair.
inline constexpr std::size_t kShownCaptionUnits = 256;
constexpr std::u16string_view ShownPart(std::u16string_view caption) {
  std::u16string_view shown = caption.substr(0, kShownCaptionUnits);
  if (shown.size() < caption.size() && !shown.empty() && shown.back() >= 0xD800 &&
      shown.back() <= 0xDBFF) {
    shown.remove_suffix(1);
  }
  return shown;
}

struct Point {
  int x, y;
};

// The window's top-left for a screen of the given size, all in twips.
constexpr Point PanelOrigin(int screenWidth, int screenHeight, int windowWidth = kPanelWidth,
                            int windowHeight = kPanelHeight) {
  return {screenWidth - windowWidth - kRightInset, screenHeight - windowHeight - kBottomInset};
}

}  // namespace tamrel::layout
