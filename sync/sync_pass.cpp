#include "sync/sync_pass.h"

#include "sync/time_texts.h"

namespace tamrel {
namespace {

std::u16string JoinLine(std::u16string_view date, std::u16string_view time) {
  std::u16string line;
  line.reserve(date.size() + 1 + time.size());
  line.append(date).append(1, u' ').append(time);
  return line;
}

// The steps of one pass; a return anywhere leaves what was done so far.
void RunPassSteps(PageSource& page, LocalClock& clock, PanelLines& lines) {
  const auto body = page.FetchPageText(TimePageUrl);
  if (!body) return;
  const auto pageTime = ReadPageTime(*body);
  if (!pageTime) return;

  // A time that does not read stops the pass before anything is shown, so
  // a page without a valid time never sets even the date.
  const auto shownTime = ParseTimeText(pageTime->timeText);
  if (!shownTime) return;
  lines.SetCaption(Label::Label1, JoinLine(pageTime->dateText, FormatPanelTime(*shownTime)));

  const LocalNow now = clock.ReadNow();
  lines.SetCaption(Label::Label2, JoinLine(FormatPanelDate(now.date), FormatPanelTime(now.time)));

  const auto date = ParseDateText(pageTime->dateText);
  if (!date || !clock.SetSystemDate(*date)) return;
  const auto time = ParseTimeText(pageTime->timeText);
  if (!time || !clock.SetSystemTime(*time)) return;
}

}  // namespace

void RunSyncPass(PageSource& page, LocalClock& clock, PanelLines& lines) {
  try {
    RunPassSteps(page, clock, lines);
  } catch (...) {
    // The next tick is the retry; nothing is reported.
  }
}

bool OnTick(PageSource& page, LocalClock& clock, PanelLines& lines) {
  RunSyncPass(page, clock, lines);
  lines.PumpEvents();
  return lines.Caption(Label::Label1) == lines.Caption(Label::Label2);
}

}  // namespace tamrel
