// POSIX sockets, one thread per connection. Every socket is non-blocking
// and every wait is a short poll that looks at the stop flag, so Stop()
// and the lifetime bound end the server however a client behaves.
#include "tests/linux/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tamrel::testing {
namespace {

// The longest a socket wait goes on before the stop flag is looked at again.
constexpr int kPollMs = 20;
// Checked before each read of up to 4096 bytes, so a buffer can reach 65536 + 4096 = 69632 bytes
// before the connection is given up.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The current flags are read first so that the others stay set.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Asks the kernel for the port, since binding to port 0 leaves the choice to it.
std::uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A bound TCP socket on 127.0.0.1, or throws.
int BindLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = LoopbackAddress(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("bind to 127.0.0.1 failed: " + std::string(std::strerror(errno)));
  }
  return fd;
}

// For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is 6 - 3 - 1 = 2 characters from
// index 4: "/a". Without a second space the target runs to the end of the line; without any, the
// whole line is the method and the target stays empty.
ReceivedRequest ParseHead(std::string head) {
  ReceivedRequest request;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = std::string_view(head).substr(0, lineEnd);
  const std::size_t space1 = line.find(' ');
  const std::size_t space2 = line.find(' ', space1 == line.npos ? line.size() : space1 + 1);
  request.method = line.substr(0, space1);
  if (space1 != line.npos) request.target = line.substr(space1 + 1, space2 - space1 - 1);
  // Moved last, because `line` is a view into `head` and the fields above are copied from it.
  request.head = std::move(head);
  return request;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

Script NotFound() { return Reply(HttpResponse(404, "no such page")); }

}  // namespace

std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
  std::string_view rest(head);
  // Each round first drops the line before it, so the request line is never taken for a header.
  // The last header has no line end after it; find() then gives npos and substr() takes the rest.
  for (std::size_t end = rest.find("\r\n"); end != rest.npos; end = rest.find("\r\n")) {
    rest.remove_prefix(end + 2);
    const std::string_view line = rest.substr(0, rest.find("\r\n"));
    const std::size_t colon = line.find(':');
    if (colon != line.npos && EqualsIgnoringCase(line.substr(0, colon), name))
      return std::string(Trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(std::uint16_t port, ServerLimits limits)
    : limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.lifetime) {
  listenFd_ = BindLoopback(port);
  if (listen(listenFd_, 64) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand.
    close(listenFd_);
    throw std::runtime_error("listen failed");
  }
  // A client can vanish between poll() and accept4(); on a blocking socket the accept thread would
  // then hang and Stop() with it.
  SetNonBlocking(listenFd_);
  port_ = BoundPort(listenFd_);
  // Started last, since AcceptLoop() uses the descriptor and the deadline at once.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

std::string LoopbackHttpServer::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void LoopbackHttpServer::Handle(const std::string& target, Script script) {
  // Scripts may be changed while connections are served; ScriptFor() reads them under the same
  // lock.
  std::lock_guard lock(mutex_);
  scripts_[target] = std::move(script);
}

void LoopbackHttpServer::HandleOnce(const std::string& target, Script script) {
  std::lock_guard lock(mutex_);
  onceScripts_[target].push_back(std::move(script));
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t LoopbackHttpServer::BytesSent() const {
  std::lock_guard lock(mutex_);
  return bytesSent_;
}

void LoopbackHttpServer::Stop() {
  {
    // The flag is set under the lock so that a thread in WaitUnlessStopped() cannot check it, miss
    // the notify and then sleep on. The lock is released before the joins, because the threads
    // need it to finish.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept thread is gone, so the list no longer grows.
  for (Connection& connection : connectionThreads_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connectionThreads_.clear();
  if (listenFd_ >= 0) close(listenFd_);
  // With the list empty and the descriptor at -1, a second call finds nothing left to do.
  listenFd_ = -1;
}

bool LoopbackHttpServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void LoopbackHttpServer::AcceptLoop() {
  while (!Stopping()) {
    if (std::chrono::steady_clock::now() >= deadline_) {
      {
        std::lock_guard lock(mutex_);
        // Past its lifetime the server only raises the flag and wakes the waiters; the connection
        // threads end by themselves and are joined later by Stop().
        stop_ = true;
      }
      stopped_.notify_all();
      return;
    }
    pollfd waiting{listenFd_, POLLIN, 0};
    if (poll(&waiting, 1, kPollMs) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Must come before the lock below, since it takes the same non-recursive mutex.
    ReapFinishedConnections();
    std::lock_guard lock(mutex_);
    // The count is of all connections accepted so far and does not drop when one ends. With a
    // limit of 1024, the 1025th is closed without being counted.
    if (connections_ >= limits_.maxConnections) {
      close(fd);
      continue;
    }
    ++connections_;
    // A std::list keeps its elements in place, so the reference held by the thread stays valid
    // while others are added or erased. The lock is held until the thread is stored, so `done`
    // cannot be set before that.
    Connection& connection = connectionThreads_.emplace_back();
    connection.thread = std::thread([this, fd, &connection] {
      ServeConnection(fd);
      std::lock_guard doneLock(mutex_);
      connection.done = true;
    });
  }
}

// Only the accept thread adds or removes connections, so the list can be
// walked here; `done` is read under the lock.
void LoopbackHttpServer::ReapFinishedConnections() {
  for (auto it = connectionThreads_.begin(); it != connectionThreads_.end();) {
    bool done = false;
    {
      std::lock_guard lock(mutex_);
      done = it->done;
    }
    if (!done) {
      ++it;
      continue;
    }
    // Joined without the lock. The thread set `done` as its last step, so the wait is short.
    it->thread.join();
    it = connectionThreads_.erase(it);
  }
}

void LoopbackHttpServer::ServeConnection(int fd) {
  // Lives across requests: bytes read beyond one head are the start of the next.
  std::string buffer;
  while (std::optional<std::string> head = ReadRequestHead(fd, buffer)) {
    ReceivedRequest request = ParseHead(std::move(*head));
    const Script script = ScriptFor(request.target);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the script runs, so a test that has its answer already finds the request
      // in Requests().
      requests_.push_back(std::move(request));
    }
    if (!RunScript(fd, script)) break;
  }
  close(fd);
}

// The next request's head, without the blank line; nullopt when the client
// closed, sent garbage or the server is stopping. A request body, which a
// GET does not have, is not expected.
std::optional<std::string> LoopbackHttpServer::ReadRequestHead(int fd, std::string& buffer) {
  for (;;) {
    // The buffer is searched before polling, because a second request may have come with the first
    // and the socket could then stay silent.
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end != buffer.npos) {
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      return head;
    }
    if (buffer.size() > kMaxHeadBytes || Stopping()) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, kPollMs) <= 0) continue;
    char chunk[4096];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    // Zero means the client closed. EAGAIN and EINTR only mean nothing was read this time, and the
    // loop goes round again.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return std::nullopt;
    if (got > 0) buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

// Returns a script of the caller's own, so it can run for a long time without the lock while the
// maps change. After one HandleOnce() and one Handle() for a target, the first request gets the
// queued script and later ones the standing one.
Script LoopbackHttpServer::ScriptFor(const std::string& target) {
  std::lock_guard lock(mutex_);
  if (auto once = onceScripts_.find(target); once != onceScripts_.end() && !once->second.empty()) {
    Script script = std::move(once->second.front());
    once->second.pop_front();
    return script;
  }
  if (auto found = scripts_.find(target); found != scripts_.end()) return found->second;
  return NotFound();
}

bool LoopbackHttpServer::RunScript(int fd, const Script& script) {
  for (const Step& step : script) {
    bool goOn = true;
    if (const auto* send = std::get_if<Send>(&step)) {
      goOn = SendAll(fd, send->bytes);
    } else if (const auto* repeated = std::get_if<SendRepeated>(&step)) {
      for (std::size_t i = 0; goOn && i < repeated->times; ++i) {
        // The pause follows the last send too: 3 times with 100 ms takes about 300 ms. A failed
        // send skips the pause and ends the loop.
        goOn = SendAll(fd, repeated->bytes) && WaitUnlessStopped(repeated->pause);
      }
    } else if (const auto* pause = std::get_if<Pause>(&step)) {
      goOn = WaitUnlessStopped(pause->duration);
    } else if (std::holds_alternative<HoldForever>(step)) {
      // The day is just a long upper bound; the server stopping ends the wait first. The
      // connection is over either way, so the result is not used.
      WaitUnlessStopped(std::chrono::hours(24));
      goOn = false;
    } else if (std::holds_alternative<ResetConnection>(step)) {
      // Closing with a zero linger sends a reset and drops what is unsent.
      const linger reset{1, 0};
      // Nothing is sent yet; the reset goes out at the close() in ServeConnection(), which the
      // false result leads to.
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      goOn = false;
    } else {
      goOn = false;  // CloseConnection
    }
    if (!goOn) return false;
  }
  return true;
}

// False when the client went away or the server is stopping.
bool LoopbackHttpServer::SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (Stopping()) return false;
    pollfd waiting{fd, POLLOUT, 0};
    if (poll(&waiting, 1, kPollMs) <= 0) continue;
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and end the
    // whole test process. send() may also take only part of the bytes, and the loop goes on with
    // the rest.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    std::lock_guard lock(mutex_);
    // Counted piece by piece, so BytesSent() grows during a long answer. It counts what the kernel
    // took, not what the client has read.
    bytesSent_ += static_cast<std::size_t>(sent);
  }
  return true;
}

bool LoopbackHttpServer::WaitUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for() returns the flag's value, so true here means the full time passed without a stop.
  // It gives up the lock while waiting, and a zero duration only checks the flag.
  return !stopped_.wait_for(lock, duration, [this] { return stop_; });
}

// `fd_` is declared before `port_` and so is set first, which BoundPort() relies on.
RefusingPort::RefusingPort() : fd_(BindLoopback(0)), port_(BoundPort(fd_)) {}

RefusingPort::~RefusingPort() { close(fd_); }

// The length comes from the body, 11 for "secure page", so a client can tell where the answer ends
// on a connection that stays open. Each extra header must bring its own line end, as the blank
// line is added right after them.
std::string HttpResponse(int status, std::string_view body, std::string_view extraHeaders) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  response += extraHeaders;
  response += "\r\n";
  response += body;
  return response;
}

std::string ChunkedHead(int status, std::string_view extraHeaders) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                     "\r\nTransfer-Encoding: chunked\r\n";
  head += extraHeaders;
  head += "\r\n";
  return head;
}

// The size is written in hex: 26 bytes give "1a". Empty data gives "0\r\n\r\n", the same as
// kLastChunk, and so ends the body.
std::string ChunkFrame(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

std::string RedirectResponse(int status, std::string_view location) {
  // The location goes out as given, so it may be a path or a full address.
  return HttpResponse(status, "moved", "Location: " + std::string(location) + "\r\n");
}

}  // namespace tamrel::testing
