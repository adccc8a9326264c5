// The C runtime's clock_gettime, which the standard library's clocks read,
// defined here so that the thread library's own is not linked: its object
// also carries clock_settime, and with it an import of SetSystemTime, a
// call the panel must not even be able to make. Linked as an object of the
// program itself, so it is found before that library is searched.
#include <pthread_time.h>
#include <windows.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr long long kNanosPerSecond = 1'000'000'000;
// From 1601-01-01, where FILETIME counts, to 1970-01-01, in 100 ns.
constexpr long long kUnixEpochTicks = 116'444'736'000'000'000;

void Store(long long nanoseconds, timespec* out) {
  out->tv_sec = static_cast<time_t>(nanoseconds / kNanosPerSecond);
  out->tv_nsec = static_cast<long>(nanoseconds % kNanosPerSecond);
}

long long CounterNanoseconds() {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  const long long whole = count.QuadPart / frequency.QuadPart;
  const long long part = count.QuadPart % frequency.QuadPart;
  return whole * kNanosPerSecond + part * kNanosPerSecond / frequency.QuadPart;
}

}  // namespace

extern "C" int __cdecl clock_gettime(clockid_t clock, timespec* out) {
  if (out == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (clock == CLOCK_REALTIME) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const long long ticks =
        (static_cast<long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - kUnixEpochTicks;
    Store(ticks * 100, out);
    return 0;
  }
  if (clock == CLOCK_MONOTONIC) {
    Store(CounterNanoseconds(), out);
    return 0;
  }
  errno = EINVAL;
  return -1;
}
