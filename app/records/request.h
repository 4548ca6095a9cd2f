// One question the core holds open for the person, as the snapshot lists it
// under "requests": a permission, trust or install question about a page, a
// helper program, an installed HTML file app or a background service.
//
// Nine members are required (id, kind, revision, document, program, folder,
// path, detail, answers); the other 22 are optional and get no default when
// absent (an absent attention is not 0, an absent typed is not false).
// Nothing is checked beyond the types: kind may be any text, answers may be
// empty. codeChange, fixes and aiRead are the value model's records, read
// by their own rules. Written in the same order: documentID always (null
// when absent), every other optional member only when present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/model/installed_app.h"
#include "app/model/program_request.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireRequest {
  // Made, copied, moved and ended in request.cc alone, not in every unit that keeps one.
  WireRequest() noexcept;
  WireRequest(const WireRequest&);
  WireRequest(WireRequest&&) noexcept;
  WireRequest& operator=(const WireRequest&);
  WireRequest& operator=(WireRequest&&) noexcept;
  ~WireRequest();

  std::string id;
  std::string kind;      // "folderRead", "installApp", ... or a kind of a later core
  int64_t revision = 0;  // 1 when raised, one more each time its content is replaced
  std::optional<std::string> documentID;
  std::string document;
  std::string program;
  std::string folder;
  std::string path;
  std::string detail;
  std::vector<std::string> answers;  // in the order the core offers them
  std::optional<int64_t> attention;
  std::optional<std::string> origin;
  std::optional<std::string> owner;
  std::optional<std::vector<std::string>> mayAskFor;
  std::optional<std::vector<std::string>> addresses;
  std::optional<bool> clipboardBackground;
  std::optional<std::string> power;
  std::optional<std::string> target;
  std::optional<std::vector<std::string>> loads;
  std::optional<model::CodeChange> codeChange;
  std::optional<bool> typed;
  std::optional<std::string> action;
  std::optional<std::vector<model::ScriptFix>> fixes;
  std::optional<bool> service;
  std::optional<std::string> serviceName;
  std::optional<std::string> serviceSummary;
  std::optional<std::vector<std::string>> serviceOps;
  std::optional<std::string> replaceService;
  std::optional<bool> preferFile;
  std::optional<std::string> serviceWarning;
  std::optional<model::AIRead> aiRead;

  bool operator==(const WireRequest&) const;
  static base::Result<WireRequest> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
