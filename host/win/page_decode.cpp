// The code page that reads GBK on Windows, under the page rule of
// host/page_decode.h.
#include "host/win/page_decode.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "host/page_decode.h"

namespace tamrel::win_host {
namespace {

// GB18030 where the system has it (every Windows since 2000; Wine 8 does
// not), else GBK, which reads the same two-byte characters.
unsigned GbkFamilyCodePage() {
  static const unsigned codePage =
      IsValidCodePage(kGb18030CodePage) ? kGb18030CodePage : kGbkCodePage;
  return codePage;
}

// The code page's reading of well-formed pieces; nullopt when it refuses
// any of them.
std::optional<std::u16string> ConvertRun(std::string_view run) {
  if (run.empty()) return std::u16string();
  const unsigned codePage = GbkFamilyCodePage();
  const DWORD flags = MB_ERR_INVALID_CHARS;
  const int inSize = static_cast<int>(run.size());
  const int outSize = MultiByteToWideChar(codePage, flags, run.data(), inSize, nullptr, 0);
  if (outSize <= 0) return std::nullopt;
  std::vector<wchar_t> wide(static_cast<size_t>(outSize));
  if (MultiByteToWideChar(codePage, flags, run.data(), inSize, wide.data(), outSize) != outSize)
    return std::nullopt;
  return std::u16string(wide.begin(), wide.end());
}

std::u16string DecodeGbkFamily(std::string_view bytes) { return DecodeGb18030(bytes, ConvertRun); }

}  // namespace

std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType) {
  return DecodePageBodyWith(bytes, contentType, DecodeGbkFamily);
}

}  // namespace tamrel::win_host
