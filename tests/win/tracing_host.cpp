/*
 * Forwards calls on the clock, the panel's lines and the program's end to the wrapped objects, and
 * records those that change something in one shared trace file. Captions and the end are recorded
 * before the call goes on, clock settings after it, because their line carries the result. Reads
 * and event pumping leave no line. Without an open trace file the lines are dropped, but the calls
 * still go through.
 */
#include "tests/win/tracing_host.h"

#include <string>

namespace tamrel::win_test {
namespace {

HANDLE OpenTraceFile() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TAMREL_PROBE_LOG", path, MAX_PATH);
  // Zero means unset or empty; a value of MAX_PATH or more is the size needed, with the path not
  // copied.
  if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
  // Appending only: every line lands whole even if the program is ended
  // right after it.
  return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ToUtf8(std::u16string_view text) {
  // wchar_t is 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
  const std::wstring wide(text.begin(), text.end());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  // Empty text gives size 0 and skips the second call, so it comes out as an empty string.
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// Takes digits from the right and pads with zeros: 5 at width 2 gives "05". The width is a
// minimum, so larger values keep all their digits.
std::u16string Digits(int value, int width) {
  std::u16string out;
  for (int i = 0; i < width || value > 0; ++i, value /= 10)
    out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
  return out;
}

}  // namespace

TraceFile::TraceFile() : file_(OpenTraceFile()) {}

TraceFile::~TraceFile() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void TraceFile::Line(std::u16string_view line) {
  if (file_ == INVALID_HANDLE_VALUE) return;
  // The newline joins the text first, so that one write carries the whole line.
  const std::string bytes = ToUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

TracingClock::TracingClock(LocalClock& inner, TraceFile& trace) : inner_(inner), trace_(trace) {}

LocalNow TracingClock::ReadNow() { return inner_.ReadNow(); }

// Setting the date keeps the time of day, and setting the time keeps the
// date: the line names the kept part as it stood just before.
bool TracingClock::SetSystemDate(const DateValue& date) {
  const TimeValue kept = inner_.ReadNow().time;
  const bool ok = inner_.SetSystemDate(date);
  ClockLine(date, kept, ok);
  return ok;
}

bool TracingClock::SetSystemTime(const TimeValue& time) {
  const DateValue kept = inner_.ReadNow().date;
  const bool ok = inner_.SetSystemTime(time);
  ClockLine(kept, time, ok);
  return ok;
}

void TracingClock::ClockLine(const DateValue& date, const TimeValue& time, bool ok) {
  trace_.Line(u"setclock " + Digits(date.year, 4) + u"-" + Digits(date.month, 2) + u"-" +
              Digits(date.day, 2) + u" " + Digits(time.hour, 2) + u":" + Digits(time.minute, 2) +
              u":" + Digits(time.second, 2) + (ok ? u" ok" : u" refused"));
}

TracingLines::TracingLines(PanelLines& inner, TraceFile& trace) : inner_(inner), trace_(trace) {}

std::u16string TracingLines::Caption(Label label) const { return inner_.Caption(label); }

void TracingLines::SetCaption(Label label, std::u16string_view text) {
  trace_.Line((label == Label::Label1 ? u"caption Label1 " : u"caption Label2 ") +
              std::u16string(text));
  inner_.SetCaption(label, text);
}

void TracingLines::PumpEvents() { inner_.PumpEvents(); }

TracingEnd::TracingEnd(ProgramEnd& inner, TraceFile& trace) : inner_(inner), trace_(trace) {}

void TracingEnd::EndProgram() {
  // Must come first, as the inner call may not return.
  trace_.Line(u"end");
  inner_.EndProgram();
}

}  // namespace tamrel::win_test
