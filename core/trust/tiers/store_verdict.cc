// The store's verdicts: the tier of a document from its code identity and
// the records (Store::Of), and what a first sight records (Store::Note).
#include <optional>

#include "core/system/paths/pathrel.h"
#include "core/trust/tiers/store.h"
#include "lib/base/filepath.h"

namespace fernwick::tier {
namespace fp = base::filepath;

namespace {

std::optional<codeset::Set> CodeSetOf(const Input& in) {
  if (in.unreadable) return std::nullopt;
  if (in.set) return in.set;
  if (in.data.size() > kMaxCodeBytes) return std::nullopt;
  auto set = codeset::Of(in.data);
  if (!set) return std::nullopt;
  return std::move(*set);
}

Verdict Make(Tier tier, std::string_view reason, std::string code) {
  return Verdict{.tier = tier, .reason = std::string(reason), .code = std::move(code)};
}

}  // namespace

Verdict Store::Of(const Input& in) const {
  auto [answer, answered] = Answer(in.path);
  // The answer overlay: a denial, or an allow of exactly the judged code.
  auto overlay = [&, &answer = answer, answered = answered](Verdict v) {
    if (answered) {
      v.denied = answer.denied;
      v.allowed = !answer.denied && !v.code.empty() && answer.code == v.code;
    }
    return v;
  };

  std::optional<codeset::Set> set = CodeSetOf(in);
  if (!set) return overlay(Make(Tier::kUnknown, kUnreadable, ""));
  const std::string h = BoundCode(*set);
  auto [seen, was_seen] = Seen(in.path);
  const bool downloaded = in.downloaded || (was_seen && seen.downloaded);
  // Trusted code stands for the file it was recorded for and its plain
  // copies; a downloaded look-alike is warned about first, and code that
  // loads what can change underneath it matches no record.
  if (!downloaded && !ReachesUnpinned(*set) && CodeTrusted(h)) return Make(Tier::kMine, kTrustedCode, h);
  auto signer = codeset::Verify(in.keys ? *in.keys : codeset::EmbeddedKeys(), *set);
  if (signer) {
    Verdict v = Make(Tier::kEcosystem, kSigned, h);
    v.signer = *signer;
    return v;
  }

  std::string_view reason = kUnrecorded;
  if (downloaded) {
    reason = kDownloaded;
  } else if (!signer.error().Is(codeset::kNotSigned) || (was_seen && seen.broken_signature)) {
    reason = kBrokenSignature;
  }

  if (answered && answer.denied) {
    Verdict v = Make(Tier::kUnknown, reason, h);
    v.denied = true;
    return v;
  }
  auto [mine, is_mine] = PathTrust(in.path);
  if (reason == kDownloaded && (!is_mine || !mine.marked)) return overlay(Make(Tier::kUnknown, kDownloaded, h));
  if (in.team) return overlay(Make(Tier::kTeam, kTeam, h));
  if (is_mine) return Make(Tier::kMine, kTrustedPath, h);
  if (reason == kUnrecorded && in.developer) return Make(Tier::kMine, kDeveloper, h);
  if (reason == kUnrecorded) return overlay(Make(Tier::kUnknown, kUnrecorded, h));
  return overlay(Make(Tier::kUnknown, kBrokenSignature, h));
}

base::Status Store::Note(const Sight& s) const {
  bool recorded = TRY(NoteSeenWith(s.path, s.downloaded, s.developer, s.broken_signature));
  if (!recorded || s.downloaded) return base::Ok();
  if (PathTrust(s.path).second) return base::Ok();
  if (!s.code.empty() && CodeTrusted(s.code)) return TrustPath(s.path, false, "copy");
  if (s.broken_signature) return base::Ok();
  if (s.developer) return TrustPath(s.path, false, "developer");
  if (UpgradeCovers(s.path, s.changed)) return TrustPath(s.path, false, "upgrade");
  return base::Ok();
}

bool Store::UpgradeCovers(std::string_view path, base::SysTime changed) const {
  auto [up, found] = Upgrade();
  if (!found || changed == base::SysTime{} || !(changed < up.at)) return false;
  std::string p = fp::Clean(path);
  for (const auto& folder : up.folders)
    if (pathrel::SameOrBelow(p, fp::Clean(folder))) return true;
  return false;
}

}  // namespace fernwick::tier
