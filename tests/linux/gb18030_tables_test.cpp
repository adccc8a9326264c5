// Our GB18030 tables against ICU's, every well-formed sequence: the page
// is read without ICU, and must read exactly as it did with it.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <optional>
#include <string>

#include "host/page_decode.h"

namespace tamrel {
namespace {

// Lets unique_ptr own ICU's C handle; it runs only for a non-null pointer.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

class Gb18030TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode error = U_ZERO_ERROR;
    icu_.reset(ucnv_open("gb18030", &error));
    // By default ICU puts U+FFFD in place of bytes it cannot map and reports success; stopping
    // turns them into an error. ICU calls return at once if error already holds a failure, so the
    // assertion below covers the open too.
    ucnv_setToUCallBack(icu_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    ASSERT_TRUE(U_SUCCESS(error));
  }

  std::optional<std::u16string> Icu(const std::string& bytes) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(icu_.get());
    // One sequence gives at most a surrogate pair, so four units leave room for the terminator,
    // which length does not count.
    std::u16string text(4, u'\0');
    const int32_t length = ucnv_toUChars(icu_.get(), reinterpret_cast<UChar*>(text.data()), 4,
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    if (U_FAILURE(error)) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
  }

  // Counts the sequences whose reading differs, naming the first few.
  void Compare(const std::string& bytes, int& differences) {
    // nullopt equals no text, not even an empty one, so a sequence ICU refuses must yield no value
    // here either.
    if (ConvertGb18030Run(bytes) == Icu(bytes)) return;
    if (++differences <= 5) ADD_FAILURE() << ::testing::PrintToString(bytes) << " differs";
  }

  std::unique_ptr<UConverter, ConverterCloser> icu_;
};

// 126 leads by 190 trails make 23,940 sequences; 0x7F is not a trail byte in GB18030.
TEST_F(Gb18030TablesTest, EveryTwoByteSequenceAsIcuReadsIt) {
  int differences = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F) Compare({char(lead), char(trail)}, differences);
  EXPECT_EQ(differences, 0);
}

// 126 * 10 * 126 * 10 = 1,587,600 sequences, unassigned ones included.
TEST_F(Gb18030TablesTest, EveryFourByteSequenceAsIcuReadsIt) {
  int differences = 0;
  for (int b1 = 0x81; b1 <= 0xFE; ++b1)
    for (int b2 = 0x30; b2 <= 0x39; ++b2)
      for (int b3 = 0x81; b3 <= 0xFE; ++b3)
        for (int b4 = 0x30; b4 <= 0x39; ++b4)
          Compare({char(b1), char(b2), char(b3), char(b4)}, differences);
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace tamrel
