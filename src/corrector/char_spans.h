// A text as characters, with the UTF-8 of any stretch of them at hand without
// encoding it again: the engine cuts texts by character positions but looks
// the pieces up as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

class CharSpans {
 public:
  explicit CharSpans(std::string_view text);

  std::size_t size() const { return chars_.size(); }
  std::u32string_view chars() const { return chars_; }
  std::u32string_view chars(std::size_t from, std::size_t to) const {
    return chars().substr(from, to - from);
  }
  // Characters from..to − 1 as UTF-8.
  std::string_view text(std::size_t from, std::size_t to) const {
    return std::string_view(utf8_).substr(offsets_[from], offsets_[to] - offsets_[from]);
  }
  std::string_view text() const { return utf8_; }

 private:
  std::u32string chars_;
  std::string utf8_;
  std::vector<std::size_t> offsets_;  // byte offset of each character, and the end
};

}  // namespace quillora
