#include "core/updates/feed/verify.h"

#include "core/updates/feed/version.h"
#include "core/updates/state/records.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/quote.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::update {
namespace {

bool SignedBy(const json::Value& sigs, std::string_view payload, const KeyTable& keys) {
  if (!sigs.IsArray()) return false;
  for (const json::Value& s : sigs.array()) {
    auto key = keys.find(TextOf(s, "keyId"));
    if (key == keys.end()) continue;
    auto sig = base::Base64Decode(TextOf(s, "sig"));
    if (!sig || sig->size() != base::kEd25519SignatureSize) continue;
    if (base::Ed25519Verify(key->second, payload, *sig)) return true;
  }
  return false;
}

bool HttpsWithHost(const std::string& raw) {
  auto u = http::Parse(raw);
  return u && u->scheme == "https" && !u->host.empty();
}

}  // namespace

bool Release::Newer(const std::string& v) const { return CompareVersions(version, v) > 0; }

std::optional<Artifact> Release::ArtifactFor(const std::string& os, const std::string& arch) const {
  auto it = artifacts.find(os + "-" + arch);
  if (it == artifacts.end()) return std::nullopt;
  return it->second;
}

base::Result<Release> VerifyFeed(std::string_view bytes, const KeyTable& keys) {
  auto env = json::Read(bytes);
  if (!env) return base::Fail("update feed: " + env.error().message());
  if (!env->IsObject()) return base::Fail("update feed: not a JSON object");
  auto payload = base::Base64Decode(TextOf(*env, "payload"));
  if (!payload) return base::Fail("update feed payload: " + payload.error().message());
  const json::Value* sigs = env->Find("signatures");
  if (!sigs || !SignedBy(*sigs, *payload, keys)) return base::Fail("update feed is not signed by a trusted key");
  auto rec = json::Read(*payload);
  if (!rec) return base::Fail("update feed payload: " + rec.error().message());
  if (!rec->IsObject()) return base::Fail("update feed payload: not a JSON object");
  Release r;
  r.schema = IntOf(*rec, "schema");
  r.app = TextOf(*rec, "app");
  r.channel = TextOf(*rec, "channel");
  r.version = TextOf(*rec, "version");
  r.date = TextOf(*rec, "date");
  r.source_sha = TextOf(*rec, "sourceSha");
  if (r.schema != 1) return base::Fail(fmt::format("update feed schema {} is not supported", r.schema));
  if (r.app != "fernwick") return base::Fail(fmt::format("update feed is for {}, not fernwick", base::Quote(r.app)));
  if (!IsStrictVersion(r.version)) {
    return base::Fail(fmt::format("update feed version {} is not X.Y.Z", base::Quote(r.version)));
  }
  if (const json::Value* arts = rec->Find("artifacts"); arts && arts->IsObject()) {
    for (const json::Member& m : arts->object().members()) {
      Artifact a;
      a.url = TextOf(m.value, "url");
      a.sha256 = TextOf(m.value, "sha256");
      a.size = IntOf(m.value, "size");
      if (!HttpsWithHost(a.url)) return base::Fail(fmt::format("update feed artifact {} has a non-https url", m.key));
      if (!base::IsLowerHex(a.sha256, 64) || a.size <= 0) {
        return base::Fail(fmt::format("update feed artifact {} has no valid sha256 and size", m.key));
      }
      r.artifacts[m.key] = a;
    }
  }
  return r;
}

}  // namespace fernwick::update
