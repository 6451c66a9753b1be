// Minisign public keys and signatures, verified with libsodium (Ed25519).
// Both the configured key and a release's signature arrive as base64 of the
// whole text file that minisign writes (comment line first).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillora {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  // Prehashed ("ED"): the signature covers the BLAKE2b-512 digest of the
  // file; otherwise ("Ed") the file itself.
  bool prehashed = false;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  // Covers `signature` followed by `trusted_comment`.
  std::array<std::uint8_t, 64> global_signature{};
};

// Base64 of the two-line public-key file.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64_of_file);

// Base64 of the four-line signature file.
std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64_of_file);

// Checks the key id, the signature over `data` and the global signature over
// the trusted comment; the error says which failed.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view data);

}  // namespace quillora
