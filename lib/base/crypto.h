// Hashes, HMAC, Ed25519 and constant-time comparison on OpenSSL 3 (EVP).
//
// Digests and MACs come back as raw bytes in a std::string, or as lower-case
// hexadecimal through the *Hex forms. Ed25519 keys are the raw 32-byte forms:
// the private key is the 32-byte seed of RFC 8032, the public key the 32-byte
// encoded point; signatures are 64 bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace base {

// Keeps OpenSSL set up until the process is gone: without this it tears
// itself down at exit before the destructors of objects made earlier run,
// and one of those that still needs a digest or a signature then crashes.
// Called first thing by a program's main.
void KeepCryptoUntilExit();

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kEd25519KeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// Raw digests.
std::string Sha1(std::string_view data);
std::string Sha256(std::string_view data);
std::string Sha384(std::string_view data);
std::string Sha512(std::string_view data);
// Lower-case hexadecimal digests.
std::string Sha1Hex(std::string_view data);
std::string Sha256Hex(std::string_view data);
std::string Sha384Hex(std::string_view data);
std::string Sha512Hex(std::string_view data);

// Incremental SHA-256 over data given in pieces.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
  // Adds data.
  void Update(std::string_view data);
  // The raw digest of everything added; the hasher then starts over empty.
  std::string Final();
  // Final() as lower-case hexadecimal.
  std::string FinalHex();
  // A hasher in this one's state, to go on apart from it; nullopt when the
  // state could not be copied (out of memory).
  std::optional<Sha256Hasher> Copy() const;

 private:
  struct Impl;
  explicit Sha256Hasher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// HMAC-SHA256 of data under key, raw and hexadecimal.
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HmacSha256Hex(std::string_view key, std::string_view data);

// Incremental HMAC-SHA256 under one key over data given in pieces.
class HmacSha256Hasher {
 public:
  explicit HmacSha256Hasher(std::string_view key);
  ~HmacSha256Hasher();
  HmacSha256Hasher(HmacSha256Hasher&&) noexcept;
  HmacSha256Hasher& operator=(HmacSha256Hasher&&) noexcept;
  // Adds data.
  void Update(std::string_view data);
  // The raw MAC of everything added; the hasher then starts over empty,
  // under the same key.
  std::string Final();
  // Final() as lower-case hexadecimal.
  std::string FinalHex();
  // A hasher in this one's state, to go on apart from it; nullopt when the
  // state could not be copied (out of memory).
  std::optional<HmacSha256Hasher> Copy() const;

 private:
  struct Impl;
  explicit HmacSha256Hasher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct Ed25519KeyPair {
  std::string public_key;   // 32 bytes
  std::string private_key;  // 32-byte seed
};
// A new random key pair.
Result<Ed25519KeyPair> Ed25519Generate();
// The public key of a 32-byte private seed.
Result<std::string> Ed25519PublicKey(std::string_view private_key);
// The 64-byte signature of message under the 32-byte private seed.
Result<std::string> Ed25519Sign(std::string_view private_key, std::string_view message);
// True when signature is a valid signature of message under public_key.
bool Ed25519Verify(std::string_view public_key, std::string_view message, std::string_view signature);

// Compares in time that depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace base
