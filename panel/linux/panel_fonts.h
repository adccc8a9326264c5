// The labels' fonts, chosen from the Chinese faces that fontconfig resolves
// on this desktop and sized so that the panel's longest lines fit whole.
// Sizes are in points at Qt's device-independent 96 dpi: the desktop's
// scale then enlarges text and boxes alike.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

#include "panel/label_fit.h"

namespace tamrel::panel {

using layout::kFloorPoints;

// Families that hold every Chinese character of `text`, in the order
// fontconfig ranks them for Simplified Chinese after `asked` (names such as
// "SimSun", then "sans-serif" or "serif"), with the user's own rules
// applied. Latin characters are left to fallback, which the fitting below
// measures. Of a family sold per region (… JP / KR / SC / TC) the
// Simplified Chinese member stands in for the others. Empty when no face
// has the characters.
QStringList ChineseFamilies(const QStringList& asked, const QString& text);

// The texts Label1 and Label2 must show whole with `font` (layout::LinesToFit
// with the font's widest digit).
QStringList WidestLines(const QFont& font);

// The largest size from `points` down to kFloorPoints, in half points, at
// which every line that WidestLines gives is inked and advanced within
// `width` pixels (layout::ShowsWhole), glyphs that fall back to another
// face included. When the
// first family does not fit even at the floor, the one of `families` that
// fits largest (or is narrowest) is taken instead.
QFont FitLineFont(const QStringList& families, double points, double width);

// The largest size from `points` down to kFloorPoints at which `text` keeps
// its line and all of its ink in a box no taller than `maxHeight`, centred
// as a label centres it. Where nothing fits, the floor.
QFont FitHeaderFont(const QStringList& families, double points, bool bold, const QString& text,
                    int maxHeight);

// `text`'s line and ink in `font`, for the fitting rules of label_fit.h.
layout::LineMetrics MeasureLine(const QFont& font, const QString& text);

// The least height from `minHeight` to `maxHeight` of a box that holds
// `text`'s line and ink, vertically centred; nullopt when none does.
std::optional<int> HeightHolding(const QFont& font, const QString& text, int minHeight,
                                 int maxHeight);

// The families the panel's fonts are taken from, as ChineseFamilies ranks
// them: sans-serif faces for the lines, Song faces for the credit line.
// Only fontconfig is asked, so the lookup may run on another thread before
// the application starts.
struct PanelFamilies {
  QStringList lines;
  QStringList credit;
};
PanelFamilies LookUpPanelFamilies();

// The window's font, which the labels without one of their own take: the
// first of `families` (PanelFamilies::lines), sized to fit `lineWidth`
// pixels.
QFont PanelLineFont(const QStringList& families, double lineWidth);

// Label5's font: the first of `families` (PanelFamilies::credit), bold, its
// line no taller than `maxHeight` pixels.
QFont PanelHeaderFont(const QStringList& families, const QString& text, int maxHeight);

}  // namespace tamrel::panel
