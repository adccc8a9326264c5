// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: each request target
// is answered by a script of raw steps (bytes, pauses, holding the line,
// closing), so a test can play well-behaved and hostile servers alike.
// Test support only; never linked into the program.
//
//   LoopbackHttpServer server;  // any free port; stops by itself (ServerLimits)
//   server.Handle("/stime.asp", Reply(HttpResponse(200, body, "Content-Type: text/html\r\n")));
//   server.HandleOnce("/stime.asp", Script{Pause{500ms}, Send{HttpResponse(200, other)}});
//   server.Handle("/silent", Script{HoldForever{}});
//   Fetch(server.Url("/stime.asp"));
//   server.Requests()[0].Header("Pragma");
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "tests/support/compress.h"  // Gzip, Zlib, RawDeflate for scripted bodies

namespace tamrel::testing {

// Steps of a scripted answer, run in order on the request's connection.
struct Send {
  std::string bytes;
};
// Sends `bytes` up to `times` times with `pause` between; stops early when
// the client goes away.
struct SendRepeated {
  std::string bytes;
  std::size_t times = 1;
  std::chrono::milliseconds pause{0};
};
struct Pause {
  std::chrono::milliseconds duration;
};
// Keeps the connection open, saying nothing, until the server stops.
struct HoldForever {};
// Closes the connection; the rest of the script is not run.
struct CloseConnection {};
// Ends the connection with a TCP reset (linger 0) instead of a close.
struct ResetConnection {};

using Step = std::variant<Send, SendRepeated, Pause, HoldForever, CloseConnection, ResetConnection>;
using Script = std::vector<Step>;

// When a script has run to its end, the connection stays open for the next
// request (keep-alive); CloseConnection, HoldForever or a client that went
// away end it.

struct ReceivedRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL through a proxy
  std::string head;    // request line and header lines, raw
  // The first header of that name (case-insensitive), value trimmed.
  std::optional<std::string> Header(std::string_view name) const;
};

// Bounds that make the server stop by itself whatever the test does.
struct ServerLimits {
  std::chrono::milliseconds lifetime{60'000};  // then every connection is closed
  std::size_t maxConnections = 1024;           // later ones are closed at once
};

class LoopbackHttpServer {
 public:
  // Listens on 127.0.0.1:`port`, 0 for any free port. Throws
  // std::runtime_error when it cannot listen.
  explicit LoopbackHttpServer(std::uint16_t port = 0, ServerLimits limits = {});
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();  // Stop()

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `target` (which starts with '/').
  std::string Url(std::string_view target) const;

  // Answers every request for `target` with `script`. A target with no
  // script gets a 404.
  void Handle(const std::string& target, Script script);
  // Answers only the next request for `target`; queued before Handle's.
  void HandleOnce(const std::string& target, Script script);

  std::vector<ReceivedRequest> Requests() const;
  std::size_t ConnectionCount() const;  // accepted so far
  std::size_t BytesSent() const;        // over all connections

  // Closes everything and joins every thread. Idempotent.
  void Stop();

 private:
  void AcceptLoop();
  void ServeConnection(int fd);
  void ReapFinishedConnections();
  std::optional<std::string> ReadRequestHead(int fd, std::string& buffer);
  Script ScriptFor(const std::string& target);
  bool RunScript(int fd, const Script& script);  // false once the connection is done
  bool SendAll(int fd, std::string_view bytes);
  bool WaitUnlessStopped(std::chrono::milliseconds duration);  // false when stopped
  bool Stopping() const;

  ServerLimits limits_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::chrono::steady_clock::time_point deadline_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::map<std::string, Script> scripts_;
  std::map<std::string, std::deque<Script>> onceScripts_;
  std::vector<ReceivedRequest> requests_;
  std::size_t connections_ = 0;
  std::size_t bytesSent_ = 0;
  struct Connection {
    std::thread thread;
    bool done = false;  // under mutex_
  };
  std::list<Connection> connectionThreads_;  // finished ones are reaped on accept
  std::thread acceptThread_;
};

// A loopback port that refuses connections while this lives: bound but
// never listening, so nothing else can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort();
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Whole responses. `extraHeaders` is zero or more "Name: value\r\n" lines.
std::string HttpResponse(int status, std::string_view body, std::string_view extraHeaders = {});
// Status line and headers for a chunked body; follow with ChunkFrame()s
// and kLastChunk.
std::string ChunkedHead(int status, std::string_view extraHeaders = {});
std::string ChunkFrame(std::string_view data);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";
std::string RedirectResponse(int status, std::string_view location);

// A one-step script, for the common case.
inline Script Reply(std::string bytes) { return Script{Send{std::move(bytes)}}; }

}  // namespace tamrel::testing
