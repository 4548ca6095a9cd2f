#include "core/shell/planner/tables.h"

#include <utility>

#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

constexpr std::pair<std::string_view, std::string_view> kPreferences[] = {
    {"openAtLogin", "bool"},
    {"aiEditing", "bool"},
    {"appearance", "appearance"},
    {"yourName", "string"},
    {"useName", "bool"},
    {"autoUpdate", "bool"},
    {"aiEditTool", "string"},
    {"offlineCopies", "bool"},
    {"offlinePolicy", "offlinePolicy"},
    {"pageApps", "bool"},
    {"agentSessions", "bool"},
    {"aiReadApps", "bool"},
    {"programsRetiredNotice", "bool"},
};

constexpr std::string_view kFound[] = {"deny", "allow-document", "allow-all-trusted", "choose-file"};
constexpr std::string_view kNoFile[] = {"deny", "choose-file"};
constexpr std::string_view kTeamDocument[] = {"deny", "allow-document", "choose-file"};
constexpr std::string_view kRiskyFile[] = {"deny", "choose-file", "allow-anyway"};
constexpr std::string_view kFolderRead[] = {"deny", "allow-once", "trust-folder"};
constexpr std::string_view kFolderReadAgain[] = {"deny", "trust-folder"};
constexpr std::string_view kBuiltinProgram[] = {"deny", "allow-document"};
constexpr std::string_view kUnknownDocument[] = {"deny-document", "allow-document", "trust-document", "claim-document"};
constexpr std::string_view kDenyAllow[] = {"deny", "allow"};
constexpr std::string_view kAITools[] = {"deny", "choose-folder"};
constexpr std::string_view kInstallApp[] = {"deny", "install", "installMine"};
constexpr std::string_view kDenyNeverAllow[] = {"deny", "never", "allow"};
constexpr std::string_view kDeny[] = {"deny"};
constexpr std::string_view kServiceCaller[] = {"deny", "never", "allow-file", "allow-folder"};

constexpr std::pair<std::string_view, std::span<const std::string_view>> kOffered[] = {
    {"found", kFound},
    {"noFile", kNoFile},
    {"teamDocument", kTeamDocument},
    {"riskyFile", kRiskyFile},
    {"folderRead", kFolderRead},
    {"folderReadAgain", kFolderReadAgain},
    {"builtinProgram", kBuiltinProgram},
    {"unknownDocument", kUnknownDocument},
    {"claimDocument", kDenyAllow},
    {"aiTools", kAITools},
    {"installApp", kInstallApp},
    {"appPower", kDenyNeverAllow},
    {"appCodeChange", kDenyAllow},
    {"appFullAccess", kDenyNeverAllow},
    {"appUnpinned", kDeny},
    {"serviceCaller", kServiceCaller},
};

constexpr std::string_view kAllSides[] = {"mine", "theirs", "both"};
constexpr std::string_view kTwoSides[] = {"mine", "theirs"};
constexpr std::string_view kMine[] = {"mine"};

constexpr std::pair<std::string_view, std::span<const std::string_view>> kConflicts[] = {
    {"both-edited", kAllSides}, {"rejected", kAllSides}, {"remote-deleted", kTwoSides},
    {"unbound", kAllSides},     {"name-taken", kMine},
};

constexpr std::string_view kPanes[] = {"general", "ai", "folders", "apps", "programs", "sync", "updates", "advanced"};
constexpr std::string_view kPowers[] = {"files",       "files-keep",    "ai",           "ai-hourly",
                                        "full-access", "notifications", "clipboard",    "clipboard-read",
                                        "shortcuts",   "menu-bar",      "always-on-top"};
constexpr std::string_view kProgramActions[] = {"program.askAgain", "program.removeAccess", "program.removeAllAccess"};

template <typename Table>
std::span<const std::string_view> Lookup(const Table& table, std::string_view kind) {
  for (const auto& [k, list] : table)
    if (k == kind) return list;
  return {};
}

bool Bool(const json::Value& v) { return v.IsNull() || v.IsBool(); }
bool Text(const json::Value& v) { return v.IsNull() || v.IsString(); }

bool Integer(const json::Value& v, int64_t* out) {
  if (v.IsNull()) return true;
  if (!v.IsNumber() || !v.number().has_text() || !v.number().IsInteger()) return false;
  auto n = v.number().ToInt64();
  if (!n) return false;
  *out = *n;
  return true;
}

// The offline policy record: "mode", "space" and "limitMB" within their
// choices, the four switches booleans; other keys are ignored.
bool OfflinePolicyFits(const json::Value& v) {
  if (!v.IsObject()) return false;
  std::string mode, space;
  int64_t limit = 0;
  for (const json::Member& m : v.object()) {
    if (m.key == "mode" || m.key == "space") {
      if (!Text(m.value)) return false;
      (m.key == "mode" ? mode : space) = m.value.IsNull() ? "" : m.value.string();
    } else if (m.key == "limitMB") {
      if (!Integer(m.value, &limit)) return false;
    } else if (m.key == "limited" || m.key == "images" || m.key == "video" || m.key == "audio") {
      if (!Bool(m.value)) return false;
    }
  }
  if (mode != "default" && mode != "full") return false;
  if (space != "500mb" && space != "2gb" && space != "10gb") return false;
  return limit == 0 || (limit >= 50 && limit <= 16777216);
}

}  // namespace

std::string_view PreferenceKind(std::string_view key) {
  for (const auto& [k, kind] : kPreferences)
    if (k == key) return kind;
  return {};
}

bool PreferenceValueFits(std::string_view kind, std::string_view raw) {
  if (raw.empty()) return false;
  auto v = json::Read(raw);
  if (!v) return false;
  if (kind == "bool") return Bool(*v);
  if (kind == "string") return Text(*v);
  if (kind == "appearance") {
    return v->IsString() && (v->string() == "system" || v->string() == "light" || v->string() == "dark");
  }
  if (kind == "offlinePolicy") return OfflinePolicyFits(*v);
  return false;
}

std::span<const std::string_view> OfferedAnswers(std::string_view kind) { return Lookup(kOffered, kind); }
std::span<const std::string_view> ConflictChoices(std::string_view kind) { return Lookup(kConflicts, kind); }
std::span<const std::string_view> SettingsPanes() { return kPanes; }
std::span<const std::string_view> GrantablePowers() { return kPowers; }
std::span<const std::string_view> ProgramActions() { return kProgramActions; }

bool IsVersion(std::string_view text) {
  int runs = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0 && runs < 2) {
      ++runs;
      digits = 0;
    } else {
      return false;
    }
  }
  return runs == 2 && digits > 0;
}

bool Holds(std::span<const std::string_view> list, std::string_view word) {
  for (std::string_view w : list)
    if (w == word) return true;
  return false;
}

}  // namespace fernwick::appcore
