/*
 * Checks key decoding, signature decoding and verification against signatures made by the real
 * minisign tool. Every fixture has its own key pair, and verify() chains decoding and checking so
 * that a test sees one error whichever step refused. Verification reports a wrong key id, a wrong
 * package signature and a wrong trusted comment as different errors, and the tests alter one of
 * these at a time.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/minisign_keys.h"

namespace quillora {
namespace {

using testing::encode_base64;
using testing::MinisignKeyPair;

class Minisign : public ::testing::Test {
 protected:
  // Dereferencing is allowed because the pair's own key is expected to decode.
  MinisignPublicKey key() const { return *decode_minisign_public_key(keys_.public_key_base64()); }

  std::expected<void, std::string> verify(std::string_view signature_base64, std::string_view data) const {
    const auto signature = decode_minisign_signature(signature_base64);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign(key(), *signature, data);
  }

  MinisignKeyPair keys_;
  // The literal is split because the E would otherwise be read as part of the hex escape. The
  // explicit length keeps the embedded NUL: 1 + 17 + 1 + 1 bytes, plus the literal's own
  // terminating NUL, make 21.
  const std::string package_ = std::string("\x7f" "ELF package bytes\0\xff", 21);
};

TEST_F(Minisign, ConfiguredKeyIs152CharactersOfBase64) {
  // 152 base64 characters stand for 112 to 114 bytes, the whole key file with its comment line.
  EXPECT_EQ(keys_.public_key_base64().size(), 152u);
  EXPECT_TRUE(decode_minisign_public_key(keys_.public_key_base64()));
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (const auto form : {MinisignKeyPair::Form::Prehashed, MinisignKeyPair::Form::Legacy}) {
    const auto signature = keys_.sign(package_, form);
    EXPECT_EQ(decode_minisign_signature(signature)->prehashed, form == MinisignKeyPair::Form::Prehashed);
    EXPECT_TRUE(verify(signature, package_));
    EXPECT_EQ(verify(signature, package_ + "x").error(), "the package's signature does not match");
  }
}

TEST_F(Minisign, RefusesAnotherKeysSignature) {
  const MinisignKeyPair other;
  EXPECT_EQ(verify(other.sign(package_), package_).error(),
            "the package was signed by a different key than the configured one");

  // The same key id with another key's signature bytes still fails on the signature.
  auto forged = *decode_minisign_signature(other.sign(package_));
  // Copying the id gets past the key comparison, so the signature check itself has to refuse.
  forged.key_id = key().key_id;
  EXPECT_EQ(verify_minisign(key(), forged, package_).error(), "the package's signature does not match");
}

TEST_F(Minisign, RefusesAnEditedTrustedComment) {
  auto signature = *decode_minisign_signature(keys_.sign(package_));
  // The package signature still matches here; only the separate signature over the comment can
  // notice the edit.
  signature.trusted_comment += " edited";
  EXPECT_EQ(verify_minisign(key(), signature, package_).error(), "the signature's trusted comment does not match");
}

TEST_F(Minisign, RefusesMalformedTexts) {
  const std::string good_key_file = "untrusted comment: k\nRWRNhvRChYn+H97BQvUwOrX36sdojIVo05zVVqRsRsyYeDeN18RuLu/p\n";
  // The unedited text must decode first, otherwise the refusals below would prove nothing. The bad
  // variants are invalid base64, a missing comment line, a shortened key and a changed start of
  // the key line.
  ASSERT_TRUE(decode_minisign_public_key(encode_base64(good_key_file)));
  for (const std::string& bad : {std::string("not base64!"), encode_base64("RWRNhvRChYn+H97BQvUwOrX36sdojIVo05zVVqRsRsyYeDeN18RuLu/p\n"),
                                 encode_base64("untrusted comment: k\nRWRNhvRChYn+H97BQvUwOrX36sdojIVo05zVVq\n"),
                                 encode_base64("untrusted comment: k\nRURNhvRChYn+H97BQvUwOrX36sdojIVo05zVVqRsRsyYeDeN18RuLu/p\n")}) {
    EXPECT_FALSE(decode_minisign_public_key(bad)) << bad;
  }

  const auto signature_file = testing::decode_base64(keys_.sign(package_));
  ASSERT_TRUE(decode_minisign_signature(encode_base64(signature_file)));
  // Starting at size - 2 skips the final newline. For "a\nb\n" the search starts at 2, finds the
  // newline at 1 and keeps "a\n".
  const auto without_last_line = signature_file.substr(0, signature_file.rfind('\n', signature_file.size() - 2) + 1);
  EXPECT_FALSE(decode_minisign_signature(encode_base64(without_last_line)));
  // All four lines are present, but the decoded fields are far too short.
  EXPECT_FALSE(decode_minisign_signature(encode_base64("untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n")));
  EXPECT_FALSE(decode_minisign_signature("%%%"));
}

}  // namespace
}  // namespace quillora
