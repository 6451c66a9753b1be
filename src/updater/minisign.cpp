/*
 * Turns the base64 text of a minisign key file or signature file into fixed-size structs, and
 * checks data against them with libsodium. Decoding has two layers: the outer base64 gives the
 * text file, whose lines are counted and matched by prefix, and the base64 lines inside it give
 * the algorithm tag, key id and key or signature bytes. Lengths and tags are settled there, so
 * verify_minisign works on complete structs and has only the key id and the two signatures left to
 * check.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text.h"

namespace quillora {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The result of the single sodium_init call is kept for the life of the process, so a failed start
// is not retried and later callers get false too.
bool sodium_ready() {
  // sodium_init is thread-safe and idempotent; 1 means it already ran.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The views point into `text`, which must outlive them. A final newline adds no empty entry, so a
// two-line file gives 2 entries with or without it; a further blank line does count and makes the
// parsers' exact line counts fail.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // A carriage return left on the trusted comment would change the bytes that the global
    // signature is checked over.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Standard base64 with padding, nothing else.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::unexpected("the signature library could not start");
  // Each full group of 4 characters gives at most 3 bytes, and the extra 3 leave room for an
  // incomplete last group: 56 characters reserve 45 bytes, of which at most 42 are used.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_base642bin stops at the first character it cannot use and can
  // still report success. Comparing that pointer with the end of the text is what refuses trailing
  // characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected("invalid base64 text");
  }
  out.resize(length);
  return out;
}

// Folds bad base64 and a wrong length into one error that starts with `what`. The exact size lets
// the parsers cut fields at fixed offsets without further checks.
std::expected<std::string, std::string> decode_exact(std::string_view base64, std::size_t size,
                                                     std::string_view what) {
  auto bytes = decode_base64(trim(base64));
  if (!bytes || bytes->size() != size) return std::unexpected(std::string(what) + " is not valid");
  return bytes;
}

// `from` must hold at least N bytes, because the length copied comes from the destination alone.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected("the public key is not a minisign public key");
  }
  // 42 bytes: the algorithm tag in the first 2, the key id in the 8 from offset 2, the key in the
  // 32 from offset 10.
  const auto bytes = decode_exact(lines[1], 2 + 8 + 32, "the public key");
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->substr(0, 2) != "Ed") return std::unexpected("the public key uses an unsupported algorithm");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  // 74 bytes, laid out like the public key but with a 64-byte signature from offset 10.
  const auto bytes = decode_exact(lines[1], 2 + 8 + 64, "the signature");
  if (!bytes) return std::unexpected(bytes.error());
  const auto global = decode_exact(lines[3], 64, "the signature's global signature");
  if (!global) return std::unexpected(global.error());

  MinisignSignature signature;
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::unexpected("the signature uses an unsupported algorithm");
  }
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
  // The prefix is dropped because the global signature is checked over the comment's own text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64_of_file) {
  const auto text = decode_base64(trim(base64_of_file));
  if (!text) return std::unexpected("the public key is not valid base64");
  return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64_of_file) {
  const auto text = decode_base64(trim(base64_of_file));
  if (!text) return std::unexpected("the signature is not valid base64");
  return parse_minisign_signature(*text);
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view data) {
  if (!sodium_ready()) return std::unexpected("the signature library could not start");
  // Comparing the ids first gives a wrong key its own message. A matching id proves nothing by
  // itself; the two signature checks below decide.
  if (signature.key_id != key.key_id) {
    return std::unexpected("the package was signed by a different key than the configured one");
  }

  // Declared outside the branch because `message` may point into it until the signature check is
  // done.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_length = data.size();
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_length, nullptr, 0);
    message = digest.data();
    message_length = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_length, key.key.data()) != 0) {
    return std::unexpected("the package's signature does not match");
  }

  // The signature's 64 bytes come first, so the 14-byte comment "quillora 1.0.5" gives a 78-byte
  // message. Including them ties the comment to this signature: a comment signed for another
  // package fails here.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not match");
  }
  return {};
}

}  // namespace quillora
