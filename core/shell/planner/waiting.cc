#include "core/shell/planner/waiting.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "core/shell/planner/folder_rules.h"

namespace fernwick::appcore {
namespace {

constexpr std::pair<std::string_view, WaitingKind> kKinds[] = {
    {"conflict", {"folders", true, true}},        {"folderMissing", {"folders", true, true}},
    {"removalHeld", {"folders", true, true}},     {"programRequest", {"programs", true, true}},
    {"syncKeyRefused", {"sync", true, true}},     {"serviceFailed", {"advanced", true, true}},
    {"programFileMissing", {"programs", false, true}}, {"fileTooBig", {"folders", false, false}},
    {"fileNotText", {"folders", false, false}},   {"nameClash", {"folders", false, false}},
    {"protectionOff", {"folders", true, true}},
};

// The last element of a slash-separated path ("" for "").
std::string_view LastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Joins the pieces into one string of their total length.
std::string Join(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out += p;
  return out;
}

class Builder {
 public:
  explicit Builder(const Facts& f) : facts_(f) { items_.reserve(f.events.size() + f.requests.size()); }

  void Add(std::string_view kind, std::string_view id_tail, std::string_view subject, std::string title,
           std::string_view detail) {
    WaitingKind k = KindOfWaiting(kind);
    WaitingItem& item = items_.emplace_back();
    item.id = Join({"w-", id_tail});
    item.kind = kind;
    item.pane = k.pane;
    item.earns_dot = k.dot;
    item.seen = std::find(facts_.seen.begin(), facts_.seen.end(), item.id) != facts_.seen.end();
    item.title = std::move(title);
    item.detail = detail;
    item.subject_id = subject;
  }

  std::vector<WaitingItem>& items() { return items_; }

 private:
  const Facts& facts_;
  std::vector<WaitingItem> items_;
};

std::string EventTitle(const EventFact& e) {
  const std::string_view k = e.kind;
  if (k == "conflict") return Join({e.name, " changed in both places"});
  if (k == "nameClash") return Join({e.detail, " files in ", e.name, " differ only in capital letters"});
  if (k == "fileTooBig") return Join({e.name, " is too big to sync"});
  if (k == "fileNotText") return Join({e.detail, " pages in ", e.name, " aren't saved as UTF-8"});
  if (k == "removalHeld") return Join({e.detail, " attachments were removed from ", e.name, " at once"});
  if (k == "protectionOff") {
    return Join({"Data-loss protection is off for ", e.name, ": ", e.detail, " is a link or not a folder"});
  }
  return "";
}

std::string RequestTitle(const RequestFact& r) {
  std::string doc(LastElement(r.document));
  std::string program = ProgramLabel(r.program, true);
  const std::string& app = r.detail.empty() ? doc : r.detail;
  const std::string& k = r.kind;
  if (k == "aiTools") {
    bool change = r.detail == "change";
    if (r.program == "ai-tools") {
      return fmt::format(fmt::runtime(change ? "{} wants your AI agent to read and change a folder"
                                : "{} wants your AI agent to read a folder"),
                         doc);
    }
    return fmt::format(fmt::runtime(change ? "{} wants its program {} to read and change a folder"
                              : "{} wants its program {} to read a folder"),
                       doc, r.program);
  }
  if (k == "appPower") return AppPowerTitle(app, r.power, r.target);
  if (k == "folderRead") return fmt::format("{} wants to read {}", doc, r.folder);
  if (k == "installApp") {
    return fmt::format(fmt::runtime(r.service ? "Install {} as a background service?" : "Install {} as an app?"), app);
  }
  if (k == "appUnpinned") return fmt::format("{} needs pinned scripts for full access", app);
  if (k == "claimDocument") return fmt::format("Treat {} as an HTML file you made?", doc);
  if (k == "serviceCaller") {
    return fmt::format("Let {} use “{}”?", doc.empty() ? r.detail : doc,
                       r.service_name.empty() ? r.program : r.service_name);
  }
  if (k == "appCodeChange") return fmt::format("The code in {} changed since you last allowed it. Keep its access?", app);
  if (k == "appFullAccess") return fmt::format("{} is asking for full access", app);
  if (k == "folderReadAgain") return fmt::format("{} wants you to trust {}", doc, r.folder);
  if (k == "unknownDocument") return fmt::format("{} wants to use files in {}", doc, r.folder);
  if (r.program == "ai-edit") return fmt::format("Allow AI editing for {}?", doc);
  return fmt::format("{} wants “{}”", doc, program);
}

std::string RequestPane(const Facts& facts, const RequestFact& r) {
  if (!facts.host.apps_available) return "programs";
  const std::string& k = r.kind;
  if (k == "appPower" || k == "installApp" || k == "appUnpinned" || k == "appCodeChange" || k == "appFullAccess" ||
      k == "serviceCaller") {
    return "apps";
  }
  if (k == "claimDocument") {
    for (const InstalledApp& a : facts.installed_apps) {
      if (a.path == r.document) return "apps";
    }
    return "folders";
  }
  if (k == "teamDocument" && r.program == "ai-edit") return "ai";
  return "folders";
}

}  // namespace

WaitingKind KindOfWaiting(std::string_view kind) {
  for (const auto& [k, v] : kKinds) {
    if (k == kind) return v;
  }
  return {};
}

std::string HomeRelative(std::string_view home, std::string_view path) {
  if (home.empty() || path.empty()) return std::string(path);
  if (path == home) return "~";
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

std::string ProgramLabel(std::string_view id, bool in_question) {
  if (id == "file-search") return "File search";
  if (id == "file-convert") return "Image converter";
  if (id == "folder-watch") return "Folder watcher";
  if (in_question && id == "ai-tools") return "AI agent";
  return std::string(id);
}

std::string AppPowerTitle(std::string_view app, std::string_view power, std::string_view target) {
  if (power == "ai") return fmt::format("Let {} use Ask AI?", app);
  if (power == "menu-bar") return fmt::format("Let {} add an item to the tray?", app);
  if (power == "ai-hourly") {
    return fmt::format("{} has asked AI 60 times in the last hour. Let it keep asking today?", app);
  }
  if (power == "clipboard") return fmt::format("Let {} copy to the clipboard?", app);
  if (power == "shortcuts") return fmt::format("Let {} use the shortcut {}?", app, target);
  if (power == "always-on-top") return fmt::format("Let {} stay on top of other windows?", app);
  if (power == "notifications") return fmt::format("Let {} show notifications?", app);
  if (power == "clipboard-read") return fmt::format("Let {} read the clipboard?", app);
  return fmt::format("Let {} keep using {}?", app, target);
}

std::vector<WaitingItem> Waiting(const Facts& facts) {
  Builder b(facts);
  bool key_refused = false;
  for (const EventFact& e : facts.events) {
    if (e.kind == "syncKeyRefused") {
      if (key_refused) continue;
      key_refused = true;
      b.Add(e.kind, e.id, e.subject_id,
            e.detail == "unreadable" ? "Fernwick can't read your sync key. Enter it again to sync."
                                     : "Your sync key was refused",
            "");
      continue;
    }
    std::string title = EventTitle(e);
    if (title.empty()) continue;
    // The event's own id: two conflicts in one folder are two items, each
    // seen on its own.
    b.Add(e.kind, e.id, e.subject_id, std::move(title), e.detail);
  }
  for (const RequestFact& r : facts.requests) {
    b.Add("programRequest", r.id, r.id, RequestTitle(r), r.folder);
    b.items().back().pane = RequestPane(facts, r);
  }
  for (const Program& p : facts.programs) {
    if (!p.file_missing) continue;
    b.Add("programFileMissing", p.id, p.id, fmt::format("{} can't be found", ProgramLabel(p.name, false)),
          HomeRelative(facts.home, p.path));
  }
  for (const FolderFact& f : facts.folders) {
    if (!f.trusted || FolderState(f) != "missing") continue;
    b.Add("folderMissing", f.id, f.id, fmt::format("{} can't be found", f.name), HomeRelative(facts.home, f.path));
  }
  if (facts.host.service == "failed") b.Add("serviceFailed", "service", "", "Fernwick's live features stopped", "");
  return std::move(b.items());
}

}  // namespace fernwick::appcore
