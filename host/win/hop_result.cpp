/*
 * Turns the reader's last answer into the hop's result; a refused redirect leaves the switch and
 * ends as a failure too.
 */
#include "host/win/hop_result.h"

#include "host/win/page_url.h"

namespace tamrel::win_host {

HopResult HopResultOf(ResponseReader& reader, ResponseReader::Answer answer,
                      const std::wstring& url, int followed) {
  switch (answer) {
    case ResponseReader::Answer::Page:
      return HopResult::WithPage(reader.TakeBody(), reader.ContentType());
    case ResponseReader::Answer::Redirect:
      if (auto next = RedirectTarget(url, Widen(reader.Location()), followed))
        return HopResult::RedirectTo(std::move(*next));
      break;
    // A reader still wanting more at the end has no whole page to give.
    case ResponseReader::Answer::NeedMore:
    case ResponseReader::Answer::Failed:
      break;
  }
  return HopResult::Failure();
}

}  // namespace tamrel::win_host
