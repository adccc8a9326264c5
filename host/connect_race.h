// When each of one name's addresses is tried, the same on every platform:
// a network that silently drops one family must not hold the fetch on its
// first address while another one answers. Each platform opens the sockets
// and asks this what to start, and when. Standard C++ only.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tamrel {

enum class AddressFamily { IPv4, IPv6 };

// The order to try addresses in, as indexes into `families` (the
// resolver's list): the families take turns, starting with the first
// address's, and each keeps the resolver's own order.
std::vector<std::size_t> AttemptOrder(std::span<const AddressFamily> families);

// One race of connection attempts over a name's addresses, begun at the
// time given to the constructor, when the first attempt is due; each next
// one is due kAttemptDelay after the last began, or at once when that one
// fails. The first to connect wins, and the platform closes the rest.
// Times are milliseconds on whatever steady clock the platform reads, as
// long as it is always the same one.
class ConnectRace {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kAttemptDelay{250};

  ConnectRace(std::span<const AddressFamily> families, Millis now);

  // The next address to start connecting to (its index in the resolver's
  // list), or nullopt when none is due at `now`. Call until nullopt.
  std::optional<std::size_t> NextDue(Millis now);
  // When the next address falls due unless an attempt fails first;
  // nullopt once every address has been started, or the race is over.
  std::optional<Millis> NextDueAt() const;

  // The attempt to `address` failed. Only one started and still pending
  // counts; anything else is ignored.
  void Failed(std::size_t address, Millis now);
  // The attempt to `address` connected: it wins if it is the first, and
  // then nothing more falls due. True when it won.
  bool Connected(std::size_t address);

  std::optional<std::size_t> Winner() const { return winner_; }
  // Every address was tried and every attempt failed.
  bool Lost() const;

 private:
  enum class Attempt { NotStarted, Pending, Failed };

  std::vector<std::size_t> order_;
  std::vector<Attempt> attempts_;  // by the resolver's index
  std::size_t started_ = 0;        // how far along order_
  Millis dueAt_;                   // when order_[started_] is due
  std::optional<std::size_t> winner_;
};

}  // namespace tamrel
