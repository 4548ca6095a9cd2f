#include "core/apps/launchers/apphost_key.h"

#include <fmt/format.h>

#include "apphost_public_key.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {

std::string_view AppHostKey() {
  return {reinterpret_cast<const char*>(kAppHostPublicKey), sizeof kAppHostPublicKey};
}

std::string AppHostTeam() {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string digest = base::Sha256(AppHostKey());
  std::string team;
  uint32_t bits = 0;
  int held = 0;
  for (unsigned char c : digest) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 5 && team.size() < 10) {
      held -= 5;
      team += kAlphabet[(bits >> held) & 31];
    }
    if (team.size() == 10) break;
  }
  return team;
}

std::string AppJSONText(std::string_view id) {
  return fmt::format(R"({{"entry":1,"appId":{},"hostBundleId":{},"teamId":{}}})", json::Quoted(id),
                     json::Quoted(kHostBundleID), json::Quoted(AppHostTeam())) +
         "\n";
}

base::Status WriteAppJSON(std::string_view home, std::string_view id, bool only_missing) {
  const std::string folder = WindowDataDirs(home, id).front();
  const std::string path = base::filepath::Join(folder, "app.json");
  if (only_missing && base::Exists(path)) return {};
  TRY(base::MkdirAll(folder, 0700));
  base::WriteOptions opts;
  opts.mode = 0644;
  return base::WriteFileAtomic(path, AppJSONText(id), opts);
}

}  // namespace fernwick::pageapps
