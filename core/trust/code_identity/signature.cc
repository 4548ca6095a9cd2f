#include "core/trust/code_identity/signature.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

#include "core/trust/code_identity/code_list.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::codeset {

extern const std::string_view kKeysJson;

namespace {

const re2::RE2& IdPattern() {
  static const re2::RE2 re(R"(^[A-Za-z0-9._/@-]{1,64}$)");
  return re;
}

std::unexpected<base::Error> Mismatch(std::string detail) {
  return base::FailWrap(kSignatureMismatchText, base::Error(std::move(detail)), kSignatureMismatch);
}

struct Parsed {
  std::string key, app, version, sig;
};

base::Result<Parsed> ParseSignature(std::string_view content) {
  std::vector<std::string> fields = base::Fields(content);
  if (fields.size() != 5 || fields[0] != "v1") return Mismatch("not a v1 signature");
  std::map<std::string, std::string> values;
  for (size_t i = 1; i < fields.size(); ++i) {
    size_t eq = fields[i].find('=');
    if (eq == std::string::npos) return Mismatch("malformed field " + base::Quote(fields[i]));
    std::string name = fields[i].substr(0, eq);
    if (!values[name].empty()) return Mismatch("malformed field " + base::Quote(name));
    values[name] = fields[i].substr(eq + 1);
  }
  Parsed p{values["key"], values["app"], values["version"], {}};
  for (const std::string* v : {&p.key, &p.app, &p.version}) {
    if (!re2::RE2::FullMatch(*v, IdPattern())) return Mismatch("malformed key, app or version");
  }
  auto sig = base::Base64RawURLDecode(values["sig"]);
  if (!sig || sig->size() != base::kEd25519SignatureSize) return Mismatch("malformed sig");
  p.sig = std::move(*sig);
  return p;
}

base::Result<std::vector<std::string>> StringList(const json::Value& root, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = root.Find(key);
  if (v == nullptr || v->IsNull()) return out;
  if (!v->IsArray()) return base::Failf("codeset: malformed key list: {} is not a list", key);
  for (const json::Value& e : v->array()) {
    if (!e.IsString()) return base::Failf("codeset: malformed key list: {} holds a value that is not text", key);
    out.push_back(e.string());
  }
  return out;
}

base::Result<std::string> TextField(const json::Value& root, std::string_view key) {
  const json::Value* v = root.Find(key);
  if (v == nullptr || v->IsNull()) return std::string();
  if (!v->IsString()) return base::Failf("codeset: malformed key list: {} is not text", key);
  return v->string();
}

base::Result<KeyBundle> DecodeBundle(std::string_view file) {
  auto root = json::Read(file);
  if (!root) return base::FailWrap("codeset: malformed key list", root.error());
  if (!root->IsObject()) return base::Fail("codeset: malformed key list: not an object");
  KeyBundle b;
  if (const json::Value* s = root->Find("schema"); s != nullptr && !s->IsNull()) {
    auto n = s->AsInt();
    if (!n) return base::FailWrap("codeset: malformed key list", n.error());
    b.Schema = *n;
  }
  b.RootPublic = TRY(TextField(*root, "rootPublic"));
  b.RootSig = TRY(TextField(*root, "rootSig"));
  if (const json::Value* s = root->Find("signing"); s != nullptr && !s->IsNull()) {
    if (!s->IsObject()) return base::Fail("codeset: malformed key list: signing is not an object");
    for (const auto& m : s->object()) {
      if (!m.value.IsString()) return base::Fail("codeset: malformed key list: a signing key is not text");
      b.Signing[m.key] = m.value.string();
    }
  }
  b.RevokedKeys = TRY(StringList(*root, "revokedKeys"));
  b.RevokedReleases = TRY(StringList(*root, "revokedReleases"));
  b.RevokedCodes = TRY(StringList(*root, "revokedCodes"));
  return b;
}

// Checks each entry against the pattern and for repeats.
base::Result<std::set<std::string>> UniqueSet(const std::vector<std::string>& list, const re2::RE2& pattern,
                                              std::string_view what) {
  std::set<std::string> out;
  for (const std::string& e : list) {
    if (!re2::RE2::FullMatch(e, pattern) || !out.insert(e).second) {
      return base::Failf("codeset: malformed or duplicate {} {}", what, base::Quote(e));
    }
  }
  return out;
}

}  // namespace

std::string SignedStatement(std::string_view key, std::string_view app, std::string_view version, const Set& set) {
  return fmt::format("wisp-signature-v1\nkey={}\napp={}\nversion={}\ncode={}\ncode2={}\n", key, app, version,
                     set.Hash, set.HashV2);
}

std::string KeysStatement(const KeyBundle& bundle) {
  std::string out = "wisp-keys-v1\n";
  for (const auto& [id, key] : bundle.Signing) out += "signing:" + id + "=" + key + "\n";  // std::map: byte order
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const std::string& k : sorted(bundle.RevokedKeys)) out += "revoked-key:" + k + "\n";
  for (const std::string& r : sorted(bundle.RevokedReleases)) out += "revoked-release:" + r + "\n";
  for (const std::string& c : sorted(bundle.RevokedCodes)) out += "revoked-code:" + c + "\n";
  return out;
}

base::Result<Keys> ParseKeys(std::string_view file) {
  KeyBundle b = TRY(DecodeBundle(file));
  if (b.Schema != 1) return base::Failf("codeset: key list schema {}, want 1", b.Schema);
  if (b.RootPublic.empty()) {
    if (!b.Signing.empty() || !b.RevokedKeys.empty() || !b.RevokedReleases.empty() || !b.RevokedCodes.empty() ||
        !b.RootSig.empty()) {
      return base::Fail("codeset: unsigned key list cannot carry keys or revocations");
    }
    return Keys{};
  }
  auto root = base::Base64RawURLDecode(b.RootPublic);
  if (!root || root->size() != base::kEd25519KeySize) return base::Fail("codeset: malformed root public key");
  auto root_sig = base::Base64RawURLDecode(b.RootSig);
  if (!root_sig || root_sig->size() != base::kEd25519SignatureSize) {
    return base::Fail("codeset: malformed root signature");
  }
  Keys keys;
  for (const auto& [id, encoded] : b.Signing) {
    if (!re2::RE2::FullMatch(id, IdPattern())) return base::Failf("codeset: malformed key id {}", base::Quote(id));
    auto key = base::Base64RawURLDecode(encoded);
    if (!key || key->size() != base::kEd25519KeySize) return base::Failf("codeset: malformed public key for {}", id);
    keys.Signing[id] = std::move(*key);
  }
  static const re2::RE2 release(R"(^[A-Za-z0-9._/@-]{1,64}@([A-Za-z0-9._/@-]{1,64}|\*)$)");
  static const re2::RE2 code(R"(^[0-9a-f]{64}$)");
  keys.RevokedKeys = TRY(UniqueSet(b.RevokedKeys, IdPattern(), "revoked key"));
  keys.RevokedReleases = TRY(UniqueSet(b.RevokedReleases, release, "revoked release"));
  keys.RevokedCodes = TRY(UniqueSet(b.RevokedCodes, code, "revoked code"));
  if (!base::Ed25519Verify(*root, KeysStatement(b), *root_sig)) {
    return base::Fail("codeset: the root signature does not match the key list");
  }
  return keys;
}

const Keys& EmbeddedKeys() {
  static const Keys keys = [] {
    auto k = ParseKeys(kKeysJson);
    if (!k) {
      std::fprintf(stderr, "codeset: invalid embedded keys.json: %s\n", k.error().message().c_str());
      std::abort();
    }
    return std::move(*k);
  }();
  return keys;
}

base::Result<Signature> Verify(const Keys& keys, const Set& set) {
  if (set.Signatures.empty()) return base::Fail(std::string(kNotSignedText), kNotSigned);
  if (set.Signatures.size() > 1) return Mismatch(fmt::format("{} signature tags in the head", set.Signatures.size()));
  Parsed p = TRY(ParseSignature(set.Signatures[0]));
  auto key = keys.Signing.find(p.key);
  if (key == keys.Signing.end() || key->second.size() != base::kEd25519KeySize) return Mismatch("unknown key " + p.key);
  if (keys.RevokedKeys.contains(p.key)) return Mismatch("key " + p.key + " is revoked");
  if (keys.RevokedReleases.contains(p.app + "@" + p.version) || keys.RevokedReleases.contains(p.app + "@*")) {
    return Mismatch(p.app + " " + p.version + " is revoked");
  }
  if (keys.RevokedCodes.contains(set.Hash) || keys.RevokedCodes.contains(set.HashV2)) {
    return Mismatch("this code is revoked");
  }
  // The signature covers what runs in both forms; a source that can change
  // under it, as either form finds it, is refused before the check.
  const std::vector<std::string>& unpinned = set.Unpinned.empty() ? set.UnpinnedV2 : set.Unpinned;
  if (!unpinned.empty()) {
    return Mismatch(fmt::format("a script loads without integrity from outside {} and {}: {}", RuntimeHost(),
                                kServiceHost, unpinned[0]));
  }
  if (set.HashV2.empty()) return Mismatch("the code cannot be read in full");
  std::string statement = SignedStatement(p.key, p.app, p.version, set);
  if (!base::Ed25519Verify(key->second, statement, p.sig)) return Mismatch("the code changed since it was signed");
  return Signature{p.key, p.app, p.version};
}

}  // namespace fernwick::codeset
