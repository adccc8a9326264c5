// Sending and receiving one fixed record. Both sides of the clock channel
// go through here, so a record's length is checked one way everywhere.
#include "host/linux/clock_helper/clock_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

namespace tamrel::linux_host {
namespace {

template <typename Call>
ssize_t Uninterrupted(Call call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// A zero-length record reads like the end of the channel; only a hung-up
// peer makes it the end, otherwise it is a malformed record.
bool PeerHungUp(int channel) {
  pollfd watched{channel, POLLIN | POLLRDHUP, 0};
  return poll(&watched, 1, 0) < 0 || (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

bool SendExactly(int channel, const void* record, std::size_t size) {
  // MSG_NOSIGNAL: a peer that has gone must not end this process by SIGPIPE.
  return Uninterrupted([&] { return send(channel, record, size, MSG_NOSIGNAL); }) ==
         static_cast<ssize_t>(size);
}

Received ReceiveExactly(int channel, void* record, std::size_t size) {
  // MSG_TRUNC: a longer record reports its whole length, not the buffer's.
  const ssize_t length = Uninterrupted([&] { return recv(channel, record, size, MSG_TRUNC); });
  if (length < 0 || (length == 0 && PeerHungUp(channel))) return Received::Closed;
  return length == static_cast<ssize_t>(size) ? Received::Record : Received::Malformed;
}

}  // namespace tamrel::linux_host
