#include "corrector/char_spans.h"

#include "base/text.h"

namespace quillora {

CharSpans::CharSpans(std::string_view text) : chars_(to_code_points(text)) {
  // Encoded afresh, so that invalid input maps onto the characters it decoded to.
  offsets_.reserve(chars_.size() + 1);
  for (const char32_t c : chars_) {
    offsets_.push_back(utf8_.size());
    utf8_ += to_utf8(c);
  }
  offsets_.push_back(utf8_.size());
}

}  // namespace quillora
