// The version rules of self-update: which versions are X.Y.Z, which is
// newer, and whether this copy of the app may update itself at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::app::update::UpdateGate {

// Exactly three dot-separated parts, each one or more ASCII digits (leading
// zeros allowed).
bool isStrictVersion(std::string_view v);

// a is newer than b: both strict, compared part by part as numbers.
bool isNewer(std::string_view a, std::string_view than);

// Why a copy of the app may not update itself: the first of the checks
// that fails, in the order below.
enum class Refusal { none, noFeedOrKey, notStrictVersion, translocated, readOnly };

// The words for a refusal: "no feed or key", "not X.Y.Z", "translocated",
// "read-only install folder"; empty for none. Only the last two name a
// place the person can move the app out of.
std::string_view describe(Refusal refusal);

// Feed and key present and non-empty, the version strict, the folder not
// translocated and writable.
Refusal check(const std::optional<std::string>& feedURL, const std::optional<std::string>& publicKey,
              std::string_view bundlePath, bool writable, std::string_view version);
// check() found nothing.
bool allows(const std::optional<std::string>& feedURL, const std::optional<std::string>& publicKey,
            std::string_view bundlePath, bool writable, std::string_view version);

// The feed address and signing key this build carries (the key empty in a
// build without one).
std::optional<std::string> builtInFeedURL();
std::optional<std::string> builtInPublicKey();

// allows() for the running app: the built-in feed and key, the install
// folder (the executable's folder, never translocated on Linux) and
// whether the person may write there (the caller asks access(2) W_OK).
Refusal checkThisCopy(std::string_view executablePath, bool folderWritable, std::string_view version);
bool allowsThisCopy(std::string_view executablePath, bool folderWritable, std::string_view version);

}  // namespace fernwick::app::update::UpdateGate
