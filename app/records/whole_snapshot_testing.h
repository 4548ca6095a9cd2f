// A crafted whole snapshot: the members of records_testing.h's snapshot
// and every other member of the document, with every record of this
// package present, every optional member present somewhere, the kinds of
// request, waiting item and app activity the core cannot make yet, and keys
// the records do not name at every depth.
#pragma once

#include <string_view>

#include "app/records/records_testing.h"

namespace fernwick::app::records::testing {

inline constexpr std::string_view kPrograms = R"([
 {"id":"ai-edit","name":"ai-edit","path":"","fileMissing":false,"allowedDocuments":["/home/a/notes/plan.html"],
  "allTrustedFolders":false,"removedDocuments":[],"builtin":true,"on":true,"later":1},
 {"id":"p2","name":"tool","path":"/usr/bin/tool","fileMissing":true,"allowedDocuments":[],"allTrustedFolders":true,
  "removedDocuments":["/x.html"]}])";

inline constexpr std::string_view kRequests = R"([
 {"id":"r1","kind":"folderRead","revision":1,"documentID":null,"document":"/home/a/notes/plan.html","program":"",
  "folder":"/home/a/data","path":"/home/a/data","detail":"","answers":["deny","allow-once","trust-folder"],
  "attention":1,"later":{"x":1}},
 {"id":"r2","kind":"installApp","revision":3,"documentID":"2049:77","document":"/home/a/Apps/tea.html",
  "program":"","folder":"/home/a/Apps","path":"","detail":"Tea Timer","answers":["deny","install","installMine"],
  "attention":0,"origin":"unknown","owner":"elsewhere","mayAskFor":["files","ai"],"addresses":["api.example.com"],
  "clipboardBackground":false,"loads":["cdn.example.com"],
  "codeChange":{"added":["files"],"removed":[],"scripts":1,"handlers":0,"other":2,"valuesOnly":false,
   "diff":["- a","+ b"],"diffCut":false,"noBefore":true,"held":["files"],"later":1},
  "typed":true,"service":true,"serviceName":"Clock","serviceSummary":"Tells the time","serviceOps":["now","zone"],
  "replaceService":"Old Clock","preferFile":true,"serviceWarning":"It may run commands on this computer.",
  "aiRead":{"state":"done","engine":"codex","findings":[{"kind":"sendsData","host":"x.example","line":40}]}},
 {"id":"r3","kind":"appPower","revision":1,"document":"/home/a/Apps/tea.html","program":"","folder":"",
  "path":"","detail":"Tea Timer","answers":["deny","never","allow"],"power":"shortcuts","target":"cmd+shift+t"},
 {"id":"r4","kind":"appCodeChange","revision":2,"document":"/home/a/Apps/tea.html","program":"","folder":"",
  "path":"","detail":"Tea Timer","answers":["deny","allow","allow-follow"],
  "codeChange":{"added":[],"removed":["ai"],"scripts":0,"handlers":1,"other":0,"valuesOnly":true,"diff":[],
   "diffCut":true,"noBefore":false,"held":[]}},
 {"id":"r5","kind":"appFullAccess","revision":1,"document":"/home/a/Apps/tea.html","program":"","folder":"",
  "path":"","detail":"Tea Timer","answers":["deny","never","allow"],"power":"full-access","action":"keep-running",
  "typed":false,"owner":"yours"},
 {"id":"r6","kind":"appUnpinned","revision":1,"document":"/home/a/Apps/tea.html","program":"","folder":"",
  "path":"","detail":"Tea Timer","answers":["deny","fix-scripts"],"power":"full-access",
  "fixes":[{"src":"https://cdn.example.com/a.js","action":"pin"},
   {"src":"https://cdn.example.com/b.js","action":"cannot","why":"no version","noVersion":true}]},
 {"id":"r7","kind":"serviceCaller","revision":1,"document":"/home/a/notes/plan.html","program":"","folder":"",
  "path":"","detail":"","answers":["deny","never","allow-file","allow-folder"],"serviceName":"Clock",
  "serviceSummary":"Tells the time","serviceOps":["now"],"preferFile":false},
 {"id":"r8","kind":"laterKind","revision":9223372036854775807,"document":"","program":"","folder":"","path":"",
  "detail":"","answers":[]}])";

inline constexpr std::string_view kWaiting = R"([
 {"id":"w-r1","kind":"programRequest","pane":"folders","earnsDot":true,"seen":false,
  "title":"A page asks to read a folder.","detail":"~/data","subjectID":"r1"},
 {"id":"w-p2","kind":"programFileMissing","pane":"programs","earnsDot":false,"seen":true,"title":"t","detail":"",
  "subjectID":"p2","later":true},
 {"id":"w-c1","kind":"conflict","pane":"folders","earnsDot":true,"seen":false,"title":"t","detail":"a.html",
  "subjectID":"f2/a.html"},
 {"id":"w-n1","kind":"nameClash","pane":"folders","earnsDot":false,"seen":false,"title":"t","detail":"",
  "subjectID":"f2/A.html"},
 {"id":"w-b1","kind":"fileTooBig","pane":"folders","earnsDot":false,"seen":false,"title":"t","detail":""},
 {"id":"w-t1","kind":"fileNotText","pane":"folders","earnsDot":false,"seen":false,"title":"t","detail":""},
 {"id":"w-h1","kind":"removalHeld","pane":"folders","earnsDot":true,"seen":false,"title":"t","detail":""},
 {"id":"w-k1","kind":"syncKeyRefused","pane":"sync","earnsDot":true,"seen":false,"title":"t","detail":""},
 {"id":"w-service","kind":"serviceFailed","pane":"advanced","earnsDot":true,"seen":false,"title":"t","detail":"",
  "subjectID":null}])";

inline constexpr std::string_view kCounts =
    R"({"total":6,"byPane":{"folders":4,"programs":1,"sync":1,"advanced":1,"apps":0,"ai":0},"dot":true,"later":0})";

inline constexpr std::string_view kUpdate =
    R"({"current":"2.3.0","ready":"2.4.0","checkedAt":"2025-03-01T09:30:05Z","automatic":true,"finishing":false,
 "checking":false,"downloadURL":"","downloading":"","lastCheck":{"at":"2025-03-01T09:30:05.250Z","result":"found",
 "later":1},"later":1})";

inline constexpr std::string_view kReadAccess = R"([
 {"id":"0123456789abcdef","folder":"/home/a/data","place":"~/data",
  "pages":["/home/a/notes/a.html","/home/a/notes/plan.html"],"later":1},
 {"id":"fedcba9876543210","folder":"/srv/x","place":"/srv/x","pages":[]}])";

inline constexpr std::string_view kInstalledApps = R"([
 {"id":"a1b2c3d4e5f60718","name":"Tea Timer","path":"/home/a/Apps/tea.html","missing":false,"origin":"unknown",
  "launcher":"/home/a/.local/share/applications/tea.desktop",
  "kept":[{"root":"s1","name":"data","path":"/home/a/data","kind":"directory"},
   {"root":"s2","name":"a.txt","path":"/home/a/a.txt","kind":"file","later":1}],
  "never":["ai-hourly","clipboard"],
  "activity":[
   {"at":"2025-03-01T09:30:05Z","kind":"command","phase":"end","run":"u1","argv":["ls","-l","…"],"end":"exited",
    "exit":0,"ms":9007199254740993},
   {"at":"2025-03-01T09:30:04Z","kind":"command","phase":"start","run":"u1","argv":[]},
   {"at":"2025-03-01T09:30:03Z","kind":"files","root":"/home/a/data","reads":3,"writes":1,"trashed":2},
   {"at":"2025-03-01T09:30:02Z","kind":"ai","engine":"claude","end":"done","root":"/home/a/data","files":2,"ms":1500},
   {"at":"2025-03-01T09:30:01Z","kind":"grant","power":"full-access","typed":true,"follow":false},
   {"at":"yesterday","kind":"install","later":"x"}],
  "fullAccess":"allowed","fullAccessTyped":true,"follows":false,"claimable":true,"owner":"elsewhere",
  "codeState":"pending","clipboardReads":4,
  "allowed":[{"power":"shortcuts","scope":"cmd+shift+t"},{"power":"ai","scope":null}],
  "shared":{"service":"Corvanta","on":false}},
 {"id":"0011223344556677","name":"Clock","path":"/home/a/Apps/clock.html","missing":true,"origin":"mine",
  "launcher":null,"kept":[],"never":[],"activity":[
   {"at":"2025-03-01T09:30:00Z","kind":"service-call","power":"now","root":"plan.html"},
   {"at":"2025-03-01T09:29:00Z","kind":"grant","power":"service:Clock","end":"folder:/home/a/notes"}],
  "allowed":[],"shared":null,"windowless":true,"serviceName":"Clock","serviceStatus":"failed",
  "serviceSummary":"Tells the time","serviceOps":["now","zone"],"serviceKeepRunning":true,
  "serviceError":"exited with 1"}])";

inline constexpr std::string_view kRunningNow = R"([
 {"id":"u1","appId":"a1b2c3d4e5f60718","appName":"Tea Timer","kind":"command","label":"ls -l",
  "started":"2025-03-01T09:30:04Z","stopNotice":true},
 {"id":"u2","appId":"agent-turn","appName":"plan.html","kind":"agent-turn","engine":"claude",
  "label":"Editing in Claude Code","started":"2025-03-01T09:30:04Z"},
 {"id":"u3","appId":"0011223344556677","appName":"Clock","kind":"service","started":"soon","stopNotice":false}])";

inline constexpr std::string_view kPageGrants = R"([
 {"id":"g1","name":"plan.html","path":"/home/a/notes/plan.html","answer":"allow","owner":"elsewhere","typed":true,
  "at":"2025-03-01T09:30:05Z"},
 {"id":"g2","name":"b.html","path":"/home/a/b.html","answer":"never","owner":"yours","typed":false,"at":"x"}])";

inline constexpr std::string_view kServiceGrants = R"([
 {"id":"s1","serviceId":"0011223344556677","serviceName":"Clock","callerOrigin":"folder:/home/a/notes",
  "callerLabel":"notes","answer":"allow","at":"2025-03-01T09:30:05Z"},
 {"id":"s2","serviceId":"0011223344556677","serviceName":"Clock","callerOrigin":"app:a1b2c3d4e5f60718",
  "callerLabel":"Tea Timer","answer":"never","at":"2025-03-01T09:30:05Z"}])";

inline constexpr std::string_view kLinkedFiles = R"([
 {"id":"00112233445566778899aabbccddeeff","path":"/home/a/notes/plan.html","name":"plan.html","kind":"claude",
  "programLabel":"Claude Code","sessionLabel":"fix the table","createdAt":"2025-03-01T09:30:05Z"},
 {"id":"ffeeddccbbaa99887766554433221100","path":"/home/a/b.html","name":"b.html","kind":"zed",
  "programLabel":"Agent","sessionLabel":"","createdAt":"2025-03-01T09:30:04Z","later":1}])";

// The 14 optional members of the snapshot.
inline constexpr std::string_view kOptionalKeys[] = {
    "move",          "recoveredChanges", "fileTypes",  "readAccess",
    "deniedDocuments", "installedApps",  "runningNow", "pageGrants",
    "serviceGrants", "newApp",           "notice",     "offline",
    "programsRetiredNotice", "linkedFiles"};

// The crafted whole snapshot as a JSON value: all 27 members.
inline json::Value Whole() {
  json::Value doc = Crafted();
  struct Member {
    std::string_view key, value;
  };
  const Member members[] = {
      {"programs", kPrograms},
      {"requests", kRequests},
      {"waiting", kWaiting},
      {"counts", kCounts},
      {"update", kUpdate},
      {"readAccess", kReadAccess},
      {"deniedDocuments", R"(["b.html","/home/a/c.html"])"},
      {"installedApps", kInstalledApps},
      {"runningNow", kRunningNow},
      {"pageGrants", kPageGrants},
      {"serviceGrants", kServiceGrants},
      {"newApp", R"({"sentence":"a tea timer","started":"2025-03-01T09:30:05Z","later":1})"},
      {"notice", R"("Tea Timer was updated.")"},
      {"programsRetiredNotice", "true"},
      {"linkedFiles", kLinkedFiles},
  };
  for (const Member& m : members) doc = Edited(std::move(doc), {m.key}, m.value);
  return doc;
}

}  // namespace fernwick::app::records::testing
