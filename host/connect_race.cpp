/*
 * Staggers connection attempts over a name's addresses and settles which one wins. The constructor
 * fixes the order, then NextDue hands out one address at a time while the platform reports
 * outcomes through Failed and Connected. Once a winner is set, nothing more falls due and later
 * reports change nothing.
 */
#include "host/connect_race.h"

#include <algorithm>

namespace tamrel {

std::vector<std::size_t> AttemptOrder(std::span<const AddressFamily> families) {
  std::vector<std::size_t> first, second;  // by family, the first address's family first
  // IPv6, IPv6, IPv4 gives first {0, 1} and second {2}, merged below into 0, 2, 1. An empty list
  // never reaches front().
  for (std::size_t i = 0; i < families.size(); ++i)
    (families[i] == families.front() ? first : second).push_back(i);
  std::vector<std::size_t> order;
  order.reserve(families.size());
  for (std::size_t k = 0; k < std::max(first.size(), second.size()); ++k) {
    if (k < first.size()) order.push_back(first[k]);
    if (k < second.size()) order.push_back(second[k]);
  }
  return order;
}

ConnectRace::ConnectRace(std::span<const AddressFamily> families, Millis now)
    : order_(AttemptOrder(families)),
      attempts_(families.size(), Attempt::NotStarted),
      dueAt_(now) {}

std::optional<std::size_t> ConnectRace::NextDue(Millis now) {
  if (winner_ || started_ == order_.size() || now < dueAt_) return std::nullopt;
  const std::size_t address = order_[started_++];
  attempts_[address] = Attempt::Pending;
  // Counted from the actual start, not the planned one, so a late call does not release several
  // addresses at once.
  dueAt_ = now + kAttemptDelay;
  return address;
}

std::optional<ConnectRace::Millis> ConnectRace::NextDueAt() const {
  if (winner_ || started_ == order_.size()) return std::nullopt;
  return dueAt_;
}

void ConnectRace::Failed(std::size_t address, Millis now) {
  if (winner_ || address >= attempts_.size() || attempts_[address] != Attempt::Pending) return;
  attempts_[address] = Attempt::Failed;
  // The one most recently begun has failed: waiting out its delay would
  // only lose time.
  if (started_ > 0 && order_[started_ - 1] == address) dueAt_ = std::min(dueAt_, now);
}

bool ConnectRace::Connected(std::size_t address) {
  if (winner_ || address >= attempts_.size() || attempts_[address] != Attempt::Pending)
    return false;
  winner_ = address;
  return true;
}

bool ConnectRace::Lost() const {
  // An empty list is lost from the start: none started equals none to start, and all_of holds over
  // nothing.
  return !winner_ && started_ == order_.size() &&
         std::all_of(attempts_.begin(), attempts_.end(),
                     [](Attempt attempt) { return attempt == Attempt::Failed; });
}

}  // namespace tamrel
