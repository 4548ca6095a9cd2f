#include "lib/base/crypto.h"

#include <set>

#include <gtest/gtest.h>

#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"

namespace base {
namespace {

std::string Unhex(std::string_view h) { return *HexDecode(h); }

TEST(Crypto, DigestVectors) {
  const std::string abc = "abc";
  EXPECT_EQ(Sha1Hex(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha384Hex(abc),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(Sha512Hex(abc),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256(abc).size(), kSha256Size);
  EXPECT_EQ(HexEncode(Sha256(abc)), Sha256Hex(abc));
}

TEST(Crypto, IncrementalSha256MatchesOneShotAndRestarts) {
  const std::string msg = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256Hasher h;
  for (size_t i = 0; i < msg.size(); i += 5) h.Update(std::string_view(msg).substr(i, 5));
  EXPECT_EQ(h.FinalHex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  h.Update("abc");
  EXPECT_EQ(h.FinalHex(), Sha256Hex("abc"));
}

TEST(Crypto, HmacSha256Rfc4231) {
  EXPECT_EQ(HmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Keys longer than the block are hashed first (RFC 4231 case 6).
  EXPECT_EQ(HmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(HmacSha256("", "x").size(), 32u);
}

TEST(Crypto, IncrementalHmacSha256MatchesOneShotAndRestarts) {
  const std::string key(131, '\xaa');
  const std::string msg = "Test Using Larger Than Block-Size Key - Hash Key First";
  HmacSha256Hasher h(key);
  for (size_t i = 0; i < msg.size(); i += 7) h.Update(std::string_view(msg).substr(i, 7));
  EXPECT_EQ(h.FinalHex(), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  h.Update("Hi There");  // the same key again after Final
  EXPECT_EQ(h.Final(), HmacSha256(key, "Hi There"));
  HmacSha256Hasher empty("");
  EXPECT_EQ(empty.Final(), HmacSha256("", ""));
}

TEST(Crypto, CopiedSha256GoesOnApart) {
  Sha256Hasher h;
  h.Update("abc");
  std::optional<Sha256Hasher> copy = h.Copy();
  ASSERT_TRUE(copy.has_value());
  h.Update("def");
  copy->Update("xyz");
  EXPECT_EQ(h.Final(), Sha256("abcdef"));
  EXPECT_EQ(copy->Final(), Sha256("abcxyz"));
}

TEST(Crypto, CopiedHmacSha256GoesOnApart) {
  HmacSha256Hasher h("key");
  h.Update("abc");
  auto copy = h.Copy();
  ASSERT_TRUE(copy.has_value());
  copy->Update("def");
  h.Update("xyz");
  EXPECT_EQ(copy->Final(), HmacSha256("key", "abcdef"));
  EXPECT_EQ(h.Final(), HmacSha256("key", "abcxyz"));
  copy->Update("again");  // the copy starts over under the same key too
  EXPECT_EQ(copy->Final(), HmacSha256("key", "again"));
}

TEST(Crypto, Ed25519Rfc8032Test1) {
  const std::string priv = Unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::string pub = Unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string sig = Unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
      "24655141438e7a100b");
  EXPECT_EQ(*Ed25519PublicKey(priv), pub);
  EXPECT_EQ(*Ed25519Sign(priv, ""), sig);
  EXPECT_TRUE(Ed25519Verify(pub, "", sig));
  EXPECT_FALSE(Ed25519Verify(pub, "x", sig));
  std::string bent = sig;
  bent[10] ^= 1;
  EXPECT_FALSE(Ed25519Verify(pub, "", bent));
  EXPECT_FALSE(Ed25519Verify(pub, "", sig.substr(1)));
  EXPECT_FALSE(Ed25519Sign("short", "m"));
  EXPECT_TRUE(Ed25519Sign("short", "m").error().Is(kInvalid));
}

TEST(Crypto, Ed25519GeneratedKeysSignAndVerify) {
  auto a = Ed25519Generate();
  auto b = Ed25519Generate();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->private_key, b->private_key);
  auto sig = Ed25519Sign(a->private_key, "message");
  ASSERT_TRUE(sig);
  EXPECT_TRUE(Ed25519Verify(a->public_key, "message", *sig));
  EXPECT_FALSE(Ed25519Verify(b->public_key, "message", *sig));
}

TEST(Crypto, RandomAndConstantTimeEqual) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) seen.insert(RandomBytes(16));
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_TRUE(ConstantTimeEqual("secret", "secret"));
  EXPECT_FALSE(ConstantTimeEqual("secret", "secreT"));
  EXPECT_FALSE(ConstantTimeEqual("secret", "secret1"));
  EXPECT_TRUE(ConstantTimeEqual("", ""));
}

TEST(Crypto, SecureRandomBytesFillsEveryByteAsked) {
  std::set<std::string> seen;
  for (size_t n : {size_t{0}, size_t{32}, size_t{1} << 20}) {
    auto got = SecureRandomBytes(n);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->size(), n);
    seen.insert(*got);
  }
  auto again = SecureRandomBytes(32);
  ASSERT_TRUE(again);
  EXPECT_FALSE(seen.contains(*again));
  // A megabyte of zeros would mean the tail was never filled.
  auto big = SecureRandomBytes(1 << 20);
  ASSERT_TRUE(big);
  EXPECT_NE(big->substr(big->size() - 64), std::string(64, '\0'));
}

}  // namespace
}  // namespace base
