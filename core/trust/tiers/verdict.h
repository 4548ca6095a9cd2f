// How far one HTML document is trusted: the tiers, what a verdict is made
// from and what it tells. Store::Of makes verdicts and Store::Note records a
// first sight (store.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/code_identity/signature.h"
#include "lib/base/time_format.h"

namespace fernwick::tier {

enum class Tier : int { kUnknown = 0, kTeam = 1, kEcosystem = 2, kMine = 3 };

// "unknown", "team", "ecosystem" or "mine" (any other value reads "unknown").
std::string_view String(Tier t);

// The reason codes of a verdict.
inline constexpr std::string_view kUnreadable = "unreadable";
inline constexpr std::string_view kTrustedCode = "trusted-code";
inline constexpr std::string_view kSigned = "signed";
inline constexpr std::string_view kDownloaded = "downloaded";
inline constexpr std::string_view kBrokenSignature = "broken-signature";
inline constexpr std::string_view kUnrecorded = "unrecorded";
inline constexpr std::string_view kTeam = "team";
inline constexpr std::string_view kTrustedPath = "trusted-path";
inline constexpr std::string_view kDeveloper = "developer";

// Documents larger than this given as bytes get no code identity.
inline constexpr size_t kMaxCodeBytes = 52428800;

// What a verdict is made from (the caller fills it).
struct Input {
  std::string path;                   // any spelling; the store canonicalises it
  std::string_view data;              // the content; used only without set
  std::optional<codeset::Set> set;    // the code identity the caller already has
  bool unreadable = false;            // no code identity at all
  bool team = false;                  // lies in a team (shared) folder
  bool downloaded = false;            // carries a download mark now
  bool developer = false;             // developer mode was on at first sight
  const codeset::Keys* keys = nullptr;  // signing keys; null: the built-in list
};

struct Verdict {
  Tier tier = Tier::kUnknown;
  std::string reason;
  std::string code;       // the bound code judged (BoundCode); empty without identity
  bool allowed = false;   // the person allowed exactly this code before
  bool denied = false;    // the person refused this document
  codeset::Signature signer;  // only for reason "signed"

  // Ecosystem or mine.
  bool Trusted() const { return tier == Tier::kEcosystem || tier == Tier::kMine; }
  // Neither trusted nor allowed: the caller asks or warns.
  bool Warn() const { return !Trusted() && !allowed; }
};

// The code a verdict, an allow or a trusted-code record binds to: one
// SHA-256 (64 lower-case hexadecimal digits) over both forms of the code
// identity, so that a change seen by either form is a change of code.
std::string BoundCode(const codeset::Set& set);
// Whether the page's code loads a script from a source that can change
// without its code changing: an outside script without integrity (relative
// ones included) in either form. Such code never stands for another file.
bool ReachesUnpinned(const codeset::Set& set);

// One sight of a document, given to Note.
struct Sight {
  std::string path;
  std::string code;            // its bound code, or empty (also when it reaches unpinned sources)
  bool downloaded = false;
  bool broken_signature = false;
  bool developer = false;      // developer mode is on
  base::SysTime changed{};     // last written; the zero time when unknown
};

}  // namespace fernwick::tier
