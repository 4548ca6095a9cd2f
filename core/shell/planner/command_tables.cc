#include "core/shell/planner/command_tables.h"

#include <re2/re2.h>

#include <utility>

namespace fernwick::appcore {
namespace {

using Keys = std::vector<std::string_view>;

const std::vector<std::pair<std::string_view, Keys>>& GrantTable() {
  static const auto* table = new std::vector<std::pair<std::string_view, Keys>>{
      {"aiEdit.setCustom", {"command"}}, {"file.open", {}},         {"app.install", {}},
      {"folder.relink", {"id"}},         {"folder.serve", {"id"}},  {"folder.setUpTeam", {"id", "existing"}},
      {"folder.trust", {}},              {"app.locate", {"id"}},    {"sync.connect", {}},
      {"apps.setDanger", {"on"}},
  };
  return *table;
}

const std::vector<std::pair<std::string_view, Keys>>& DirectTable() {
  static const auto* table = new std::vector<std::pair<std::string_view, Keys>>{
      {"app.claimFile", {"id"}},
      {"request.answer", {"id", "revision", "answer", "text"}},
      {"app.new", {"prompt", "folder"}},
      {"app.allowAsking", {"id", "power"}},
      {"app.setAskAI", {"id", "on"}},
      {"app.setShared", {"id", "on"}},
      {"folder.serve", {"id"}},
      {"folder.setShared", {"id", "on"}},
      {"folder.setSynced", {"id", "on"}},
      {"folder.merge", {"id"}},
      {"program.askAgain", {"programID", "documentID"}},
      {"move.start", {"folderIDs"}},
  };
  return *table;
}

const Keys* KeysOf(const std::vector<std::pair<std::string_view, Keys>>& table, std::string_view type) {
  for (const auto& [t, keys] : table) {
    if (t == type) return &keys;
  }
  return nullptr;
}

constexpr std::pair<std::string_view, std::string_view> kNotices[] = {
    {"deleted", "Deleted that recovered change."},
    {"deleted-all", "Deleted all recovered changes for that HTML file."},
    {"revealed", ""},
    {"gone", "That recovered change is already gone. The list below is current."},
    {"failed", "That did not work. Open Settings and check the app log for details."},
};

}  // namespace

const std::vector<std::string_view>* DashboardGrantKeys(std::string_view type) { return KeysOf(GrantTable(), type); }
const std::vector<std::string_view>* DashboardDirectKeys(std::string_view type) {
  return KeysOf(DirectTable(), type);
}

std::string_view RecoveredNotice(std::string_view word) {
  for (const auto& [w, notice] : kNotices) {
    if (w == word) return notice;
  }
  return "";
}

std::optional<std::string_view> DocumentPart(std::string_view path) {
  if (path.starts_with("/")) path.remove_prefix(1);
  if (path.empty() || path.starts_with("_/")) return std::nullopt;
  // The leading parts that end at "/" or at the end, shortest first.
  static const RE2 kDocument(R"((?is)^(.*?\.(?:html|fernwick))(?:/|$))");
  re2::StringPiece part;
  if (!RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), kDocument, &part)) return std::nullopt;
  return std::string_view(part.data(), part.size());
}

std::string EscapeScriptBody(std::string_view body) {
  static const RE2 kLineEnd(R"(\r\n?)");
  static const RE2 kEndTag(R"((?i)<(/script))");
  static const RE2 kStartTag(R"((?i)<script)");
  static const RE2 kComment(R"(<(!--))");
  std::string out(body);
  RE2::GlobalReplace(&out, kLineEnd, "\n");
  RE2::GlobalReplace(&out, kEndTag, R"(<\\\1)");
  if (RE2::PartialMatch(out, kStartTag)) RE2::GlobalReplace(&out, kComment, R"(<\\\1)");
  return out;
}

}  // namespace fernwick::appcore
