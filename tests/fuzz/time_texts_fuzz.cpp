// Fuzzes the page reading and both parsers, and one pass over the fake host.
// ReadPageTime is checked against a plain reference that splits the whole
// text into its pieces; the parsers against the panel's forms; the pass
// against the rule that no clock is set from a page without a real date
// and time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_host.h"
#include "sync/sync_pass.h"
#include "sync/time_texts.h"
#include "tests/fuzz/fuzz_text.h"

namespace tamrel::fuzz {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Every piece of `text` cut at `sep`; none for an empty text.
std::vector<std::u16string> Split(std::u16string_view text, std::u16string_view sep) {
  std::vector<std::u16string> pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(sep, start)) != std::u16string_view::npos;
       start = at + sep.size()) {
    pieces.emplace_back(text.substr(start, at - start));
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::optional<std::u16string> PieceOf(std::u16string_view text, std::u16string_view sep,
                                      std::size_t index) {
  auto pieces = Split(text, sep);
  if (index >= pieces.size()) return std::nullopt;
  return pieces[index];
}

std::optional<PageTime> ReferenceReadPageTime(std::u16string_view body) {
  const auto before = PieceOf(body, u"年", 0);
  const auto after = PieceOf(body, u"年", 1);
  if (!before || !after) return std::nullopt;
  const auto monthDay = PieceOf(*after, u"日", 0);
  if (!monthDay) return std::nullopt;
  std::u16string time;
  const std::u16string_view markers[] = {u"var hrs = ", u"var min = ", u"var sec = "};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto field = PieceOf(body, markers[i], 1);
    if (!field) return std::nullopt;
    if (i > 0) time += u':';
    time += field->substr(0, 2);
  }
  const std::u16string year = before->size() > 4 ? before->substr(before->size() - 4) : *before;
  return PageTime{year + u"年" + *monthDay + u"日", time};
}

void CheckDateText(std::u16string_view text) {
  const auto date = ParseDateText(text);
  if (!date) return;
  Require(IsValidDate(*date));
  const std::u16string written = FormatPanelDate(*date);
  Require(ParseDateText(written) == date);
  Require(written.size() <= text.size());  // only leading zeros can go
}

void CheckTimeText(std::u16string_view text) {
  const auto time = ParseTimeText(text);
  if (!time) return;
  Require(IsValidTime(*time));
  Require(FormatPanelTime(*time).size() == 9);
  Require(text.size() >= 5 && text.size() <= 8);
}

void CheckPass(const std::u16string& body, const std::optional<PageTime>& page) {
  testing::FakeHost host;
  host.body = body;
  RunSyncPass(host, host, host);
  const bool dateOk = page && ParseDateText(page->dateText) && ParseTimeText(page->timeText);
  Require(host.datesSet.empty() || dateOk);
  Require(host.timesSet.empty() || dateOk);
  for (const auto& date : host.datesSet) Require(date == ParseDateText(page->dateText));
  for (const auto& time : host.timesSet) Require(time == ParseTimeText(page->timeText));
  // A page that cannot be read leaves the network line as it was.
  if (!page) Require(host.label1 == testing::FakeHost{}.label1);
}

}  // namespace
}  // namespace tamrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamrel;
  using namespace tamrel::fuzz;
  const std::u16string body = TextFromBytes(data, size);
  const auto page = ReadPageTime(body);
  Require(page == ReferenceReadPageTime(body));
  if (page) {
    CheckDateText(page->dateText);
    CheckTimeText(page->timeText);
  }
  // The parsers also see the raw text, which reaches forms the cut never makes.
  CheckDateText(body);
  CheckTimeText(body);
  CheckPass(body, page);
  return 0;
}
