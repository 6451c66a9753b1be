// A throw-away minisign key pair made with the minisign tool, for signing
// test packages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillora::testing {

std::string encode_base64(std::string_view bytes);
std::string decode_base64(std::string_view text);

class MinisignKeyPair {
 public:
  MinisignKeyPair();
  ~MinisignKeyPair();
  MinisignKeyPair(const MinisignKeyPair&) = delete;
  MinisignKeyPair& operator=(const MinisignKeyPair&) = delete;

  // Base64 of the two-line public-key file, as the configuration holds it.
  std::string public_key_base64() const;

  enum class Form { Prehashed, Legacy };
  // Base64 of the signature file for `content`, by default as the maker
  // signs release 1.0.5.
  std::string sign(std::string_view content, Form form = Form::Prehashed,
                   std::string_view trusted_comment = "quillora 1.0.5") const;

 private:
  std::filesystem::path folder_;
};

}  // namespace quillora::testing
