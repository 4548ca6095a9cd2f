// A crafted snapshot that holds every record of this package with every
// optional member present somewhere, keys the records do not name at every
// depth, and edits of it by path for the tests' tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coding/document.h"
#include "app/coding/failure.h"

namespace fernwick::app::records::testing {

// Members whose key or value only a later core might write ("later") are
// there to be ignored.
inline constexpr std::string_view kSnapshot = R"({
 "v":1,"rev":7,"epoch":"00112233aabbccdd","later":{"x":[1]},
 "host":{"version":"2.3.0","os":"linux","port":4711,"dashboardURL":"http://fernwick.localhost:4711/",
  "service":"running","stopped":false,"can":{"prefs.set":false,"page.revoke":true,"later.type":true},
  "appsAvailable":true,"appsNeed":""},
 "documents":[
  {"id":"d1","name":"plan.html","place":"~/notes","folderID":null,"url":"http://a1.localhost:4711/plan.html",
   "openNow":true,"openedAt":"2025-03-01T09:30:05.123456789Z","fileMissing":false,"versionsKept":3,"appID":"app7"},
  {"id":"d2","name":"old.html","place":"Team Notes","folderID":"f2","url":"","openNow":false,
   "fileMissing":true,"versionsKept":-1,"later":true}],
 "folders":[
  {"id":"f1","name":"alice","path":"","displayPath":"","origin":{"kind":"account","username":"alice"},
   "trusted":false,"served":false,"synced":true,"address":"","url":"","state":"not-on-this-computer",
   "documentCount":0,"storageBytes":0,
   "sync":{"state":"syncing","files":0,"lastFinishedAt":null,"uploadedToday":0,"downloadedToday":4,"role":"owner",
    "download":{"done":3,"total":10,"bytesDone":1024,"bytesTotal":4096,"later":1}},
   "can":{"serve":false,"stopServing":false,"sync":false,"stopSyncing":true,"stopTrusting":false,"merge":false,
    "openWorkspace":false},
   "why":{"serve":{"code":"not-on-this-computer","text":"This folder has no copy on this computer yet."}},
   "shared":null},
  {"id":"f2","name":"Team Notes","path":"/home/a/Team Notes","displayPath":"~/Team Notes",
   "origin":{"kind":"team","username":"alice","team":"Design","later":"x"},"parentID":null,
   "trusted":true,"served":true,"synced":true,"address":"team-notes.fernwick.localhost:4711",
   "url":"http://team-notes.fernwick.localhost:4711/","state":"viewer","documentCount":12,"storageBytes":5000000000,
   "sync":{"state":"paused","files":0,"lastFinishedAt":"2025-03-01T11:30:05+02:00","uploadedToday":0,
    "downloadedToday":0,"role":"viewer","setUpFailed":"the key was refused"},
   "can":{"serve":false,"stopServing":true,"sync":false,"stopSyncing":true,"stopTrusting":true,"merge":false,
    "openWorkspace":false,"later":true},
   "why":{"sync":{"code":"viewer","text":"You can only view this team folder."}},
   "shared":{"service":"Corvanta","on":true}},
  {"id":"f3","name":"Sites","path":"/home/a/Sites","displayPath":"~/Sites","origin":{"kind":"local"},
   "parentID":"f9","trusted":true,"served":true,"synced":false,"address":"sites.fernwick.localhost:4711",
   "url":"http://sites.fernwick.localhost:4711/","state":"ok","documentCount":-2,"storageBytes":0,
   "sync":{"state":"off","files":0,"lastFinishedAt":null,"uploadedToday":0,"downloadedToday":0},
   "can":{"serve":false,"stopServing":true,"sync":false,"stopSyncing":false,"stopTrusting":true,"merge":false,
    "openWorkspace":true},
   "why":{"sync":{"code":"not-from-account","text":""},"stopTrusting":{"code":"later-code","text":"t"},
    "merge":{"code":"stop-serving-first","text":"Stop serving it first."},"later":{"code":"x"}}}],
 "programs":[],"requests":[],"waiting":[],
 "sync":{"connected":true,"username":"alice","keySuffix":"9f2c","paused":false,"syncingFiles":5,"offlineChanges":0,
  "viewOnlyTeams":1,"lastFinishedAt":"2025-03-01T09:30:05Z","fullName":"Alice A.","keyStore":"file","everOn":true},
 "preferences":{"openAtLogin":true,"openAtLoginChosen":true,"aiEditing":true,"appearance":"dark","yourName":"",
  "useName":false,"aiEditTool":"codex",
  "aiEditTools":[
   {"id":"claude","custom":false,"found":true,"model":"","defaultModel":"opus","models":["opus","sonnet"],
    "effort":"","defaultEffort":"high","efforts":["low","medium","high","xhigh","max"],"command":""},
   {"id":"codex","custom":false,"found":false,"model":"","defaultModel":"","models":[],"effort":"",
    "defaultEffort":"high","efforts":["low","medium","high","xhigh"],"command":""},
   {"id":"agy","custom":false,"found":false,"model":"m2","defaultModel":"m1","models":["m1","m2"],"effort":"low",
    "defaultEffort":"high","efforts":["low","medium","high","xhigh"],"modelEfforts":{"m1":["low"],"m2":[]},
    "command":"","later":1},
   {"id":"mine","custom":true,"found":true,"models":[],"efforts":[],"command":"my-tool --edit"}],
  "pageApps":false,"offlineCopies":true,
  "offlinePolicy":{"mode":"full","space":"2gb","limited":true,"images":true,"video":false,"audio":true,
   "limitMB":50},
  "agentSessions":true,"aiReadApps":true,"dangerApps":false},
 "move":{"state":"done","folders":[
   {"id":"m1","name":"blog","port":8080,"address":"http://blog.fernwick.localhost:4711","synced":true},
   {"id":"m2","name":"photos","port":8081,"address":"","synced":false,"skip":"folder-in-use"}],
  "localRunning":false,"needsKey":true},
 "recoveredChanges":0,
 "fileTypes":{"managed":false,"default":"unknown","htmlOpenWith":false,"stopped":false},
 "offline":{"available":true,"bytes":5000000000,"files":12}
})";

// The crafted snapshot as a JSON value.
inline json::Value Crafted() {
  auto v = coding::ParseDocument(kSnapshot);
  EXPECT_TRUE(v) << v.error().message();
  return v ? *v : json::Value();
}

// A step of a path: a key, or a list position written "[n]".
inline json::Value* Step(json::Value* at, std::string_view step) {
  if (at == nullptr) return nullptr;
  if (step.starts_with('[')) {
    size_t i = std::stoul(std::string(step.substr(1)));
    if (!at->IsArray() || i >= at->array().size()) return nullptr;
    return &at->array()[i];
  }
  if (!at->IsObject()) return nullptr;
  return at->object().Find(step);
}

// doc with the member at path replaced by the JSON text `value` (added when
// missing), or removed when value is nothing. A path that ends in a list
// position "[n]" replaces that element.
inline json::Value Edited(json::Value doc, const std::vector<std::string_view>& path,
                          std::optional<std::string_view> value) {
  json::Value* parent = &doc;
  for (size_t i = 0; i + 1 < path.size(); ++i) parent = Step(parent, path[i]);
  if (path.back().starts_with('[')) {
    json::Value* element = Step(parent, path.back());
    EXPECT_TRUE(element != nullptr && value) << "no element to replace";
    if (element == nullptr || !value) return doc;
    auto v = coding::ParseDocument(*value);
    EXPECT_TRUE(v) << *value;
    if (v) *element = *v;
    return doc;
  }
  EXPECT_TRUE(parent != nullptr && parent->IsObject()) << "no object to edit";
  if (parent == nullptr || !parent->IsObject()) return doc;
  std::string_view key = path.back();
  if (!value) {
    EXPECT_TRUE(parent->object().Erase(key)) << key << " is not there to remove";
  } else {
    auto v = coding::ParseDocument(*value);
    EXPECT_TRUE(v) << *value;
    if (v) parent->object().Set(std::string(key), *v);
  }
  return doc;
}

// The value at path of doc (null when there is none).
inline json::Value At(const json::Value& doc, const std::vector<std::string_view>& path) {
  json::Value copy = doc;
  json::Value* at = &copy;
  for (std::string_view s : path) at = Step(at, s);
  return at ? *at : json::Value();
}

}  // namespace fernwick::app::records::testing
