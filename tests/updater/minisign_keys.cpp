/*
 * Makes real minisign keys and signatures by running the command-line tool, which must be on the
 * PATH, and converts them to and from base64 with libsodium. The constructor creates a private
 * temporary folder with both key files, sign() works inside it, and the destructor removes it.
 * Failures surface as exceptions, which end the test that needed the key.
 */
#include "updater/minisign_keys.h"

#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "base/files.h"

namespace quillora::testing {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The tool's output is discarded, so the exception carries the command itself.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

std::string read_or_throw(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) throw std::runtime_error("cannot read " + path.string());
  return *text;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  // The macro's length includes a terminating NUL: 3 bytes need 4 characters plus 1, so 5 are
  // reserved and 4 remain after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string decode_base64(std::string_view text) {
  // Decoded data is shorter than its text, 4 characters giving at most 3 bytes, so this size is
  // enough until the real length is known.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("invalid base64");
  }
  out.resize(length);
  return out;
}

MinisignKeyPair::MinisignKeyPair() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillora-keys-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // With -W the secret key has no password, so the tool does not stop to ask for one.
  run("minisign -G -W -p " + quoted(folder_ / "pub") + " -s " + quoted(folder_ / "sec"));
}

MinisignKeyPair::~MinisignKeyPair() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string MinisignKeyPair::public_key_base64() const { return encode_base64(read_or_throw(folder_ / "pub")); }

// Uses the same two file names on every call, so calls on one object must not overlap.
std::string MinisignKeyPair::sign(std::string_view content, Form form, std::string_view trusted_comment) const {
  const auto file = folder_ / "package";
  const auto signature = folder_ / "package.minisig";
  if (!write_file_atomically(file, content)) throw std::runtime_error("cannot write the package");
  run("minisign -S -W -s " + quoted(folder_ / "sec") + " -m " + quoted(file) + " -x " + quoted(signature) +
      " -t '" + std::string(trusted_comment) + "'" + (form == Form::Legacy ? " -l" : ""));
  return encode_base64(read_or_throw(signature));
}

}  // namespace quillora::testing
