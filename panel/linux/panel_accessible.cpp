/*
 * Answers screen readers for the panel through a factory that Qt calls whenever it needs an
 * accessible object. PanelFactory gives the window a PanelAccessible and each value label a
 * LineAccessible, and layout::kReaderLines decides which labels count, in what order, and with
 * which caption. The window finds a child by asking Qt for the label's interface, which leads back
 * to the same factory. A line's text is worked out from the label at each request and not stored,
 * so SetLineText can compare it before and after a change.
 */
#include "panel/linux/panel_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <optional>

#include "panel/reader_lines.h"

namespace tamrel::panel {
namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string_view ToView(const QString& text) {
  // The view borrows the string's storage, so it must not outlive the string.
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QLabel* LabelNamed(const QWidget& window, std::string_view name) {
  return window.findChild<QLabel*>(
      QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
      Qt::FindDirectChildrenOnly);
}

bool IsPanel(const QObject* object) {
  return object && object->isWidgetType() && !object->parent() &&
         object->objectName() == QLatin1String("frmMain");
}

// Which reader line the label is the value of, if any.
std::optional<std::size_t> LineOf(const QObject* object) {
  // A parentless object is turned away here too, since IsPanel answers false for null.
  if (!object || !IsPanel(object->parent())) return std::nullopt;
  // Held in a local because the views compared in the loop point into it.
  const QByteArray name = object->objectName().toLatin1();
  for (std::size_t i = 0; i < layout::kReaderLines.size(); ++i) {
    if (layout::kReaderLines[i].value == std::string_view(name.constData())) return i;
  }
  return std::nullopt;
}

QString LineText(const QLabel& value) {
  const auto line = LineOf(&value);
  // A label outside the table reads as its own text, so SetLineText also works for it.
  if (!line) return value.text();
  // The temporary string from text() lives to the end of this statement, long enough for the view
  // into it.
  return ToQString(layout::ReaderText(layout::kReaderLines[*line], ToView(value.text())));
}

// One line: the value label, named and read with its caption.
class LineAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  LineAccessible(QLabel* value, const QLabel* caption)
      : QAccessibleWidget(value, QAccessible::StaticText), caption_(caption) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return Line();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }
  // Where the caption and value are drawn together.
  QRect rect() const override {
    QRect area = QAccessibleWidget::rect();
    // In screen coordinates, as the base class gives them; a line without a caption keeps the
    // value's area alone.
    if (caption_) area |= QRect(caption_->mapToGlobal(QPoint(0, 0)), caption_->size());
    return area;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast moves the pointer to the second base; passing plain this through void* would hand
    // Qt the wrong subobject.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The text, read only, with no caret or selection.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // The end is exclusive: start 2 and end 5 give three characters.
  QString text(int start, int end) const override { return Line().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(Line().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

 private:
  QString Line() const { return LineText(*static_cast<const QLabel*>(object())); }

  // Not owned; null when the line has no caption.
  const QLabel* caption_;
};

// The window, whose children are its lines alone: the captions are read
// with their values, and the shapes are only drawn.
class PanelAccessible final : public QAccessibleWidget {
 public:
  explicit PanelAccessible(QWidget* window)
      : QAccessibleWidget(window, QAccessible::Notification) {}

  int childCount() const override { return static_cast<int>(layout::kReaderLines.size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    QLabel* value =
        LabelNamed(*widget(), layout::kReaderLines[static_cast<std::size_t>(index)].value);
    return value ? QAccessible::queryAccessibleInterface(value) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      // Comparing pointers works because Qt caches one interface per object, so asking again
      // yields the same one.
      if (this->child(i) == child) return i;
    }
    return -1;
  }
};

QAccessibleInterface* PanelFactory(const QString&, QObject* object) {
  if (IsPanel(object)) return new PanelAccessible(static_cast<QWidget*>(object));
  const auto line = LineOf(object);
  // Null leaves the object to Qt's other factories and its built-in classes.
  if (!line) return nullptr;
  auto* value = qobject_cast<QLabel*>(object);
  if (!value) return nullptr;
  const layout::ReaderLine& entry = layout::kReaderLines[*line];
  const QLabel* caption =
      entry.caption.empty() ? nullptr : LabelNamed(*value->parentWidget(), entry.caption);
  return new LineAccessible(value, caption);
}

}  // namespace

void InstallPanelAccessibility() {
  // A static's initializer runs once, so repeated calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(PanelFactory);
    return true;
  }();
  static_cast<void>(installed);
}

void SetLineText(QLabel& value, const QString& text) {
  // Must be read before setText, which replaces the text it is built from.
  const QString before = LineText(value);
  value.setText(text);
  const QString after = LineText(value);
  // QLabel tells of its new name itself; readers that present only text
  // changes hear this.
  if (after != before && QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(&value, 0, before, after);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace tamrel::panel
