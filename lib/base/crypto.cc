#include "lib/base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>

#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"

namespace base {
namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) {
    std::fputs("base: digest failed\n", stderr);
    std::abort();
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// SHA-256 fetched once: a digest named at every start is looked up among
// the providers each time, which costs more than hashing a small input.
const EVP_MD* Sha256Md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md != nullptr ? md : EVP_sha256();
}

}  // namespace

void KeepCryptoUntilExit() { (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

std::string Sha1(std::string_view d) { return Digest(EVP_sha1(), d); }
std::string Sha256(std::string_view d) { return Digest(Sha256Md(), d); }
std::string Sha384(std::string_view d) { return Digest(EVP_sha384(), d); }
std::string Sha512(std::string_view d) { return Digest(EVP_sha512(), d); }
std::string Sha1Hex(std::string_view d) { return HexEncode(Sha1(d)); }
std::string Sha256Hex(std::string_view d) { return HexEncode(Sha256(d)); }
std::string Sha384Hex(std::string_view d) { return HexEncode(Sha384(d)); }
std::string Sha512Hex(std::string_view d) { return HexEncode(Sha512(d)); }

struct Sha256Hasher::Impl {
  MdCtxPtr ctx{EVP_MD_CTX_new()};
  void Init() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), Sha256Md(), nullptr) != 1) {
      std::fputs("base: sha256 init failed\n", stderr);
      std::abort();
    }
  }
};

Sha256Hasher::Sha256Hasher() : impl_(std::make_unique<Impl>()) { impl_->Init(); }
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::Update(std::string_view data) { EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size()); }

std::string Sha256Hasher::Final() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx.get(), out, &len);
  impl_->Init();
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Sha256Hasher::FinalHex() { return HexEncode(Final()); }

Sha256Hasher::Sha256Hasher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::optional<Sha256Hasher> Sha256Hasher::Copy() const {
  auto impl = std::make_unique<Impl>();
  if (!impl->ctx || EVP_MD_CTX_copy_ex(impl->ctx.get(), impl_->ctx.get()) != 1) return std::nullopt;
  return Sha256Hasher(std::move(impl));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char kEmpty = 0;
  // HMAC() treats a null key as "reuse the previous key": pass a real pointer.
  const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), U(data), data.size(), out, &len)) {
    std::fputs("base: hmac failed\n", stderr);
    std::abort();
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) { return HexEncode(HmacSha256(key, data)); }

struct HmacSha256Hasher::Impl {
  struct CtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
  };
  std::unique_ptr<EVP_MAC_CTX, CtxFree> ctx;
  std::string key;
  // However the hasher goes (destroyed, or replaced by a move), its copy
  // of the key is wiped.
  ~Impl() { OPENSSL_cleanse(key.data(), key.size()); }
  void Init() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!ctx) ctx.reset(mac ? EVP_MAC_CTX_new(mac) : nullptr);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    static const unsigned char kEmpty = 0;
    // As for HMAC(): a null key would mean "reuse the previous key".
    const unsigned char* k = key.empty() ? &kEmpty : U(key);
    if (!ctx || EVP_MAC_init(ctx.get(), k, key.size(), params) != 1) {
      std::fputs("base: hmac init failed\n", stderr);
      std::abort();
    }
  }
};

HmacSha256Hasher::HmacSha256Hasher(std::string_view key) : impl_(std::make_unique<Impl>()) {
  impl_->key.assign(key);
  impl_->Init();
}
HmacSha256Hasher::HmacSha256Hasher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HmacSha256Hasher::~HmacSha256Hasher() = default;
HmacSha256Hasher::HmacSha256Hasher(HmacSha256Hasher&&) noexcept = default;
HmacSha256Hasher& HmacSha256Hasher::operator=(HmacSha256Hasher&&) noexcept = default;

void HmacSha256Hasher::Update(std::string_view data) { EVP_MAC_update(impl_->ctx.get(), U(data), data.size()); }

std::string HmacSha256Hasher::Final() {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  EVP_MAC_final(impl_->ctx.get(), out, &len, sizeof out);
  impl_->Init();
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string HmacSha256Hasher::FinalHex() { return HexEncode(Final()); }

std::optional<HmacSha256Hasher> HmacSha256Hasher::Copy() const {
  auto impl = std::make_unique<Impl>();
  impl->ctx.reset(EVP_MAC_CTX_dup(impl_->ctx.get()));
  if (!impl->ctx) return std::nullopt;
  impl->key = impl_->key;
  return HmacSha256Hasher(std::move(impl));
}

Result<std::string> Ed25519PublicKey(std::string_view private_key) {
  if (private_key.size() != kEd25519KeySize) return Fail("ed25519: private key must be 32 bytes", kInvalid);
  PkeyPtr k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, U(private_key), private_key.size()));
  if (!k) return Fail("ed25519: cannot load private key");
  std::string pub(kEd25519KeySize, '\0');
  size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(k.get(), reinterpret_cast<unsigned char*>(pub.data()), &len) != 1 ||
      len != kEd25519KeySize)
    return Fail("ed25519: cannot derive public key");
  return pub;
}

Result<Ed25519KeyPair> Ed25519Generate() {
  Ed25519KeyPair kp;
  kp.private_key = RandomBytes(kEd25519KeySize);
  kp.public_key = TRY(Ed25519PublicKey(kp.private_key));
  return kp;
}

Result<std::string> Ed25519Sign(std::string_view private_key, std::string_view message) {
  if (private_key.size() != kEd25519KeySize) return Fail("ed25519: private key must be 32 bytes", kInvalid);
  PkeyPtr k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, U(private_key), private_key.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!k || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1)
    return Fail("ed25519: cannot start signing");
  std::string sig(kEd25519SignatureSize, '\0');
  size_t len = sig.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, U(message), message.size()) != 1 ||
      len != kEd25519SignatureSize)
    return Fail("ed25519: signing failed");
  return sig;
}

bool Ed25519Verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
  PkeyPtr k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, U(public_key), public_key.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!k || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), U(signature), signature.size(), U(message), message.size()) == 1;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace base
