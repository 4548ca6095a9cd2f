#include "core/program/shell_side/dashboard_grants.h"

#include "core/agents/ai_edit/editing_tools.h"

#include <utility>

#include "core/shell/planner/command_tables.h"
#include "core/shell/planner/classes.h"
#include "core/shell/planner/refusals.h"
#include "core/system/config/config.h"
#include "core/program/trusted/relink.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/sites/host_dialogs.h"
#include "core/program/shell_side/menu_tray.h"
#include "core/program/trusted/open.h"
#include "core/program/trusted/trust_requests.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::desktop {

using flows::ConfirmTrayChange;
using flows::FolderRelinkPreview;
using flows::LogDialogFailure;
using flows::OpenFile;
using flows::PickAndTrustFolder;
using flows::PromptSecret;
using flows::SelectFileWith;
using flows::SelectFolder;
using hoststate::App;

namespace {

using Keys = std::vector<std::string_view>;

const std::string& OS(App& a) {
  static const std::string linux_os = "linux";
  return a.rt->core ? a.rt->core->OS() : linux_os;
}

shellapi::Refusal Refuse(App& a, std::string_view code, std::string_view field = "") {
  shellapi::Refusal r = appcore::Refuse(code, OS(a));
  r.field = std::string(field);
  return r;
}

// The first key of table that keys does not allow, if any.
std::optional<std::string> ForeignKey(const json::Object& table, const Keys& keys) {
  for (const json::Member& m : table) {
    bool known = false;
    for (std::string_view k : keys) known = known || m.key == k;
    if (!known) return m.key;
  }
  return std::nullopt;
}

// The arguments as an object (empty for no bytes or null); nothing when
// they are something else.
std::optional<json::Object> ArgsObject(const std::string& raw) {
  if (raw.empty()) return json::Object{};
  auto v = json::Read(raw);
  if (!v) return std::nullopt;
  if (v->IsNull()) return json::Object{};
  if (!v->IsObject()) return std::nullopt;
  return v->object();
}

// The grant arguments of table; nothing when a known key has the wrong type.
std::optional<GrantArgs> ReadGrantArgs(const json::Object& table) {
  GrantArgs g;
  for (const json::Member& m : table) {
    if (m.value.IsNull()) continue;
    if (m.key == "id" || m.key == "command") {
      if (!m.value.IsString()) return std::nullopt;
      (m.key == "id" ? g.id : g.command) = m.value.string();
    } else if (m.key == "existing" || m.key == "on") {
      if (!m.value.IsBool()) return std::nullopt;
      if (m.key == "existing") g.existing = m.value.bool_value();
      else g.on = m.value.bool_value();
    }
  }
  return g;
}

std::string JSONText(const json::Object& table) {
  auto text = json::Write(json::Value(table));
  return text ? *text : "{}";
}

bool ListedFolder(App& a, const std::string& id) {
  if (id.empty()) return false;
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.ID == id) return true;
  }
  return false;
}

// Installed apps are not part of this build: none is ever available.
bool AppsAvailable(App&) { return false; }
bool InstalledApp(App&, const std::string&) { return false; }

// The flow's confirmation: runs the action once the person confirmed.
GrantFlowFn ConfirmThenRun(App& a, std::string type, std::string message, std::string button, json::Object table) {
  return [&a, type = std::move(type), message = std::move(message), button = std::move(button),
          table = std::move(table)] {
    auto yes = ConfirmTrayChange(a, "Fernwick", message, button);
    if (!yes) return GrantDialogFailed(a, type, yes.error());
    if (*yes) RunGrant(a, type, table);
  };
}

// Chooses a file, then hands it to then (a cancel ends the flow quietly).
GrantFlowFn ChooseFileThen(App& a, std::string type, std::string prompt, std::function<void(std::string)> then) {
  return [&a, type = std::move(type), prompt = std::move(prompt), then = std::move(then)] {
    auto choice = SelectFileWith(a, prompt);
    if (!choice) return GrantDialogFailed(a, type, choice.error());
    if (choice->chosen) then(choice->path);
  };
}

// The tray's serve chooser: serves the chosen folder at its own address.
void PickAndServeFolder(App& a) {
  auto choice = SelectFolder(a, "Choose a folder to serve at its own address.");
  if (!choice) return GrantDialogFailed(a, "folder.serve", choice.error());
  if (!choice->chosen) return;
  ReportTrayRefusal(a, TrayDo(a, "folder.serve", JSONText(json::Object{{"path", choice->path}})));
}

constexpr std::string_view kDangerText =
    "Treat every HTML file app from somewhere else as your own?\n\nA downloaded app could quietly read what you copy "
    "(passwords, bank details, messages), use your AI account, change its own code without asking, reach any web "
    "address, and after one click on Full access run programs that read, change, delete or send away any file. A "
    "page still reaches only its own file unless you added its folder, Full access still asks once per app, and "
    "turning this off puts every check back.";

}  // namespace

const std::vector<std::string_view>* GrantKeys(std::string_view type) { return appcore::DashboardGrantKeys(type); }
const std::vector<std::string_view>* DirectKeys(std::string_view type) { return appcore::DashboardDirectKeys(type); }

corestate::DirectGrant DashboardDirectGrant(App& a, const shellapi::Action& action) {
  const Keys* keys = DirectKeys(action.type);
  if (a.shell || !a.native_grants || !keys) return {};
  auto table = ArgsObject(action.args);
  if (!table) return {true, Refuse(a, "bad-arguments")};
  if (action.type == "folder.serve") {
    // Without an id it is the serve chooser, a grant of its own.
    const json::Value* id = table->Find("id");
    if (!id || !id->IsString() || id->string().empty()) return {};
  }
  if (auto key = ForeignKey(*table, *keys)) return {true, Refuse(a, "bad-arguments", *key)};
  return {true, std::nullopt};
}

shellapi::Refusal DashboardGrant(App& a, const shellapi::Action& action) {
  const Keys* keys = GrantKeys(action.type);
  if (!a.native_grants || !keys) return Refuse(a, "needs-confirmation");
  auto table = ArgsObject(action.args);
  if (!table) return Refuse(a, "bad-arguments");
  auto args = ReadGrantArgs(*table);
  if (!args) return Refuse(a, "bad-arguments");
  if (auto key = ForeignKey(*table, *keys)) return Refuse(a, "bad-arguments", *key);
  if (action.type == "aiEdit.setCustom") {
    if (auto words = CustomCommand(a, args->command); !words) return words.error();
  }
  GrantFlowFn flow = GrantFlow(a, action.type, *args, *table);
  if (!flow) return Refuse(a, "bad-arguments");
  if (!a.dialog_advice.empty()) return Refuse(a, "no-dialogs");
  bool expected = false;
  if (!a.grant_open.compare_exchange_strong(expected, true)) return Refuse(a, "dialog-open");
  bool started = a.tasks.Go("grant " + action.type, [&a, flow = std::move(flow)](const base::Context&) {
    flow();
    if (a.rt->core) {
      a.rt->core->BumpRev();
      a.rt->core->Changed();
    }
    a.grant_open = false;
  });
  if (!started) {
    a.grant_open = false;
    return Refuse(a, "failed");
  }
  return Refuse(a, "pending");
}

GrantFlowFn GrantFlow(App& a, const std::string& type, const GrantArgs& args, const json::Object& table) {
  if (type == "file.open") {
    return ChooseFileThen(a, type, "Choose a file to open in Fernwick", [&a](std::string path) { OpenFile(a, path); });
  }
  if (type == "app.locate") {
    if (!AppsAvailable(a) || !InstalledApp(a, args.id)) return nullptr;
    return ChooseFileThen(a, type, "Choose a file to open in Fernwick", [&a, id = args.id](std::string path) {
      RunGrant(a, "app.locate", json::Object{{"id", id}, {"path", path}});
    });
  }
  if (type == "app.install") {
    if (!AppsAvailable(a)) return nullptr;
    return ChooseFileThen(a, type, "Choose an HTML file to install as an app",
                          [&a](std::string path) { RunGrant(a, "app.install", json::Object{{"path", path}}); });
  }
  if (type == "folder.serve") {
    if (!args.id.empty()) return nullptr;
    return [&a] { PickAndServeFolder(a); };
  }
  if (type == "folder.trust") return [&a] { (void)PickAndTrustFolder(a); };
  if (type == "sync.connect") {
    return [&a, table] {
      auto answer = PromptSecret(a, "Connect Corvanta",
                                 "Paste the sync key shown on your Corvanta dashboard page.\n\nNothing syncs until you "
                                 "pick a folder.");
      if (!answer) return GrantDialogFailed(a, "sync.connect", answer.error());
      std::string key = base::TrimSpace(answer->text);
      if (!answer->given || key.empty()) return;
      json::Object with_key = table;
      with_key.Set("key", key);
      RunGrant(a, "sync.connect", with_key);
    };
  }
  if (type == "folder.relink") {
    if (!ListedFolder(a, args.id)) return nullptr;
    return [&a, id = args.id] { GrantRelink(a, id); };
  }
  if (type == "folder.setUpTeam") {
    if (!ListedFolder(a, args.id)) return nullptr;
    return [&a, id = args.id, existing = args.existing] { GrantTeamFolder(a, id, existing); };
  }
  if (type == "apps.setDanger") {
    if (!args.on.value_or(false)) return nullptr;
    return ConfirmThenRun(a, type, std::string(kDangerText), "Turn On", table);
  }
  if (type == "aiEdit.setCustom") {
    return ConfirmThenRun(a, type,
                          "Run this command when you rewrite selected text?\n\n" + base::TrimSpace(args.command) +
                              "\n\nFernwick sends your selected text and request to it.",
                          "Save command", table);
  }
  return nullptr;
}

void RunGrant(App& a, const std::string& type, const json::Object& table) {
  GrantRefused(a, type, TrayDo(a, type, JSONText(table)));
}

void GrantRefused(App& a, const std::string& type, const std::optional<shellapi::Refusal>& refusal) {
  if (!refusal) return;
  a.Logf("Grant {} from the dashboard was refused: {}", type, refusal->code);
  a.NoticeLater("Fernwick", appcore::RefusalMessage(*refusal, OS(a)), "Could not show notification");
}

void GrantDialogFailed(App& a, const std::string& type, const base::Error& e) {
  LogDialogFailure(a, fmt::format("Could not show the dialog for {}: {}", type, e.message()), e);
}

void GrantRelink(App& a, const std::string& folder_id) {
  auto choice = SelectFolder(a, "Choose where this folder moved.");
  if (!choice) return GrantDialogFailed(a, "folder.relink", choice.error());
  if (!choice->chosen) return;
  auto [preview, refusal] = FolderRelinkPreview(a, folder_id, choice->path);
  if (refusal) return GrantRefused(a, "folder.relink", refusal);
  json::Array acknowledged;
  if (!preview.warnings.empty()) {
    std::vector<std::string> texts;
    for (const shellapi::Warning& w : preview.warnings) {
      acknowledged.push_back(w.code);
      texts.push_back(w.text);
    }
    auto yes = ConfirmTrayChange(
        a, "Fernwick",
        "Use this folder in place of the one that moved?\n\n" + preview.path + "\n\n" + base::Join(texts, "\n\n"),
        "Use this folder");
    if (!yes) return GrantDialogFailed(a, "folder.relink", yes.error());
    if (!*yes) return;
  }
  RunGrant(a, "folder.relink",
           json::Object{{"id", folder_id}, {"path", choice->path}, {"acknowledged", std::move(acknowledged)}});
}

void GrantTeamFolder(App& a, const std::string& folder_id, bool existing) {
  auto choice = SelectFolder(a, "Choose where this team folder goes on this computer.");
  if (!choice) return GrantDialogFailed(a, "folder.setUpTeam", choice.error());
  if (!choice->chosen) return;
  json::Object table{{"id", folder_id}, {"path", choice->path}, {"existing", existing}};
  auto refusal = TrayDo(a, "folder.setUpTeam", JSONText(table));
  if (refusal && refusal->code == "confirm-needed" && refusal->counts) {
    const shellapi::Counts& c = *refusal->counts;
    auto yes = ConfirmTrayChange(
        a, "Fernwick",
        fmt::format("Sync into this folder? It already has files.\n\n{}\n\n{} to upload, {} to download, {} "
                    "different. You choose in Needs you. Nothing is deleted.",
                    choice->path, c.to_upload, c.to_download, c.differ),
        "Sync");
    if (!yes) return GrantDialogFailed(a, "folder.setUpTeam", yes.error());
    if (!*yes) return;
    table.Set("confirmed", true);
    refusal = TrayDo(a, "folder.setUpTeam", JSONText(table));
  }
  GrantRefused(a, "folder.setUpTeam", refusal);
}

std::expected<std::vector<std::string>, shellapi::Refusal> CustomCommand(App& a, const std::string& command) {
  auto words = aiedit::SplitCommand(command, true);
  if (!words || words->empty()) return std::unexpected(Refuse(a, "command-invalid", "command"));
  if (!aiedit::Find(words->front())) {
    shellapi::Refusal r;
    r.code = "command-not-found";
    r.field = "command";
    r.text = appcore::RefusalMessage(r, OS(a), words->front());
    return std::unexpected(r);
  }
  return *words;
}

std::map<std::string, bool> NativeDashboardCan(const std::map<std::string, bool>& can, bool apps_available) {
  std::map<std::string, bool> out;
  for (const auto& [type, offered] : can) {
    bool keep = offered;
    if (offered && appcore::ClassOf(type, "") == appcore::kClassGrants && !GrantKeys(type)) {
      keep = false;
      // The pending questions are answered here too: with the core's own
      // tray only claims wait there, each needing the typed claim words.
      if (DirectKeys(type)) keep = base::HasPrefix(type, "app.") ? apps_available : true;
    }
    out[type] = keep;
  }
  return out;
}

void InstallDashboardGrants(App& a, corestate::CoreState::Options& opts) {
  opts.dashboard_direct = [&a](const shellapi::Action& action) { return DashboardDirectGrant(a, action); };
  opts.dashboard_grant = [&a](const shellapi::Action& action) { return DashboardGrant(a, action); };
}

}  // namespace fernwick::desktop
