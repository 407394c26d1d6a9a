/*
 * Checks RSA SHA-1 signing and verifying, public key derivation, fingerprints and key generation
 * against the openssl command-line program, driven through the OpensslCli helper. One key pair
 * named "shop" is made once for the whole suite, and its private and public key text is shared by
 * every test. Each test compares what this library gives with what the openssl program gives for
 * the same key and bytes. It then checks that altered, empty or wrong inputs are refused.
 */
#include "platform/crypto/rsa_signature.h"

#include <gtest/gtest.h>

#include "platform/crypto/openssl_cli_testing.h"

namespace platform::crypto {
namespace {

class RsaSignatureTest : public ::testing::Test {
 protected:
  // Runs once before the first test, so the slow key generation happens once; the members are
  // pointers so that they can be built here and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    openssl_ = new testing::OpensslCli();
    // The name "shop" identifies the key to the helper, and later calls such as SignSha1("shop",
    // ...) and Read("shop.pub") refer back to it.
    private_key_ = new std::string(openssl_->MakeRsaKey("shop"));
    public_key_ = new std::string(openssl_->PublicKey("shop"));
  }
  static void TearDownTestSuite() {
    delete public_key_;
    delete private_key_;
    delete openssl_;
  }
  static testing::OpensslCli* openssl_;
  static std::string* private_key_;
  static std::string* public_key_;
};

testing::OpensslCli* RsaSignatureTest::openssl_ = nullptr;
std::string* RsaSignatureTest::private_key_ = nullptr;
std::string* RsaSignatureTest::public_key_ = nullptr;

TEST_F(RsaSignatureTest, SignsAsTheOpensslProgramDoes) {
  const std::string text =
      "app_id=2016&biz_content={\"subject\":\"\\u6d4b\"}&charset=utf-8";
  const core::Result<std::string> ours = RsaSha1Sign(*private_key_, text);
  ASSERT_TRUE(ours) << ours.reason();
  // PKCS #1 v1.5 is deterministic: the same bytes, not just a valid signature.
  EXPECT_EQ(*ours, openssl_->SignSha1("shop", text));
  EXPECT_TRUE(RsaSha1Verify(*public_key_, text, *ours));
}

TEST_F(RsaSignatureTest, VerifiesOnlyTheExactBytes) {
  const std::string text = R"({"code":"10000","msg":"Success"})";
  const std::string signature = openssl_->SignSha1("shop", text);
  EXPECT_TRUE(RsaSha1Verify(*public_key_, text, signature));
  // Any change to the signed bytes makes the check fail, even a trailing space.
  EXPECT_FALSE(RsaSha1Verify(*public_key_, text + " ", signature));
  EXPECT_FALSE(RsaSha1Verify(*public_key_,
                             R"({"code":"10000", "msg":"Success"})",
                             signature));  // re-spaced JSON is other bytes
  // Replacing the first four base64 characters changes the signature's bytes.
  EXPECT_FALSE(RsaSha1Verify(*public_key_, text, "AAAA" + signature.substr(4)));
  EXPECT_FALSE(RsaSha1Verify(*public_key_, text, "not base64!"));
  // An empty key, and a private key given where a public one is expected, both make the check
  // false rather than true.
  EXPECT_FALSE(RsaSha1Verify("", text, signature));
  EXPECT_FALSE(RsaSha1Verify(*private_key_, text, signature));
}

TEST_F(RsaSignatureTest, DerivesThePublicKey) {
  const core::Result<std::string> derived = RsaPublicKeyOf(*private_key_);
  ASSERT_TRUE(derived);
  EXPECT_EQ(*derived, *public_key_);
}

TEST_F(RsaSignatureTest, FingerprintIsTheOpensslSha256OfThePublicKey) {
  openssl_->PublicKey("shop");  // writes shop.pub, the DER public key
  const std::string want =
      openssl_->Digest("-sha256", openssl_->Read("shop.pub"));
  // A SHA-256 digest is 32 bytes, or 64 hex characters; checking the length first stops an empty
  // or failed digest from making the comparisons below meaningless.
  ASSERT_EQ(want.size(), 64u);
  const auto fingerprint = [](std::string_view key) {
    const core::Result<std::string> made = RsaKeyFingerprint(key);
    // A failure becomes its reason in parentheses, so a test fails with a readable message instead
    // of dereferencing an error, and that text can never equal the 64-character digest.
    return made ? *made : "(" + made.reason() + ")";
  };
  // The same pair, from either of its keys.
  EXPECT_EQ(fingerprint(*private_key_), want);
  EXPECT_EQ(fingerprint(*public_key_), want);
  const core::Result<std::string> other = GenerateRsaPrivateKey(1024);
  ASSERT_TRUE(other);
  EXPECT_NE(fingerprint(*other), want);
  EXPECT_FALSE(RsaKeyFingerprint(""));
  EXPECT_FALSE(RsaKeyFingerprint("bm90IGEga2V5"));  // "not a key"
}

TEST_F(RsaSignatureTest, RefusesKeysThatDoNotRead) {
  EXPECT_FALSE(RsaSha1Sign("", "x"));
  EXPECT_FALSE(RsaSha1Sign("bm90IGEga2V5", "x"));  // "not a key"
  // A public key cannot sign.
  EXPECT_FALSE(RsaSha1Sign(*public_key_, "x"));
  const core::Result<std::string> refused =
      RsaSha1Sign("MIIB" + *public_key_, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.reason().find("MIIB"), std::string::npos);  // no key text
  EXPECT_FALSE(RsaPublicKeyOf("%%%%"));
}

TEST_F(RsaSignatureTest, GeneratesAFreshPkcs8KeyPairTheOpensslProgramReads) {
  const core::Result<std::string> first = GenerateRsaPrivateKey(1024);
  const core::Result<std::string> second = GenerateRsaPrivateKey(1024);
  ASSERT_TRUE(first) << first.reason();
  ASSERT_TRUE(second) << second.reason();
  // Two calls give different keys, so each generation is fresh.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->find_first_of("\r\n "), std::string::npos);  // one line
  // The openssl program reads it as an unencrypted PKCS #8 RSA-1024 key and
  // derives the public key we do.
  openssl_->Write("made.b64", *first);
  // The key text is decoded from base64 to DER, read as unencrypted PKCS #8 and printed as text.
  // Only then does made.txt hold the bit-size line that is checked below.
  openssl_->Run({"base64", "-d", "-A", "-in", "made.b64", "-out", "made.der"});
  openssl_->Run({"pkcs8", "-nocrypt", "-inform", "DER", "-in", "made.der",
                 "-out", "made.pem"});
  openssl_->Run(
      {"rsa", "-in", "made.pem", "-text", "-noout", "-out", "made.txt"});
  EXPECT_NE(openssl_->Read("made.txt").find("Private-Key: (1024 bit"),
            std::string::npos);
  const core::Result<std::string> public_key = RsaPublicKeyOf(*first);
  ASSERT_TRUE(public_key);
  // Our public key and the openssl program's public key for the generated key are the same text.
  EXPECT_EQ(*public_key, openssl_->PublicKey("made"));
  EXPECT_EQ(public_key->size(), 216u);  // as the shop registers it
  EXPECT_TRUE(IsRsaPublicKey(*public_key));
  EXPECT_FALSE(IsRsaPublicKey(*first));
  EXPECT_FALSE(IsRsaPublicKey(""));
  const std::string text = "biz_content={}";
  // A generated key signs byte for byte as the openssl program does with the same key.
  EXPECT_EQ(*RsaSha1Sign(*first, text), openssl_->SignSha1("made", text));
}

}  // namespace
}  // namespace platform::crypto
