/*
 * Joins the caption's layout text, when the line names one, directly to ShownLine's form of the
 * value.
 */
#include "panel/reader_lines.h"

#include "panel/label_fit.h"

namespace tamrel::layout {

std::u16string ReaderText(const ReaderLine& line, std::u16string_view value) {
  std::u16string text(line.caption.empty() ? u"" : ControlNamed(line.caption).text);
  return text + ShownLine(value);
}

}  // namespace tamrel::layout
