// The sample question of each request kind and the waiting item that points
// at it, as the screen catalogue and the sample host's addSampleRequest show
// them.
#include <string>

#include "app/model/raw_values.h"
#include "app/sample/sample_data.h"
#include "app/strings/request.h"

namespace fernwick::app::sample::SampleData {

using model::CodeChange;
using model::ProgramRequest;
using model::ScriptFix;
using Kind = model::ProgramRequest::Kind;

namespace {

std::string Https(std::string_view host, std::string_view path) {
  return "https://" + std::string(host) + std::string(path);
}

// The request's texts by kind, and its waiting item's title.
struct Fields {
  std::string document, program, folder, path, detail, title;
};

Fields FieldsOf(Kind kind) {
  const std::string timer(focusTimerDocument);
  switch (kind) {
    case Kind::found:
      return {"todo.fernwick", "todo-search", "Notes", "~/Documents/todo/tools/search.sh", "",
              "todo.fernwick wants to run todo-search"};
    case Kind::noFile:
      return {"todo.fernwick", "todo-search", "Notes", "", "", "todo.fernwick wants to run todo-search"};
    case Kind::teamDocument:
      return {"roadmap.html", "export-csv", "Design Team", "~/bin/export-csv.py", "",
              "roadmap.html wants to run export-csv"};
    case Kind::riskyFile:
      return {"todo.fernwick", "todo-search", "Notes", "~/Downloads/search.sh",
              "It's in Downloads and changed 2 minutes ago.", "todo.fernwick wants to run todo-search"};
    case Kind::folderRead:
      return {"budget.fernwick", "", "Receipts", "~/Documents/Receipts", "", "budget.fernwick wants to read Receipts"};
    case Kind::folderReadAgain:
      return {"trip-plan.fernwick", "", "Trips", "~/Documents/Trips", "3 HTML files",
              "trip-plan.fernwick wants you to trust Trips"};
    case Kind::builtinProgram:
      return {"todo.fernwick", "file-search", "Notes", "", "", "todo.fernwick wants to run File search"};
    case Kind::unknownDocument:
      return {"invoice.html", "", "Downloads", "~/Downloads", "downloaded",
              "invoice.html wants to use the files in Downloads"};
    case Kind::claimDocument:
      return {"invoice.html", "", "Downloads", "~/Downloads", "downloaded",
              "Treat invoice.html as an HTML file you made?"};
    case Kind::aiTools:
      return {std::string(aiToolsDocument), "ai-tools", "Reviews", "~/Documents/Reviews", "",
              std::string(aiToolsDocument) + " wants your AI agent to read a folder"};
    case Kind::installApp:
      return {timer, "", "", "", "Focus Timer", "Install Focus Timer as an app?"};
    case Kind::appPower:
      return {timer, "", "", "", "Focus Timer", "Let Focus Timer keep using Notes?"};
    case Kind::appCodeChange:
      return {timer, "", "", "", "Focus Timer",
              "The code in Focus Timer changed since you last allowed it. Keep its access?"};
    case Kind::appFullAccess:
      return {timer, "", "", "", "Focus Timer", ""};
    case Kind::appUnpinned:
      return {timer, "", "", "", "Focus Timer", "Focus Timer needs pinned scripts for full access"};
    case Kind::serviceCaller:
      return {timer, "", "~/fernwick/workspace", "", "Focus Timer", "Let focus-timer.fernwick use “local-search”?"};
  }
  return {};
}

// The command the full-access sample tries to run (25 characters).
constexpr std::string_view kSayCommand = "/usr/bin/say \"Time is up\"";

// What the kinds hold beyond the common texts.
void AddExtras(ProgramRequest& r, std::string& title) {
  switch (r.kind) {
    case Kind::claimDocument:
      r.answers = {"deny", "allow"};
      r.typed = true;
      r.codeChange = CodeChange{.scripts = 1, .diff = {"- const note = \"old\";", "+ const note = \"new\";"}};
      break;
    case Kind::appPower:
      r.power = "files-keep";
      r.target = "Notes";
      r.loads = std::vector<std::string>{std::string(cdnHost)};
      break;
    case Kind::appCodeChange:
      r.loads = std::vector<std::string>{std::string(cdnHost)};
      r.codeChange = CodeChange{
          .scripts = 1, .diff = {"- const minutes = 25;", "+ const minutes = 50;"}, .held = {"files"}};
      break;
    case Kind::appFullAccess:
      r.answers = {"deny", "never", "allow", "allow-follow"};
      r.origin = "mine";
      r.action = std::string(kSayCommand);
      title = strings::Request::fullAccessQuestion("Focus Timer", kSayCommand, "");
      break;
    case Kind::appUnpinned:
      r.answers = {"deny", "fix-scripts"};
      r.origin = "mine";
      r.fixes = std::vector<ScriptFix>{
          {.src = Https(cdnHost, "/chart@1.2.0/chart.js"), .action = "pin"},
          {.src = Https(cdnHost, "/style-lib.js"), .action = "copy", .noVersion = true},
          {.src = Https(plainHost, "/x.js"), .action = "cannot", .why = "http"},
      };
      break;
    case Kind::installApp:
      r.owner = "elsewhere";
      r.addresses = std::vector<std::string>{std::string(cdnHost)};
      r.mayAskFor = std::vector<std::string>{"notifications", "files"};
      break;
    case Kind::serviceCaller:
      r.answers = {"deny", "never", "allow-file", "allow-folder"};
      r.serviceName = "local-search";
      r.serviceSummary = "Find your notes.";
      r.preferFile = true;
      r.serviceWarning = std::string(strings::Request::serviceCallerFullAccessWarning);
      break;
    default:
      break;
  }
}

}  // namespace

RequestSample request(Kind kind) {
  Fields f = FieldsOf(kind);
  RequestSample out;
  ProgramRequest& r = out.request;
  r.id = "req-sample-" + std::string(model::RawValue(kind));
  r.kind = kind;
  r.document = std::move(f.document);
  r.program = std::move(f.program);
  r.folder = std::move(f.folder);
  r.path = std::move(f.path);
  r.detail = std::move(f.detail);
  AddExtras(r, f.title);
  out.item = {.id = "w-" + r.id,
              .kind = model::WaitingItem::Kind::programRequest,
              .title = std::move(f.title),
              .detail = r.folder,
              .subjectID = r.id};
  return out;
}

}  // namespace fernwick::app::sample::SampleData
