// What a screen reader is given of frmMain over AT-SPI: the window as a
// notification named with its title, and as its children one object per
// line, the caption with its value, in the order of panel/reader_lines.h.
// A line that changes tells readers so as a text change.
#pragma once

#include <QString>

class QLabel;

namespace tamrel::panel {

// Makes frmMain and its labels answer readers as above. Once, before the
// window is built.
void InstallPanelAccessibility();

// Sets a value label's text, and tells readers how its line changed.
void SetLineText(QLabel& value, const QString& text);

}  // namespace tamrel::panel
