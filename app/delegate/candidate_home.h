// CandidateHome: the private folder a candidate build gives its core, so
// that a build can be tried beside the released app without touching the
// person's data. The home holds the core's configuration base "c/" (its
// settings record c/fernwick/config.json prepared once: its own loopback
// port, updates off), the core's data folder "fernwick/" when the core keeps
// the person's home, and the state file candidate-state.json that outside
// test drivers follow.
//
// The home is FERNWICK_CANDIDATE_HOME when that is an absolute path (made
// when missing, kept across launches), else a new folder
// "$XDG_CACHE_HOME/com.fernwick.FernwickCandidate/fw-<8 hex>" at every
// launch. The core's home is isolated (HOME and the XDG folders inside the
// candidate home) when FERNWICK_CANDIDATE_HOME names the home and
// FERNWICK_CANDIDATE_REAL_HOME is not "1".
//
// A profile ("--profile <persona>") seeds a fresh home with sample content
// once the core is ready; a home that already holds more than its prepared
// settings is refused for it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/model/screen_enums.h"

namespace fernwick::app::delegate {

// Why the home cannot be used: the words printed after "Fernwick Candidate: ".
struct CandidateHomeFailure {
  std::string description;
  bool operator==(const CandidateHomeFailure&) const = default;
};

template <class T>
using CandidateResult = std::expected<T, CandidateHomeFailure>;

namespace CandidateHome {

// The state file's name in the home.
inline constexpr const char* kStateFile = "candidate-state.json";

// The home folder, made with its parents, symbolic links resolved.
CandidateResult<std::string> resolve();
// The persona after the first "--profile" among the arguments, if any.
CandidateResult<std::optional<model::Persona>> profile(const std::vector<std::string>& arguments);
// Prepares the core's settings record in the configuration base when it is
// missing: true when this call wrote it and no profile was given (a fresh
// home). The record is whole at once but not yet on the disk: the app
// flushes it beside the core's start, which need not wait for the disk.
CandidateResult<bool> prepare(const std::string& home, bool hasProfile);
// Puts the settings record and its folder on the disk (fsync).
CandidateResult<std::monostate> flushSettings(const std::string& home);
// Refuses a home that already trusts folders or (when named by
// FERNWICK_CANDIDATE_HOME) holds more than its prepared settings.
CandidateResult<std::monostate> requireFresh(const std::string& home);
// The variables the core of this home gets: HOME, FERNWICK_CONFIG_BASE, the
// four XDG folders when isolated, FERNWICK_APP_DATA_DIR when not, and
// FERNWICK_CANDIDATE_FRESH=1 when fresh.
std::map<std::string, std::string> environment(const std::string& home, bool fresh);
// FERNWICK_CONFIG_BASE when absolute, else home/c.
std::string configBase(const std::string& home);
// The configuration base of the home FERNWICK_CANDIDATE_HOME names, if it
// names one; nothing is made.
std::optional<std::string> namedConfigBase();
bool isolatesUserHome();

// The settings record of a new home: one line, line feed included.
std::string settingsRecord(bool startOnLogin, int port);
// A loopback port that was free a moment ago.
CandidateResult<int> freeLoopbackPort();
// Every path below folder, relative, depth first, each folder's entries
// sorted by name.
CandidateResult<std::vector<std::string>> relativePaths(const std::string& folder);

}  // namespace CandidateHome

}  // namespace fernwick::app::delegate
