// ProfileSeeder: gives the home folder of a candidate build the folders and
// pages of a sample profile, so the build can be tried against a real core
// with realistic content and none of the person's own files. It writes
// simple pages ("<!doctype html><title>NAME</title><p>NAME", the name
// HTML-escaped) into folders below the home, then asks the core, through
// the host client, to open, trust or serve them with the actions the app
// sends when a person does so:
//
//   newPerson        nothing
//   fiveDocuments    each of the five documents written and opened, in
//                    order; the one whose file is missing in the sample is
//                    removed again once its open was answered
//   trustedFolder    the first top-level folder that is not served, with
//                    its pages, trusted
//   servedFolder     the first served folder, with its pages, trusted and
//                    then served under its address's first label
//   syncedWithTeams  refused: sample only until milestone 4
//   localUser        refused: sample only until milestone 5
//
// Sample paths start "~/" and are put below home; a path with an empty,
// "." or ".." component, or a file name that is not one plain component,
// is refused as outside the home, so nothing is written elsewhere.
//
// The seeding runs on the loop as one chain, one action at a time, each
// waiting for the answer before the next step; the first failure ends it
// (files written and actions done before it stay). done gets nothing or
// the failure: a Refusal of the seeder's own, or the file system's error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/hostclient/host_client.h"
#include "app/loop/loop.h"
#include "app/model/folder.h"
#include "app/model/recent_document.h"
#include "app/model/screen_enums.h"
#include "lib/base/error.h"

namespace fernwick::app::seeder {

struct Refusal {
  enum class Case { sampleOnly, noFolder, outsideHome, refused };

  Case kind = Case::refused;
  model::Persona persona = model::Persona::newPerson;  // sampleOnly, noFolder
  int64_t milestone = 0;                               // sampleOnly
  std::string path;                                    // outsideHome
  std::string action;                                  // refused: the wire type, "folder.trust"
  std::string code;                                    // refused
  std::string text;                                    // refused

  static Refusal sampleOnly(model::Persona p, int64_t milestone);
  static Refusal noFolder(model::Persona p);
  static Refusal outsideHome(std::string path);
  static Refusal refusedAction(std::string action, std::string code, std::string text);

  // "syncedWithTeams is sample only until milestone 4", "trustedFolder has
  // no folder to seed", "the sample folder ~/x is not under ~",
  // "folder.trust was refused: <code> <text>".
  std::string description() const;

  bool operator==(const Refusal&) const = default;
};

using Failure = std::variant<Refusal, base::Error>;
// The failure's words: a refusal's description, an error's message.
std::string Describe(const Failure& failure);

namespace ProfileSeeder {

// Seeds persona into home (an absolute folder) through host; done on the
// loop when it ended. host must stay usable until then.
void seed(loop::Loop& loop, model::Persona persona, std::string home, std::shared_ptr<hostclient::HostClient> host,
          std::function<void(std::optional<Failure>)> done);

// The place below home of a sample path ("~/a/b" in "/h" is "/h/a/b"), or
// outsideHome.
std::expected<std::string, Refusal> mapIntoHome(std::string_view samplePath, std::string_view home);

// The file names of a folder's pages among docs: those placed in its path,
// or in a place whose last component is the folder's name; each name once,
// the first wins, in the documents' order.
std::vector<std::string> documentsIn(const model::Folder& folder, const std::vector<model::RecentDocument>& docs);
// The name a folder is served under: the first non-empty label of its
// address, else its own name.
std::string servedName(const model::Folder& folder);

// The page written for a file name: "<!doctype html><title>NAME</title><p>NAME"
// with the name HTML-escaped.
std::string page(std::string_view name);

}  // namespace ProfileSeeder

}  // namespace fernwick::app::seeder
