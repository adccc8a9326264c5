// The child's end of the clock channel. It holds no capability: it only
// composes requests and reads answers.
#include "host/linux/clock_requester.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "host/linux/clock_protocol.h"

namespace tamrel::linux_host {
namespace {

// The parent answers at once; a parent that does not is taken as gone
// rather than leave the window hanging.
constexpr timeval kAnswerWait{5, 0};

bool IsAnswer(const ClockAnswer& answer) {
  return answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Done) ||
         answer.kind == static_cast<std::uint32_t>(ClockAnswerKind::Refused);
}

// A signal handler the toolkit installs may cut a wait short.
template <typename Call>
ssize_t Uninterrupted(Call call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// One request out, one answer back; nullopt if either goes wrong.
std::optional<ClockAnswer> Converse(int channel, const ClockRequest& request) {
  if (Uninterrupted([&] { return send(channel, &request, sizeof request, MSG_NOSIGNAL); }) !=
      static_cast<ssize_t>(sizeof request)) {
    return std::nullopt;
  }
  ClockAnswer answer;
  // One byte more than an answer, so that an overlong record cannot pass.
  unsigned char record[sizeof answer + 1];
  if (Uninterrupted([&] { return recv(channel, record, sizeof record, 0); }) !=
      static_cast<ssize_t>(sizeof answer)) {
    return std::nullopt;
  }
  std::memcpy(&answer, record, sizeof answer);
  if (!IsAnswer(answer)) return std::nullopt;
  return answer;
}

}  // namespace

ClockRequester::ClockRequester(int channel) : channel_(channel) {
  setsockopt(channel_, SOL_SOCKET, SO_RCVTIMEO, &kAnswerWait, sizeof kAnswerWait);
  setsockopt(channel_, SOL_SOCKET, SO_SNDTIMEO, &kAnswerWait, sizeof kAnswerWait);
}

ClockRequester::ClockRequester(ClockRequester&& other) noexcept
    : channel_(std::exchange(other.channel_, -1)) {}

ClockRequester& ClockRequester::operator=(ClockRequester&& other) noexcept {
  if (this != &other) {
    Abandon();
    channel_ = std::exchange(other.channel_, -1);
  }
  return *this;
}

ClockRequester::~ClockRequester() { Abandon(); }

bool ClockRequester::RequestSetDate(const DateValue& date) {
  return Exchange(ComposeSetDate(date));
}

bool ClockRequester::RequestSetTime(const TimeValue& time) {
  return Exchange(ComposeSetTime(time));
}

bool ClockRequester::Exchange(const ClockRequest& request) {
  const std::optional<ClockAnswer> answer =
      channel_ >= 0 ? Converse(channel_, request) : std::nullopt;
  if (!answer) {
    // Gone, timed out or garbled: a late answer must not be read as the
    // answer to a later request, so the channel goes for good.
    Abandon();
    errno = EPERM;
    return false;
  }
  if (answer->kind == static_cast<std::uint32_t>(ClockAnswerKind::Done)) return true;
  errno = answer->error;
  return false;
}

void ClockRequester::Abandon() {
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
}

}  // namespace tamrel::linux_host
