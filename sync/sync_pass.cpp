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
void RunPassSteps(HostServices& host) {
  const auto body = host.FetchPageText(TimePageUrl);
  if (!body) return;
  const auto page = ReadPageTime(*body);
  if (!page) return;

  // A time that does not read stops the pass before anything is shown, so
  // a page without a valid time never sets even the date.
  const auto shownTime = ParseTimeText(page->timeText);
  if (!shownTime) return;
  host.SetCaption(Label::Label1, JoinLine(page->dateText, FormatPanelTime(*shownTime)));

  const DateValue nowDate = host.CurrentDate();
  const TimeValue nowTime = host.CurrentTime();
  host.SetCaption(Label::Label2, JoinLine(FormatPanelDate(nowDate), FormatPanelTime(nowTime)));

  const auto date = ParseDateText(page->dateText);
  if (!date || !host.SetSystemDate(*date)) return;
  const auto time = ParseTimeText(page->timeText);
  if (!time || !host.SetSystemTime(*time)) return;
}

}  // namespace

void RunSyncPass(HostServices& host) {
  try {
    RunPassSteps(host);
  } catch (...) {
    // The next tick is the retry; nothing is reported.
  }
}

void OnTick(HostServices& host) {
  RunSyncPass(host);
  host.PumpEvents();
  if (host.Caption(Label::Label1) == host.Caption(Label::Label2)) host.EndProgram();
}

}  // namespace tamrel
