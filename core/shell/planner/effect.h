// Effect: one planned step that joins planning to doing. Plan turns an
// accepted action into exactly one effect whose type is the action's own
// type and fills only the fields that type needs; the program area
// carries it out. The JSON form writes "type" always and every other key
// only when its value is not empty, zero or false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fernwick::appcore {

struct Effect {
  // Made, copied, moved and ended in effect.cc alone, not in every unit that keeps one.
  Effect() noexcept;
  Effect(const Effect&);
  Effect(Effect&&) noexcept;
  Effect& operator=(const Effect&);
  Effect& operator=(Effect&&) noexcept;
  ~Effect();

  std::string type;
  std::string folder_id;                  // "folderID": a trusted or served folder
  std::string parent_id;                  // "parentID": the folder merged into
  std::string path;                       // "path": a file or folder
  std::string name;                       // "name": a served name, an app's name, a sharing service
  std::string program_id;                 // "programID": "ai-edit", "document-trust"
  std::string document_id;                // "documentID": a document, an installed app, a grant, a running item's owner
  std::string request_id;                 // "requestID": a pending question
  uint64_t revision = 0;                  // "revision": of the question answered
  std::string answer;                     // "answer"
  std::string text;                       // "text": words the person typed
  std::string key;                        // "key": a preference, a power, a run, the sync key
  std::string root;                       // "root": an app's granted folder
  std::string value;                      // "value": raw JSON of a preference's new value
  bool on = false;                        // "on": a switch's new position
  bool shared = false;                    // "shared"
  std::vector<std::string> ids;           // "ids"
  std::string route;                      // "route": a dashboard page
  std::string pane;                       // "pane": a settings pane
  std::string username;                   // "username"
  bool force = false;                     // "force": go on despite unsaved edits
  bool existing = false;                  // "existing": use a folder that exists
  bool confirmed = false;                 // "confirmed": the person confirmed a consequence
  std::string conflict;                   // "conflict": a held sync conflict
  std::string keep;                       // "keep": which side of it to keep
  std::string choice;                     // "choice": restore or delete a held removal
  std::vector<std::string> acknowledged;  // "acknowledged": consequences seen
  int64_t port = 0;                       // "port": the new loopback port
  std::string tool;                       // "tool"
  std::string model;                      // "model"
  std::string effort;                     // "effort"
  std::string command;                    // "command": the custom AI edit command
  std::string version;                    // "version": prepared by the desktop app's updater
  std::string prompt;                     // "prompt": the sentence of a new app

  bool operator==(const Effect&) const;
};

// The effect as one JSON object, keys in declared order.
std::string EffectJSON(const Effect& e);

}  // namespace fernwick::appcore
