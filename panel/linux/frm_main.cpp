/*
 * Builds the panel window from the layout table, converting twips to pixels, and turns Qt's events
 * into calls on PanelEvents. The constructor only builds the controls. Create then stores the
 * port, makes the PanelEvents and runs Load, so it has to come before Start, whose activation
 * leads to events_. Timer ticks, queued activations and key presses all end in that one object,
 * while captions come back the other way, through CaptionChanged into the two value labels.
 */
#include "panel/linux/frm_main.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <algorithm>

#include "panel/label_fit.h"
#include "panel/layout.h"
#include "panel/linux/panel_accessible.h"
#include "panel/linux/panel_fonts.h"
#include "panel/linux/shape_outline.h"

namespace tamrel::panel {
namespace {

// The one place where twips become Qt's device-independent pixels; Qt
// scales those for the screen's DPI.
constexpr int Px(int twips) { return twips / layout::kTwipsPerPixel; }
// A whole pixel count survives the trip, Px(Twips(n)) == n, while Px drops what is left over from
// a twip count that is no multiple of kTwipsPerPixel.
constexpr int Twips(int pixels) { return pixels * layout::kTwipsPerPixel; }

QColor ToColor(layout::Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// The length is passed along because a view need not end in a null character.
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The icon is a PNG: naming the format uses Qt's own reader at once, where
// guessing it from the name first loads every image plugin to ask whether
// it reads PNG.
QIcon PanelIcon() {
  QImageReader reader(QStringLiteral(":/tamrel.png"), QByteArrayLiteral("png"));
  reader.setAutoDetectImageFormat(false);
  // A read that fails gives a null image, and so an icon without a picture rather than an error.
  return QIcon(QPixmap::fromImage(reader.read()));
}

QString ObjectName(const layout::Control& control) {
  return QString::fromLatin1(control.name.data(), static_cast<qsizetype>(control.name.size()));
}

// Takes width and height, not QRect's right() and bottom(), which lie one pixel short of the true
// edge.
layout::Box ToBox(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

// A label's box, grown to hold its font's line (label_fit.h).
QRect LabelBox(const layout::Control& control, int height, const QRect& within) {
  const layout::Box box =
      layout::GrownBox({Px(control.left), Px(control.top), Px(control.width), Px(control.height)},
                       height, ToBox(within));
  return QRect(box.left, box.top, box.width, box.height);
}

// Returns a reference into the table itself. The name has to be one of the table's, as there is no
// result for a miss.
const layout::Control& ControlNamed(std::string_view name) {
  return *std::find_if(layout::kControls.begin(), layout::kControls.end(),
                       [name](const layout::Control& control) { return control.name == name; });
}

// Inside the header box's border: where the credit strip may grow.
QRect HeaderInside() {
  const layout::Control& header = ControlNamed("Shape2");
  return QRect(Px(header.left), Px(header.top), Px(header.width), Px(header.height))
      .adjusted(1, 1, -1, -1);
}

// The font and the text are set before the box, since both branches at the end measure with them.
// A label without the credit font takes its parent's, so the window's font must be set before this
// is called.
QLabel* MakeLabel(const layout::Control& control, const QStringList& creditFamilies,
                  QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(ObjectName(control));
  // Label1 shows text from an outside page: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAutoFillBackground(false);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, ToColor(control.color));
  label->setPalette(palette);
  const Qt::Alignment horizontal =
      control.align == layout::Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
  label->setAlignment(horizontal | Qt::AlignVCenter);
  const QRect within = control.creditFont ? HeaderInside() : parent->rect();
  if (control.creditFont) {
    label->setFont(PanelHeaderFont(creditFamilies, ToQString(control.text), within.height()));
  }
  if (!control.text.empty()) label->setText(ToQString(control.text));
  // A width of 0 in the table means the label is as large as its text, so no box is worked out for
  // it.
  if (control.width == 0) {
    label->move(Px(control.left), Px(control.top));
    label->adjustSize();
  } else {
    // Label texts change later, so the height is measured on the widest lines the font may have to
    // show. Joined into one string, they give the tallest ink of them all in one measurement.
    const QString shown =
        control.creditFont ? label->text() : WidestLines(label->font()).join(u' ');
    // When no height up to the limit holds the line, the label takes the full height of `within`.
    const int height = HeightHolding(label->font(), shown, Px(control.height), within.height())
                           .value_or(within.height());
    label->setGeometry(LabelBox(control, height, within));
  }
  return label;
}

}  // namespace

void ShowCaption(QLabel& label, std::u16string_view caption) {
  SetLineText(label, ToQString(layout::ShownLine(caption)));
}

FrmMain::FrmMain(const PanelFamilies& families)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool) {
  InstallPanelAccessibility();
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(ToQString(layout::kTitle));
  setWindowIcon(PanelIcon());
  setFixedSize(Px(layout::kPanelWidth), Px(layout::kPanelHeight));
  // Has to precede CreateControls: the labels inherit this font and size their boxes by it.
  setFont(PanelLineFont(families.lines, Px(ControlNamed("Label1").width)));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToColor(layout::kBackground));
  setPalette(palette);
  setAutoFillBackground(true);

  CreateControls(families.credit);
}

// The timer, labels and shapes are children of the window, and Qt deletes them with it; the raw
// pointers own nothing.
FrmMain::~FrmMain() = default;

// events_ is made before the filter is installed and Load runs, as both the key handler and
// PlacePanel use it unchecked.
void FrmMain::Create(const ProgramPort& port) {
  port_.emplace(port);
  events_ = std::make_unique<PanelEvents>(port);
  qApp->installEventFilter(this);
  Load();
}

void FrmMain::CaptionChanged(Label label, std::u16string_view caption) {
  ShowCaption(label == Label::Label1 ? *label1_ : *label2_, caption);
}

// Qt stacks a new child above its older siblings, so the order of layout::kControls is also the
// order in which the controls overlap.
void FrmMain::CreateControls(const QStringList& creditFamilies) {
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(layout::kTickMilliseconds);
  // Connected here but started only in Load, so no tick can arrive before events_ exists.
  connect(timer1_, &QTimer::timeout, this, &FrmMain::OnTimer);

  for (const layout::Control& control : layout::kControls) {
    QWidget* widget = nullptr;
    if (control.kind == layout::Kind::Shape) {
      widget = new ShapeOutline(ToColor(control.color), this);
      widget->setObjectName(ObjectName(control));
      widget->setGeometry(Px(control.left), Px(control.top), Px(control.width), Px(control.height));
    } else {
      widget = MakeLabel(control, creditFamilies, this);
    }
    // The casts rest on the table: Label1 and Label2 must be labels and Shape1 a shape. All three
    // have to be there, as the pointers are used later without a null check.
    if (control.name == "Label1") label1_ = static_cast<QLabel*>(widget);
    if (control.name == "Label2") label2_ = static_cast<QLabel*>(widget);
    if (control.name == "Shape1") shape1_ = static_cast<ShapeOutline*>(widget);
  }
}

// PlacePanel runs the core's own Load on the way, so the first interval is counted from after
// that.
void FrmMain::Load() {
  PlacePanel();
  timer1_->start();
}

void FrmMain::PlacePanel() {
  // Changing a window flag hides a window that is showing, so this belongs before Start's show().
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  events_->Load();
  // The primary screen's whole area, not its work area, as the panel has
  // always been placed; reckoned in twips like the rest of the layout.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const layout::Point origin = layout::PanelOrigin(Twips(screen.width()), Twips(screen.height()),
                                                   Twips(width()), Twips(height()));
  // PanelOrigin knows only the screen's size, so the screen's own position is added: with a
  // primary screen starting at x = 1920 and an origin of 10 pixels, the panel goes to 1930.
  move(screen.left() + Px(origin.x), screen.top() + Px(origin.y));
  // Shape1 is stretched over the whole window here, replacing the box the table gave it.
  shape1_->setGeometry(0, 0, width(), height());
}

void FrmMain::Start() {
  show();
  activateWindow();
}

bool FrmMain::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // Out of the activation's own delivery, as the pass waits in a local
    // event loop.
    QMetaObject::invokeMethod(this, &FrmMain::Activate, Qt::QueuedConnection);
  }
  // The base class still gets the event, and each later activation queues another Activate.
  return QWidget::event(event);
}

void FrmMain::Activate() { events_->Activate(); }

void FrmMain::OnTimer() { events_->Timer(); }

void FrmMain::closeEvent(QCloseEvent*) {
  // Before Create there is no port, and a close then only closes the window.
  if (port_) port_->end.EndProgram();
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) KeyDown(static_cast<QKeyEvent*>(event)->key());
  // The base returns false, so the key still goes on to the object it was meant for.
  return QWidget::eventFilter(watched, event);
}

void FrmMain::KeyDown(int key) {
  if (key == Qt::Key_Escape) events_->KeyDown(PanelEvents::kEscape);
}

}  // namespace tamrel::panel
