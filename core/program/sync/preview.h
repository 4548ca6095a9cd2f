// What setting up an account folder would bring, as the live-room service
// counts it before anything changes:
//   /sync/v1/preview {"accountId","root":{"id":"","path"}}
//     → {"ok","error","toUpload","toDownload","differ"}   (an existing folder)
//   /sync/v1/preview {"accountId"} → {"ok","error","files","bytes"} (an empty one)
// and the texts the command line shows of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "core/system/config/sync_record.h"

namespace fernwick::hostsync {

// The counts of syncing the existing folder at path with the account, or
// the refusal ("sync-offline"; "failed", logged).
std::pair<shellapi::Counts, std::optional<shellapi::Refusal>> PreviewExisting(hoststate::App& a, int64_t account_id,
                                                                              const std::string& path);
// The preview line of "sync-preview": the counts of an existing folder, or
// what the first download into an empty one brings; the refusal
// ("service-needed" while the service is not running).
std::pair<std::string, std::optional<shellapi::Refusal>> SyncSetupPreview(hoststate::App& a, const std::string& path,
                                                                          bool existing,
                                                                          const config::SyncAccountRow& row);
// A size in powers of 1000: "999 bytes", "1.5 KB", "25 MB".
std::string HumanBytes(int64_t bytes);

// The arguments of "sync-preview" and "sync-setup" (user name, mode, path
// in unpadded URL-safe base64): the path, whether the folder exists, and the
// account row of that name; or the answer line that refuses them.
struct SetupFields {
  std::string path;
  bool existing = false;
  config::SyncAccountRow row;
  std::optional<std::string> answer;
};
SetupFields SyncSetupFields(hoststate::App& a, const std::vector<std::string>& args);

}  // namespace fernwick::hostsync
