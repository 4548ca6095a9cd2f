// The permission request window's rules: which answers a question offers,
// how each button is titled, which check boxes and extra options show, and
// the keys an answer sends. The names and sentences the window builds from
// the question are in request_texts.h. Pure functions of the question and
// of whether the snapshot is the sample one (which answers from a fixed
// table instead of the question's own list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/program_request.h"
#include "app/model/waiting_item.h"

namespace fernwick::app::controls {

// The answer keys the core understands; the key is what is sent.
namespace RequestAnswer {
inline constexpr std::string_view deny = "deny";
inline constexpr std::string_view denyDocument = "deny-document";
inline constexpr std::string_view allowOnce = "allow-once";
inline constexpr std::string_view trustFolder = "trust-folder";
inline constexpr std::string_view allowDocument = "allow-document";
inline constexpr std::string_view allowAllTrusted = "allow-all-trusted";
inline constexpr std::string_view chooseFile = "choose-file";
inline constexpr std::string_view chooseFolder = "choose-folder";
inline constexpr std::string_view allowAnyway = "allow-anyway";
inline constexpr std::string_view trustDocument = "trust-document";
inline constexpr std::string_view claimDocument = "claim-document";
inline constexpr std::string_view install = "install";
inline constexpr std::string_view installMine = "installMine";  // camel case, as the core spells it
inline constexpr std::string_view never = "never";
inline constexpr std::string_view allow = "allow";
inline constexpr std::string_view allowFollow = "allow-follow";
inline constexpr std::string_view fixScripts = "fix-scripts";
inline constexpr std::string_view allowFile = "allow-file";
inline constexpr std::string_view allowFolder = "allow-folder";
}  // namespace RequestAnswer

// One answer button: the key it sends, its title and how prominent it is.
struct RequestChoice {
  enum class Look { plain, large };
  std::string answer;
  std::string title;
  Look look = Look::plain;
  bool operator==(const RequestChoice&) const = default;
};

// What the window's content is keyed on: a new question or a new revision
// of the same one rebuilds it.
struct RequestIdentity {
  std::string id;
  int64_t revision = 0;

  explicit RequestIdentity(const model::ProgramRequest& request) : id(request.id), revision(request.revision) {}
  bool operator==(const RequestIdentity&) const = default;
  struct Hash {
    size_t operator()(const RequestIdentity& r) const;
  };
};

// Where the window goes after an answer: to the next waiting question (or
// closed when there is none), or it stays on the one it shows.
struct RequestMove {
  enum class Kind { next, stay };
  Kind kind = Kind::stay;
  std::optional<model::WaitingItem> item;  // only with next

  static RequestMove next(std::optional<model::WaitingItem> item) { return {Kind::next, std::move(item)}; }
  static RequestMove stay() { return {Kind::stay, std::nullopt}; }
  bool operator==(const RequestMove&) const = default;
};

namespace RequestControls {
using model::ProgramRequest;

// The confirmation phrase a typed question asks for.
inline constexpr std::string_view kPhrase = "R HRINYKUJCK";

// The sample table's answers of the question's kind when isSample, else the
// question's own answers as the core sent them.
std::vector<std::string> answers(const ProgramRequest& request, bool isSample);
bool offers(std::string_view answer, const ProgramRequest& request, bool isSample);
// The button of an offered answer; none when it is not offered. Large only
// on a found-file question.
std::optional<RequestChoice> choice(std::string_view answer, const ProgramRequest& request, bool isSample);
// Of "allow-document" and "allow-all-trusted", in that order, those offered.
std::vector<std::string> options(const ProgramRequest& request, bool isSample);
// "All HTML files in my trusted folders", or "Only <document name>".
std::string optionTitle(std::string_view option, const ProgramRequest& request);
bool showsAllTrusted(const ProgramRequest& request, bool isSample);
// Whether a box to keep allowing while the file stays the person's shows.
bool showsFollowCheckbox(const ProgramRequest& request, bool isSample);
// The key the allow button sends: "allow-follow" when the box is checked
// and that answer is offered, else "allow".
std::string allowAnswer(bool followChecked, const ProgramRequest& request, bool isSample);
// Whether the person must type the phrase before allowing.
bool needsPhrase(const ProgramRequest& request);
// Whether typed, trimmed of white space and line ends at both ends, is the
// phrase exactly (case and inner spaces count).
bool phraseOK(std::string_view typed);
bool isKeepRunning(const ProgramRequest& request);
// Whether a kept-access target is shown for a power: empty or "files-keep".
bool showsKeptTargetPower(std::string_view power);
bool isServiceInstall(const ProgramRequest& request);
// An install of a background service that asks whether the file is the
// person's own: typed, or offering "installMine" without "install".
bool isServiceInstallClaim(const ProgramRequest& request);
// The planned script fixes, each src cleaned as page text.
std::vector<model::ScriptFix> fixes(const ProgramRequest& request);
// "copy" when any fix copies its script into the file, else "pin".
std::string fixAction(const ProgramRequest& request);
}  // namespace RequestControls

}  // namespace fernwick::app::controls
