// One question the core program holds open for the person (ProgramRequest,
// one of sixteen kinds), the AI read that may come with an install question
// (AIRead with its AIFinding list), and one helper program pages may be
// allowed to run (Program).
//
// JSON form: one key per field, spelled as the field. ProgramRequest needs
// id, kind, document, program, folder, path, detail, revision and answers;
// its kind is written as the raw value and any other text fails to read.
// AIRead and AIFinding are a contract with the core: its request records
// carry them as "aiRead" ("state" required, "reason", "engine", "findings"
// optional; every finding needs "kind", "host" and "line"). Program's own
// form needs all nine keys, isBuiltin and isOn included.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/model/installed_app.h"
#include "app/model/raw_values.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

// One thing an AI read found in an app's file.
struct AIFinding {
  std::string kind;  // "sendsData", "loadsCode", "tracks", "runsCommands" or another word
  std::string host;
  int64_t line = 0;

  bool operator==(const AIFinding&) const = default;
  static base::Result<AIFinding> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The AI read of an app's file before install.
struct AIRead {
  std::string state;  // "running", "done", "failed", or another word
  std::optional<std::string> reason;  // "noTool", "tooLarge", or another word
  std::optional<std::string> engine;
  std::optional<std::vector<AIFinding>> findings;

  bool operator==(const AIRead&) const = default;
  static base::Result<AIRead> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct ProgramRequest {
  // Made, copied, moved and ended in program_request.cc alone, not in every unit that keeps one.
  ProgramRequest() noexcept;
  ProgramRequest(const ProgramRequest&);
  ProgramRequest(ProgramRequest&&) noexcept;
  ProgramRequest& operator=(const ProgramRequest&);
  ProgramRequest& operator=(ProgramRequest&&) noexcept;
  ~ProgramRequest();

  // Which question this is; raw values are the case names.
  enum class Kind {
    found,
    noFile,
    teamDocument,
    riskyFile,
    folderRead,
    folderReadAgain,
    builtinProgram,
    unknownDocument,
    claimDocument,
    aiTools,
    installApp,
    appPower,
    appCodeChange,
    appFullAccess,
    appUnpinned,
    serviceCaller,
  };

  std::string id;
  Kind kind = Kind::found;
  std::string document;
  std::string program;
  std::string folder;
  std::string path;
  std::string detail;
  int64_t revision = 0;
  std::vector<std::string> answers;
  std::optional<std::string> documentID;
  std::optional<std::string> origin;
  std::optional<std::string> owner;
  std::optional<std::vector<std::string>> mayAskFor;
  std::optional<std::vector<std::string>> addresses;
  std::optional<bool> clipboardBackground;
  std::optional<std::string> power;
  std::optional<std::string> target;
  std::optional<std::vector<std::string>> loads;
  std::optional<CodeChange> codeChange;
  std::optional<bool> typed;
  std::optional<std::string> action;
  std::optional<std::vector<ScriptFix>> fixes;
  std::optional<int64_t> attention;
  std::optional<bool> service;
  std::optional<std::string> serviceName;
  std::optional<std::string> serviceSummary;
  std::optional<std::vector<std::string>> serviceOps;
  std::optional<std::string> replaceService;
  std::optional<bool> preferFile;
  std::optional<std::string> serviceWarning;
  std::optional<AIRead> aiRead;

  const std::string& identity() const { return id; }
  bool operator==(const ProgramRequest&) const;
  static base::Result<ProgramRequest> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};
std::span<const RawCase<ProgramRequest::Kind>> RawCases(ProgramRequest::Kind);

// A helper program pages may be allowed to run. Its identity is `id`.
struct Program {
  std::string id;
  std::string name;
  std::string path;
  bool fileMissing = false;
  std::vector<std::string> allowedDocuments;
  bool allTrustedFolders = false;
  std::vector<std::string> removedDocuments;
  bool isBuiltin = false;
  bool isOn = false;

  const std::string& identity() const { return id; }
  bool operator==(const Program&) const = default;
  static base::Result<Program> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
