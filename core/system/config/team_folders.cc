#include "core/system/config/team_folders.h"

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/decode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "core/system/config/json_extra.h"

namespace fernwick::config {

Scope TeamFolder::TeamScope() const { return Scope{"team", "team:" + Key}; }

base::Status FromJson(const json::Value& v, TeamFolder* out, const json::DecodeOptions& o) {
  json::Fields f(v, "TeamFolder", o);
  f("folderID", &out->FolderID)("path", &out->Path)("identity", &out->Identity)(
      "kind", &out->Kind)("key", &out->Key)("since", &out->Since);
  out->Extra = UnknownMembers(v, {"folderID", "path", "identity", "kind", "key", "since"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, TeamFolders* out, const json::DecodeOptions& o) {
  json::Fields f(v, "TeamFolders", o);
  f("folders", &out->Folders);
  out->Extra = UnknownMembers(v, {"folders"});
  return f.Finish();
}

base::Result<TeamFolders> DecodeTeamFolders(std::string_view bytes) {
  json::Value v = TRY(json::Read(bytes));
  TeamFolders t;
  TRY(json::Decode(v, &t));
  return t;
}

base::Result<std::string> EncodeTeamFolders(const TeamFolders& t) {
  json::Array folders;
  for (const TeamFolder& e : t.Folders) {
    json::Object o;
    if (!e.FolderID.empty()) o.Set("folderID", e.FolderID);
    o.Set("path", e.Path);
    if (!e.Identity.empty()) o.Set("identity", e.Identity);
    o.Set("kind", e.Kind);
    if (!e.Key.empty()) o.Set("key", e.Key);
    if (!e.Since.empty()) o.Set("since", e.Since);
    AppendExtra(o, e.Extra);
    folders.emplace_back(std::move(o));
  }
  json::Object top;
  top.Set("folders", json::Value(std::move(folders)));
  AppendExtra(top, t.Extra);
  return json::Write(json::Value(std::move(top)), json::GoIndentOptions());
}

TeamFolders ReadTeamFolders(const std::string& path, TeamFileState* state) {
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    *state = bytes.error().Is(base::kNotExist) ? TeamFileState::kMissing : TeamFileState::kUnreadable;
    return {};
  }
  auto t = DecodeTeamFolders(*bytes);
  if (!t) {
    *state = TeamFileState::kUnreadable;
    return {};
  }
  *state = TeamFileState::kRead;
  return std::move(*t);
}

base::Status WriteTeamFolders(const std::string& path, const TeamFolders& t) {
  TRY(base::MkdirAll(base::filepath::Dir(path), 0755));
  std::string bytes = TRY(EncodeTeamFolders(t));
  // Synced like config.json: a crash must not leave an empty record, which
  // would read as unreadable and turn every scope "unknown".
  base::WriteOptions wo;
  wo.mode = 0600;
  wo.sync = true;
  return base::WriteFileAtomic(path, bytes, wo);
}

}  // namespace fernwick::config
