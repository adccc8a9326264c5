// The records between the panel and the clock helper, the small process
// that alone holds the right to set the clock, on every platform. The panel
// works out the instant (clock_policy.h); the helper checks it and sets
// exactly that, so it needs no time zone. How a record travels is each
// platform's (one record per message; a record of another size is
// malformed). Standard C++ only.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "host/clock_instant.h"

namespace tamrel {

// Which half of the pair the instant sets; the helper sets the instant
// either way.
enum class ClockRequestKind : std::uint32_t { SetDate = 1, SetTime = 2 };

// Panel to helper.
struct ClockRequest {
  std::uint32_t kind = 0;         // a ClockRequestKind; anything else is malformed
  std::uint32_t nanoseconds = 0;  // 0 .. 999'999'999
  std::int64_t seconds = 0;       // since 1970-01-01 00:00:00 UTC
};

enum class ClockAnswerKind : std::uint32_t { Done = 1, Refused = 2 };

enum class ClockRefusal : std::uint32_t {
  None = 0,     // with Done
  NoRight = 1,  // the system denies the right to set the clock
  Invalid = 2,  // the record failed the helper's checks
  Failed = 3,   // any other failure
};

// Helper to panel, one per request, in order.
struct ClockAnswer {
  std::uint32_t kind = 0;     // a ClockAnswerKind
  std::uint32_t refusal = 0;  // a ClockRefusal: None with Done, any other with Refused
};

static_assert(sizeof(ClockRequest) == 16 && std::is_trivially_copyable_v<ClockRequest>);
static_assert(sizeof(ClockAnswer) == 8 && std::is_trivially_copyable_v<ClockAnswer>);

// The last instant the helper sets: 9999-12-31T23:59:59Z, as far as any
// clock's calendar goes on both platforms.
inline constexpr std::int64_t kLatestClockSeconds = 253'402'300'799;

ClockRequest ComposeClockRequest(ClockRequestKind kind, const ClockInstant& instant);

// The helper's check: a known kind, nanoseconds below a second, seconds
// from `floor` (BuildFloor()) to kLatestClockSeconds. nullopt: refuse the
// record as Invalid.
std::optional<ClockInstant> CheckedInstant(const ClockRequest& request, std::int64_t floor);

ClockAnswer DoneAnswer();
ClockAnswer RefusedAnswer(ClockRefusal why);

// What the panel reads from an answer: None when done, the reason when
// refused; nullopt for a record that is neither (the helper is then not to
// be trusted with another request).
std::optional<ClockRefusal> OutcomeOf(const ClockAnswer& answer);

// What the panel does with its helper next, on every platform. A helper is
// replaceable when a new one could gain the right (not so for one started
// before the panel gave its rights up, nor for one that took a prompt).
enum class HelperNext {
  AskAgain,   // it serves: it is asked at the next set
  AskNoMore,  // another ask, or another helper, would fare the same: later
              // sets are refused without a round trip
  Replace,    // it is given up, and a new one started at the next pass
  Wait,       // it is kept while it lives, and its late answer taken
};

// After an answer: one that refused for want of the right ends the asking
// for the run; any other that means something keeps it going; a record
// that means nothing (nullopt) loses the helper.
HelperNext AfterAnswer(std::optional<ClockRefusal> outcome, bool replaceable);

// When no answer came within the bound (`gone`: the helper's channel has
// closed).
HelperNext AfterNoAnswer(bool gone, bool replaceable);

}  // namespace tamrel
