// The pretend clock of the end-to-end tests, and their trace. Preloaded
// into the real `tamrel` (within probe_shim.cpp), and linked into the test
// build of tamrel-clock that is started through a file capability, where
// the loader takes no preloaded library. It
//  - records every caption written to a label (probe_shim.cpp) and every
//    attempt to set the clock, one line each, in the file named by
//    TAMREL_PROBE_LOG, in the format that the Windows tests' tracing host
//    writes too:
//      caption Label1 <text>                    (as the label is given it)
//      setclock 2026-12-22 08:30:05 ok|refused  (local date and time asked)
//    followed here by the name of the process that asked (tamrel or
//    tamrel-clock). The Windows trace adds "end" at EndProgram, which a
//    preloaded library cannot see;
//  - shows the program a clock that runs the offset kept in the file
//    TAMREL_PROBE_CLOCK away from the real one;
//  - with TAMREL_PROBE_SET=follow, takes a clock setting as a new offset
//    (the program sees its clock corrected); with =fail, refuses it as the
//    kernel refuses an instant it cannot hold (EINVAL), which the program
//    asks again about each pass; otherwise refuses it as a process without
//    the right would be refused (EPERM);
//  - with TAMREL_PROBE_SET_DELAY_MS, makes each setting that moves the
//    clock by more than a minute take that long before it lands (it is
//    logged as it begins), so that a test can act while the date is being
//    set; the small corrections after it land at once, so the lines can
//    still come to agree.
// The real clock is never set from here, whatever the mode.
#include "tests/e2e/probe_clock.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kBigStep = 60 * kNanosPerSecond;

using ClockGettime = int (*)(clockid_t, timespec*);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The pretend clock's offset from the real one, in nanoseconds, lives in the
// 8-byte file that TAMREL_PROBE_CLOCK names, which the test writes before
// the start: the program sets the clock from tamrel-clock, a process of
// its own started by exec, and the setting must show where the panel
// reads the clock. Without the file the clock is the real one.
std::atomic<std::int64_t>& Offset() {
  static std::atomic<std::int64_t>* const offset = [] {
    static std::atomic<std::int64_t> unshared{0};
    const char* path = std::getenv("TAMREL_PROBE_CLOCK");
    const int fd = path == nullptr ? -1 : open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return &unshared;
    void* shared =
        mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);  // the mapping stays; the helper keeps no stray descriptor
    return shared == MAP_FAILED ? &unshared : static_cast<std::atomic<std::int64_t>*>(shared);
  }();
  return *offset;
}
// Made when the library loads, before the program's main.
[[maybe_unused]] const bool kOffsetMade = (Offset(), true);

// Which of the program's processes this is: "tamrel" or "tamrel-clock".
std::string ProcessName() {
  char name[64] = {};
  const int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : read(fd, name, sizeof name - 1);
  if (fd >= 0) close(fd);
  std::string text(name, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool SetMode(const char* wanted) {
  const char* mode = std::getenv("TAMREL_PROBE_SET");
  return mode != nullptr && std::strcmp(mode, wanted) == 0;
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

void SlowSetting(std::int64_t step) {
  if (step > -kBigStep && step < kBigStep) return;
  const char* delay = std::getenv("TAMREL_PROBE_SET_DELAY_MS");
  const long milliseconds = delay == nullptr ? 0 : std::strtol(delay, nullptr, 10);
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  while (milliseconds > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int SetWallClock(std::int64_t wanted) {
  const bool follow = SetMode("follow");
  Log("setclock " + LocalText(wanted / kNanosPerSecond) + (follow ? " ok " : " refused ") +
      ProcessName());
  if (!follow) {
    errno = SetMode("fail") ? EINVAL : EPERM;
    return -1;
  }
  timespec real{};
  RealClock(CLOCK_REALTIME, &real);
  SlowSetting(wanted - (Nanos(real) + Offset()));
  RealClock(CLOCK_REALTIME, &real);
  Offset() = wanted - Nanos(real);
  return 0;
}

}  // namespace

void ProbeLog(const std::string& line) { Log(line); }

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

}  // extern "C"
