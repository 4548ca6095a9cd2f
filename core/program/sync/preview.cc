#include "core/program/sync/preview.h"

#include <fmt/format.h>

#include "core/program/sync/refusal.h"
#include "core/program/sync/service.h"
#include "core/program/sync/state.h"
#include "core/sync/key/key.h"
#include "lib/base/encoding.h"

namespace fernwick::hostsync {

using hoststate::App;

namespace {

int64_t IntOf(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m ? m->IntOr(0) : 0;
}

bool OK(const json::Value& v) {
  const json::Value* ok = v.Find("ok");
  return ok && ok->IsBool() && ok->bool_value();
}

std::string ErrorOf(const json::Value& v) {
  const json::Value* e = v.Find("error");
  return e ? std::string(e->StringOr("")) : "";
}

}  // namespace

std::pair<shellapi::Counts, std::optional<shellapi::Refusal>> PreviewExisting(App& a, int64_t account_id,
                                                                              const std::string& path) {
  json::Value body = json::Value::MakeObject();
  body.Set("accountId", json::Value(account_id));
  body.Set("root", json::Value::MakeObject().Set("id", "").Set("path", path));
  json::Value answer;
  base::Status st = CallService(a, base::Background(), "/sync/v1/preview", body, &answer, Of(a).limits.preview);
  if (!st) {
    a.Logf("Could not count what syncing {} would do: {}", path, st.error().message());
    return {{}, Refused(a, "failed")};
  }
  if (OK(answer)) {
    return {{IntOf(answer, "toUpload"), IntOf(answer, "toDownload"), IntOf(answer, "differ")}, std::nullopt};
  }
  if (ErrorOf(answer) == "offline") return {{}, Refused(a, "sync-offline")};
  a.Logf("Could not count what syncing {} would do: {}", path, ErrorOf(answer));
  return {{}, Refused(a, "failed")};
}

std::pair<std::string, std::optional<shellapi::Refusal>> SyncSetupPreview(App& a, const std::string& path,
                                                                          bool existing,
                                                                          const config::SyncAccountRow& row) {
  if (!RunningService(a)) return {"", Refused(a, "service-needed")};
  if (existing) {
    auto [n, refused] = PreviewExisting(a, row.AccountID, path);
    if (refused) return {"", refused};
    if (n.to_upload == 1) {
      return {fmt::format("1 file to upload, {} to download, {} different. You choose in Needs you. Nothing is deleted.",
                          n.to_download, n.differ),
              std::nullopt};
    }
    return {fmt::format("{} files to upload, {} to download, {} different. You choose in Needs you. Nothing is deleted.",
                        n.to_upload, n.to_download, n.differ),
            std::nullopt};
  }
  json::Value body = json::Value::MakeObject().Set("accountId", json::Value(row.AccountID));
  json::Value answer;
  base::Status st = CallService(a, base::Background(), "/sync/v1/preview", body, &answer, Of(a).limits.preview);
  if (!st || !OK(answer)) {
    return {"", Refused(a, st && ErrorOf(answer) == "offline" ? "sync-offline" : "failed")};
  }
  const json::Value* bytes = answer.Find("bytes");
  return {fmt::format("{} files ({}) will download into {}.", IntOf(answer, "files"),
                      HumanBytes(bytes ? bytes->IntOr(0) : 0), path),
          std::nullopt};
}

std::string HumanBytes(int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  while (v >= 1000 && unit + 1 < std::size(kUnits)) {
    v /= 1000;
    unit++;
  }
  if (v < 10) return fmt::format("{:.1f} {}", v, kUnits[unit]);
  return fmt::format("{:.0f} {}", v, kUnits[unit]);
}

SetupFields SyncSetupFields(App& a, const std::vector<std::string>& args) {
  SetupFields out;
  const std::string unknown = "refused unknown command";
  if (args.size() != 3 || (args[1] != "empty" && args[1] != "existing")) {
    out.answer = unknown;
    return out;
  }
  auto path = base::Base64RawURLDecode(args[2]);
  if (!path || !path->starts_with("/")) {
    out.answer = unknown;
    return out;
  }
  out.path = *path;
  out.existing = args[1] == "existing";
  std::vector<config::SyncAccountRow> rows;
  {
    State& s = Of(a);
    std::lock_guard lk(s.mu);
    if (auto rec = RecordLocked(a)) rows = (*rec)->Accounts;
  }
  for (const config::SyncAccountRow& row : rows) {
    if (synckey::SameUsername(row.Username, args[0])) {
      out.row = row;
      return out;
    }
  }
  out.answer = fmt::format("refused no-such-folder No account or team is named {}. Run fernwick sync status to see yours.",
                           args[0]);
  return out;
}

}  // namespace fernwick::hostsync
