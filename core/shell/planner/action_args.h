// The one argument record shared by every shell action, and its strict
// decoding: one JSON object (or null) whose keys each match a field, exactly
// or else without regard to letter case; an unknown key, a value of the
// wrong type (a string for "on", a negative or fractional "revision") or a
// top-level value that is no object fails. Only the first JSON value is read.
// A null for one key leaves its field at the zero value. Each action type
// reads only the fields its planning step names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::appcore {

struct ActionArgs {
  std::string id;                         // "id"
  std::vector<std::string> ids;           // "ids"
  std::string path;                       // "path"
  std::string name;                       // "name"
  std::string route;                      // "route"
  std::string pane;                       // "pane"
  std::string key;                        // "key"
  std::string value;                      // "value": raw JSON, "" when absent
  bool shared = false;                    // "shared"
  std::optional<bool> on;                 // "on": absent is not false
  std::optional<bool> paused;             // "paused"
  bool force = false;                     // "force"
  std::string program_id;                 // "programID"
  std::string document_id;                // "documentID"
  uint64_t revision = 0;                  // "revision"
  std::string answer;                     // "answer"
  std::string text;                       // "text"
  std::string username;                   // "username"
  std::vector<std::string> folder_ids;    // "folderIDs"
  std::string destination;                // "destination"
  bool existing = false;                  // "existing"
  bool confirmed = false;                 // "confirmed"
  std::string keep;                       // "keep"
  std::string choice;                     // "choice"
  std::vector<std::string> acknowledged;  // "acknowledged"
  int64_t port = 0;                       // "port"
  std::string tool;                       // "tool"
  std::string model;                      // "model"
  std::string effort;                     // "effort"
  std::string command;                    // "command"
  std::string root;                       // "root"
  std::string run;                        // "run"
  std::string power;                      // "power"
  std::string version;                    // "version"
  std::string prompt;                     // "prompt"
  std::string folder;                     // "folder"
};

// The arguments of raw ("" reads as no arguments); an error starting
// "appcore: " when they cannot be read.
base::Result<ActionArgs> DecodeArgs(std::string_view raw);

}  // namespace fernwick::appcore
