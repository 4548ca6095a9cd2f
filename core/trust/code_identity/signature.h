// Signed pages and the key list. A page carries one signature tag in its
// head whose signature covers both forms of its code identity, so a signed
// page stays signed while its text and data are edited, and any change of
// what runs, as either form sees it, breaks the signature. The key list names the
// signing keys and the revoked keys, releases and codes; it is itself signed
// by a root key. Only checking happens here; signing is done elsewhere.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/code_identity/codeset.h"
#include "lib/base/error.h"

namespace fernwick::codeset {

// Error codes: a page without a signature, and every other refusal.
inline constexpr std::string_view kNotSigned = "not_signed";
inline constexpr std::string_view kSignatureMismatch = "signature_mismatch";
inline constexpr std::string_view kNotSignedText = "codeset: the document is not signed";
inline constexpr std::string_view kSignatureMismatchText = "codeset: the signature does not match";

struct Signature {
  std::string Key, App, Version;
  bool operator==(const Signature&) const = default;
};

// The key list file as written.
struct KeyBundle {
  int64_t Schema = 0;
  std::string RootPublic;
  std::map<std::string, std::string> Signing;  // id -> encoded public key
  std::vector<std::string> RevokedKeys, RevokedReleases, RevokedCodes;
  std::string RootSig;
};

// The verified key list in force.
struct Keys {
  std::map<std::string, std::string> Signing;  // id -> 32-byte public key
  std::set<std::string> RevokedKeys, RevokedReleases, RevokedCodes;
};

// The bytes a page's signature signs: "wisp-signature-v1", then "key=",
// "app=", "version=", "code=" (the first-form hash) and "code2=" (the
// second-form hash), one line each, every line ended by a line feed.
std::string SignedStatement(std::string_view key, std::string_view app, std::string_view version, const Set& set);
// The bytes the root key signs.
std::string KeysStatement(const KeyBundle& bundle);
// Reads and checks a key list file.
base::Result<Keys> ParseKeys(std::string_view file);
// The built-in key list (keys.json), checked at first use; a broken one
// stops the program.
const Keys& EmbeddedKeys();

// Checks the signature of a page's code identity. Errors carry kNotSigned
// or kSignatureMismatch.
base::Result<Signature> Verify(const Keys& keys, const Set& set);

}  // namespace fernwick::codeset
