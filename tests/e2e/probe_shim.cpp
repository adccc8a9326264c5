// Test-only LD_PRELOAD library for the end-to-end tests. It lets the real
// `tamrel` binary run unchanged while the test
//  - records every caption written to a label and every attempt to set the
//    clock, one line each, in the file named by TAMREL_PROBE_LOG, in the
//    format that the Windows tests' tracing host writes too:
//      caption Label1 <text>                    (as the label is given it)
//      setclock 2026-12-22 08:30:05 ok|refused  (local date and time asked)
//    The Windows trace adds "end" at EndProgram, which a preloaded library
//    cannot see;
//  - shows the program a clock that runs TAMREL_PROBE_OFFSET seconds away
//    from the real one;
//  - with TAMREL_PROBE_SET=follow, takes a clock setting as a new offset
//    (the program sees its clock corrected); otherwise refuses it as a
//    process without the right would be refused.
// The real clock is never set from here, whatever the mode.
#include <QLabel>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

using ClockGettime = int (*)(clockid_t, timespec*);
using SetText = void (*)(QLabel*, const QString&);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::int64_t InitialOffset() {
  const char* text = std::getenv("TAMREL_PROBE_OFFSET");
  return text == nullptr ? 0 : std::strtoll(text, nullptr, 10) * kNanosPerSecond;
}

// In memory shared with the processes the program forks: holding the right,
// it sets the clock from a parent of its own, and the setting must show
// where the clock is read.
std::atomic<std::int64_t>& Offset() {
  static std::atomic<std::int64_t>* const offset = [] {
    void* shared = mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    static std::atomic<std::int64_t> unshared{0};
    auto* place = shared == MAP_FAILED ? &unshared : new (shared) std::atomic<std::int64_t>;
    place->store(InitialOffset());
    return place;
  }();
  return *offset;
}
// Made when the library loads, so before any fork.
[[maybe_unused]] const bool kOffsetMade = (Offset(), true);

bool FollowsSettings() {
  const char* mode = std::getenv("TAMREL_PROBE_SET");
  return mode != nullptr && std::strcmp(mode, "follow") == 0;
}

// Unbuffered and appended, so that every line is in the file even when the
// program leaves through _exit.
void Log(const std::string& line) {
  static const int fd = [] {
    const char* path = std::getenv("TAMREL_PROBE_LOG");
    return path == nullptr ? -1 : open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }();
  if (fd < 0) return;
  const std::string whole = line + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, whole.data(), whole.size());
}

std::int64_t Nanos(const timespec& t) { return t.tv_sec * kNanosPerSecond + t.tv_nsec; }
timespec FromNanos(std::int64_t n) {
  return {static_cast<time_t>(n / kNanosPerSecond), static_cast<long>(n % kNanosPerSecond)};
}

bool IsWallClock(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE; }

int RealClock(clockid_t id, timespec* out) {
  static const auto real = Next<ClockGettime>("clock_gettime");
  return real(id, out);
}

// "2026-12-22 08:30:05": the local date and time of `seconds`.
std::string LocalText(std::int64_t seconds) {
  const auto whole = static_cast<time_t>(seconds);
  std::tm local{};
  char text[32] = "?";
  if (localtime_r(&whole, &local) != nullptr) std::strftime(text, sizeof text, "%F %T", &local);
  return text;
}

int SetWallClock(std::int64_t wanted) {
  const bool follow = FollowsSettings();
  Log("setclock " + LocalText(wanted / kNanosPerSecond) + (follow ? " ok" : " refused"));
  if (!follow) {
    errno = EPERM;
    return -1;
  }
  timespec real{};
  RealClock(CLOCK_REALTIME, &real);
  Offset() = wanted - Nanos(real);
  return 0;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t id, timespec* out) {
  const int result = RealClock(id, out);
  if (result == 0 && IsWallClock(id)) *out = FromNanos(Nanos(*out) + Offset());
  return result;
}

int gettimeofday(timeval* out, void*) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *out = {now.tv_sec, now.tv_nsec / 1000};
  return 0;
}

time_t time(time_t* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (out != nullptr) *out = now.tv_sec;
  return now.tv_sec;
}

int clock_settime(clockid_t id, const timespec* wanted) {
  if (id != CLOCK_REALTIME) {
    errno = EINVAL;
    return -1;
  }
  return SetWallClock(Nanos(*wanted));
}

int settimeofday(const timeval* wanted, const struct timezone*) {
  if (wanted == nullptr) return 0;
  return SetWallClock(wanted->tv_sec * kNanosPerSecond + wanted->tv_usec * 1000);
}

// QLabel::setText(const QString&), by its mangled name: every caption the
// program writes passes here.
void _ZN6QLabel7setTextERK7QString(QLabel* label, const QString& text) {
  static const auto real = Next<SetText>("_ZN6QLabel7setTextERK7QString");
  Log("caption " + label->objectName().toStdString() + " " + text.toStdString());
  real(label, text);
}

}  // extern "C"
