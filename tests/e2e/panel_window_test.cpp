// frmMain as built, on Qt's offscreen platform at 96 dpi: the controls of the
// layout table where it puts them, the start texts and placement, fonts that
// hold the longest lines, and what keys do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/linux/qt_host.h"
#include "panel/caption_lines.h"
#include "panel/layout.h"
#include "panel/linux/frm_main.h"
#include "panel/linux/panel_fonts.h"
#include "panel/linux/x11_platform.h"
#include "support/fake_host.h"
#include "support/scoped_env.h"

namespace tamrel::panel {
namespace {

constexpr int Px(int twips) { return twips / layout::kTwipsPerPixel; }

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

class PanelWindowTest : public ::testing::Test {
 protected:
  PanelWindowTest() {
    host.body = std::nullopt;  // no page: the pass at activation changes nothing
    host.refuseDate = host.refuseTime = true;
    frmMain->Create({host, host, lines, end});
  }

  template <typename T = QWidget>
  T* Control(std::string_view name) {
    auto* found = frmMain->findChild<T*>(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    EXPECT_NE(found, nullptr) << std::string(name);
    return found;
  }

  // The page and the clock are a fake's, so nothing here reaches either;
  // the end is the program's own.
  testing::FakeHost host;
  linux_host::ExitAtOnce end;
  CaptionLines lines{
      [this](Label label, std::u16string_view caption) { frmMain->CaptionChanged(label, caption); },
      linux_host::PumpQtEvents};
  std::unique_ptr<FrmMain> frmMain = std::make_unique<FrmMain>();
};

TEST_F(PanelWindowTest, WindowIsABorderlessTopmostToolPanel) {
  EXPECT_EQ(frmMain->objectName(), "frmMain");
  EXPECT_EQ(frmMain->windowTitle(), "Tamrel");
  EXPECT_EQ(frmMain->size(), QSize(249, 81));
  EXPECT_EQ(frmMain->minimumSize(), frmMain->maximumSize());
  const Qt::WindowFlags flags = frmMain->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);  // no taskbar entry
  EXPECT_TRUE(frmMain->autoFillBackground());
  EXPECT_EQ(frmMain->palette().color(QPalette::Window), QColor(255, 255, 192));
  EXPECT_FALSE(frmMain->windowIcon().isNull());
}

TEST_F(PanelWindowTest, ControlsStandWhereTheLayoutPutsThem) {
  const QObjectList& children = frmMain->children();
  int previousIndex = -1;
  for (const layout::Control& control : layout::kControls) {
    SCOPED_TRACE(std::string(control.name));
    QWidget* widget = Control(control.name);
    ASSERT_NE(widget, nullptr);
    // Later controls paint over earlier ones, as the table orders them.
    const auto index = static_cast<int>(children.indexOf(widget));
    EXPECT_GT(index, previousIndex);
    previousIndex = index;
    EXPECT_EQ(widget->x(), Px(control.left));
    if (control.kind == layout::Kind::Shape || control.width == 0) {
      EXPECT_EQ(widget->y(), Px(control.top));
    }
    if (control.name == "Shape1") {
      EXPECT_EQ(widget->size(), frmMain->size());  // stretched by PlacePanel
    } else if (control.kind == layout::Kind::Shape) {
      EXPECT_EQ(widget->size(), QSize(Px(control.width), Px(control.height)));
    } else if (control.width != 0) {
      // A label may grow about its middle to hold its font's line.
      EXPECT_EQ(widget->width(), Px(control.width));
      EXPECT_GE(widget->height(), Px(control.height));
      EXPECT_NEAR(widget->y() + widget->height() / 2.0, Px(control.top + control.height / 2), 1.0);
    }
  }
  EXPECT_NE(frmMain->findChild<QObject*>("Timer1"), nullptr);
}

TEST_F(PanelWindowTest, CreditLineStaysInsideTheHeaderBox) {
  const QWidget* header = Control("Shape2");
  const QWidget* credit = Control("Label5");
  ASSERT_TRUE(header && credit);
  EXPECT_GT(credit->geometry().top(), header->geometry().top());
  EXPECT_LT(credit->geometry().bottom(), header->geometry().bottom());
}

TEST_F(PanelWindowTest, LabelsArePlainTransparentAndColoured) {
  for (const layout::Control& control : layout::kControls) {
    if (control.kind != layout::Kind::Label) continue;
    SCOPED_TRACE(std::string(control.name));
    auto* label = Control<QLabel>(control.name);
    ASSERT_NE(label, nullptr);
    // The network line comes from an outside page: markup must stay text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              QColor(control.color.red, control.color.green, control.color.blue));
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    EXPECT_EQ(horizontal,
              control.align == layout::Align::Center ? Qt::AlignHCenter : Qt::AlignLeft);
    if (!control.text.empty()) {
      EXPECT_EQ(label->text(), ToQString(control.text));
    }
  }
}

TEST_F(PanelWindowTest, StartTextsAndBottomRightPlacement) {
  EXPECT_EQ(Control<QLabel>("Label1")->text(), ToQString(layout::kStartNetworkLine));
  EXPECT_EQ(Control<QLabel>("Label2")->text(), "");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(frmMain->pos(), QPoint(screen.right() + 1 - 249 - 2, screen.bottom() + 1 - 81 - 34));
}

// The ink of `text` in the label's font, where the label's alignment puts
// the line, must lie inside the label: nothing cut off.
void ExpectTextFits(const QLabel& label, const QString& text) {
  SCOPED_TRACE(label.objectName().toStdString() + ": " + text.toStdString());
  const QFontMetrics metrics(label.font());
  for (const QChar c : text) {
    if (c.isSpace()) continue;
    EXPECT_TRUE(metrics.inFont(c))
        << "no glyph for U+" << std::hex << static_cast<unsigned>(c.unicode());
  }
  EXPECT_LE(metrics.horizontalAdvance(text), label.width());
  const int lineTop = (label.height() - metrics.height()) / 2;
  const QRect ink = metrics.tightBoundingRect(text).translated(0, lineTop + metrics.ascent());
  EXPECT_GE(ink.top(), 0);
  EXPECT_LT(ink.bottom(), label.height());
}

TEST_F(PanelWindowTest, FontsHoldTheLongestLines) {
  auto* label1 = Control<QLabel>("Label1");
  auto* label2 = Control<QLabel>("Label2");
  ASSERT_TRUE(label1 && label2);
  const QFontMetrics metrics(label1->font());
  QChar widest = u'0';
  for (char16_t d = u'0'; d <= u'9'; ++d)
    if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) widest = QChar(d);
  QString longest = QStringLiteral("2026年12月22日 00时15分57秒");
  for (QChar& c : longest)
    if (c.isDigit()) c = widest;
  for (const QLabel* label : {label1, label2}) {
    ExpectTextFits(*label, QStringLiteral("2026年12月22日 00时15分57秒"));
    ExpectTextFits(*label,
                   QStringLiteral("2026年01月05日 23时59分59秒"));  // as some pages write it
    ExpectTextFits(*label, longest);
  }
  ExpectTextFits(*label1, ToQString(layout::kStartNetworkLine));
  for (const char* name : {"Label3", "Label4", "Label5"}) {
    auto* label = Control<QLabel>(name);
    ASSERT_NE(label, nullptr);
    ExpectTextFits(*label, label->text());
  }
  EXPECT_TRUE(Control<QLabel>("Label5")->font().bold());
  EXPECT_EQ(Control<QLabel>("Label5")->font().pointSize(), 9);
  // Stepped down from 9 points where the face is wide, never below the floor.
  EXPECT_LE(label1->font().pointSizeF(), 9);
  EXPECT_GE(label1->font().pointSizeF(), kFloorPoints);
}

void SendKey(QWidget& window, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(&window, &release);
}

constexpr Qt::KeyboardModifiers kShiftStates[] = {
    Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier};

// Escape ends the process at once, so each press runs in a child process.
TEST_F(PanelWindowTest, EscEndsTheProgramWhateverTheShiftState) {
  for (const Qt::KeyboardModifiers modifiers : kShiftStates) {
    SCOPED_TRACE(modifiers.toInt());
    EXPECT_EXIT(
        {
          SendKey(*frmMain, Qt::Key_Escape, modifiers);
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(PanelWindowTest, OtherKeysDoNothing) {
  // Sent to a label as well as the window: the window sees keys first.
  EXPECT_EXIT(
      {
        for (const int key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_F4, Qt::Key_Q,
                              Qt::Key_Backspace, Qt::Key_Delete}) {
          for (const Qt::KeyboardModifiers modifiers : kShiftStates) {
            SendKey(*frmMain, key, modifiers);
            SendKey(*Control<QLabel>("Label1"), key, modifiers);
          }
        }
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(PanelWindowTest, EscSentToALabelStillEnds) {
  EXPECT_EXIT(
      {
        SendKey(*Control<QLabel>("Label2"), Qt::Key_Escape, Qt::NoModifier);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Whatever platform the session names, the panel takes xcb: a native
// Wayland window could neither place itself nor stay on top.
TEST(DisplayExitTest, ChoosesX11WhateverThePlatformAsked) {
  for (const char* asked :
       {static_cast<const char*>(nullptr), "wayland", "wayland;xcb", "offscreen", "xcb"}) {
    SCOPED_TRACE(asked != nullptr ? asked : "-");
    const testing::ScopedEnv platform("QT_QPA_PLATFORM", asked), display("DISPLAY", ":0");
    { const DisplayExit exit; }
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
  }
}

TEST(DisplayExitTest, TheLineSaysWhichDisplayAsWhomAndWhatToDo) {
  struct Row {
    const char* display;
    bool onWayland;
    const char* runningAs;
    const char* line;
  };
  const Row rows[] = {
      {"", true, "",
       "cannot open the display (DISPLAY is not set): it needs an X display; start Xwayland "
       "and set DISPLAY to it"},
      {":7", true, "",
       "cannot open the display ':7': it needs an X display; start Xwayland and set DISPLAY to "
       "it"},
      {"", false, "",
       "cannot open the display (DISPLAY is not set): it needs an X display; set "
       "DISPLAY to one"},
      {":7", false, "nobody",
       "cannot open the display ':7' as nobody: it needs an X display; set DISPLAY to one"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CannotOpenDisplayLine(row.display, row.onWayland, row.runningAs), row.line);
  }
}

// The comparison reads captions back, so the lines keep them exactly as
// written however long; the label is only given what it could ever show.
TEST(PanelCaptions, KeptWholeWhileTheLabelShowsABoundedPrefix) {
  QLabel label1, label2;
  std::vector<std::u16string> shown;
  CaptionLines lines(
      [&](Label label, std::u16string_view caption) {
        shown.emplace_back(caption);
        ShowCaption(label == Label::Label1 ? label1 : label2, caption);
      },
      nullptr);
  std::u16string huge(1 << 20, u'x');
  huge[layout::kShownCaptionUnits - 1] = 0xD83D;  // a pair across the cut
  huge[layout::kShownCaptionUnits] = 0xDE00;
  lines.SetCaption(Label::Label1, huge);
  EXPECT_TRUE(lines.Caption(Label::Label1) == huge);
  EXPECT_EQ(static_cast<std::size_t>(label1.text().size()), layout::kShownCaptionUnits - 1);

  const std::u16string line = u"2026年12月22日 00时15分57秒";
  lines.SetCaption(Label::Label2, line);
  EXPECT_TRUE(lines.Caption(Label::Label2) == line);
  EXPECT_EQ(label2.text(), ToQString(line));
  EXPECT_TRUE(lines.Caption(Label::Label1) == huge);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0] == huge);  // the whole caption goes to the panel

  // A break inside the page's text: kept for the comparison, shown on the
  // label's one line.
  const std::u16string broken = u"2026年12\r\n月22日 00时15分57秒";
  lines.SetCaption(Label::Label1, broken);
  EXPECT_TRUE(lines.Caption(Label::Label1) == broken);
  EXPECT_EQ(label1.text(), QStringLiteral("2026年12 月22日 00时15分57秒"));
}

}  // namespace
}  // namespace tamrel::panel
