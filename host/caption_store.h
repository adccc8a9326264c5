// The captions of Label1 and Label2 exactly as written: the tick compares
// them, so they are kept whole, however long. How much of one a label shows
// is the window's affair. Standard C++ only.
#pragma once

#include <string>
#include <string_view>

#include "host/host_services.h"

namespace tamrel {

class CaptionStore {
 public:
  const std::u16string& Caption(Label label) const {
    return label == Label::Label1 ? label1_ : label2_;
  }
  void SetCaption(Label label, std::u16string_view text) {
    (label == Label::Label1 ? label1_ : label2_).assign(text);
  }

 private:
  std::u16string label1_;
  std::u16string label2_;
};

}  // namespace tamrel
