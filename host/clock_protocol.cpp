/*
 * Builds and checks the records of one clock request and its answer, and picks the panel's next
 * step. What ComposeClockRequest packs, CheckedInstant tests before it yields an instant; what
 * DoneAnswer or RefusedAnswer packs, OutcomeOf reads back for AfterAnswer. No state is kept
 * between calls.
 */
#include "host/clock_protocol.h"

namespace tamrel {
namespace {

bool IsKnownKind(std::uint32_t kind) {
  return kind == static_cast<std::uint32_t>(ClockRequestKind::SetDate) ||
         kind == static_cast<std::uint32_t>(ClockRequestKind::SetTime);
}

bool IsRefusalReason(std::uint32_t refusal) {
  return refusal == static_cast<std::uint32_t>(ClockRefusal::NoRight) ||
         refusal == static_cast<std::uint32_t>(ClockRefusal::Invalid) ||
         refusal == static_cast<std::uint32_t>(ClockRefusal::Failed);
}

}  // namespace

ClockRequest ComposeClockRequest(ClockRequestKind kind, const ClockInstant& instant) {
  // A negative nanosecond count wraps here, -1 to 4294967295, which CheckedInstant then refuses.
  return {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(instant.nanoseconds),
          instant.seconds};
}

std::optional<ClockInstant> CheckedInstant(const ClockRequest& request, std::int64_t floor) {
  if (!IsKnownKind(request.kind) || request.nanoseconds >= kNanosPerSecond) return std::nullopt;
  // Both bounds are inclusive: an instant exactly at the floor passes.
  if (request.seconds < floor || request.seconds > kLatestClockSeconds) return std::nullopt;
  return ClockInstant{request.seconds, static_cast<long>(request.nanoseconds)};
}

ClockAnswer DoneAnswer() {
  return {static_cast<std::uint32_t>(ClockAnswerKind::Done),
          static_cast<std::uint32_t>(ClockRefusal::None)};
}

ClockAnswer RefusedAnswer(ClockRefusal why) {
  return {static_cast<std::uint32_t>(ClockAnswerKind::Refused), static_cast<std::uint32_t>(why)};
}

std::optional<ClockRefusal> OutcomeOf(const ClockAnswer& answer) {
  // Both fields must agree: Done paired with NoRight matches neither branch and yields nullopt.
  if (answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Done) &&
      answer.refusal == static_cast<std::uint32_t>(ClockRefusal::None)) {
    return ClockRefusal::None;
  }
  if (answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Refused) &&
      IsRefusalReason(answer.refusal)) {
    return static_cast<ClockRefusal>(answer.refusal);
  }
  return std::nullopt;
}

HelperNext AfterAnswer(std::optional<ClockRefusal> outcome, bool replaceable) {
  if (!outcome) return replaceable ? HelperNext::Replace : HelperNext::AskNoMore;
  // Invalid and Failed, like None, leave the helper in use.
  return *outcome == ClockRefusal::NoRight ? HelperNext::AskNoMore : HelperNext::AskAgain;
}

HelperNext AfterNoAnswer(bool gone, bool replaceable) {
  // Tested before gone, so a replaceable helper is replaced even while its channel is open.
  if (replaceable) return HelperNext::Replace;
  return gone ? HelperNext::AskNoMore : HelperNext::Wait;
}

}  // namespace tamrel
