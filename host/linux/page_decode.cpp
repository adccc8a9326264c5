// Body decoding on Linux: the page rule of host/page_decode.h, with ICU's
// GB18030 tables. Qt's own decoder drops a sequence cut off by the end of
// the input instead of marking it, so ICU is called directly, with a flush
// at the end and our own substitution.
#include "host/linux/page_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

#include "host/page_decode.h"

namespace tamrel::linux_host {
namespace {

// ICU's own substitute would depend on the converter; the page gets
// U+FFFD for every malformed piece, except a lone 0x80, which code page
// 936 and browsers read as the euro sign.
void SubstituteMalformed(const void*, UConverterToUnicodeArgs* args, const char* codeUnits,
                         int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  const UChar euro = 0x20AC;
  const UChar replacement = 0xFFFD;
  const bool isEuro = length == 1 && static_cast<unsigned char>(codeUnits[0]) == 0x80;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, isEuro ? &euro : &replacement, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::u16string DecodeGb18030WithIcu(std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("gb18030", &error));
  if (U_FAILURE(error)) return std::u16string(bytes.empty() ? 0 : 1, u'\uFFFD');
  ucnv_setToUCallBack(converter.get(), SubstituteMalformed, nullptr, nullptr, nullptr, &error);
  // Every byte yields at most one UTF-16 unit (a four-byte sequence
  // yields two), so this size is enough; the loop is a safeguard.
  std::u16string text(bytes.size() + 1, u'\0');
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  std::size_t written = 0;
  for (;;) {
    auto* target = reinterpret_cast<UChar*>(text.data()) + written;
    auto* const targetEnd = reinterpret_cast<UChar*>(text.data()) + text.size();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, targetEnd, &source, sourceEnd, nullptr, true, &error);
    written = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(text.data()));
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
    text.resize(text.size() * 2);
  }
  text.resize(written);
  return text;
}

}  // namespace

std::u16string DecodePageBody(std::string_view bytes, std::string_view contentType) {
  return DecodePageBodyWith(bytes, contentType, DecodeGb18030WithIcu);
}

}  // namespace tamrel::linux_host
