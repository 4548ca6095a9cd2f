#include "app/controls/install_lines.h"

#include "app/controls/app_rows.h"
#include "app/controls/page_text.h"
#include "app/strings/strings.h"

namespace fernwick::app::controls::AppsControls {
namespace {

using RequestControls::cleanList;
using RequestControls::cleanText;

bool OwnerIsElsewhere(const ProgramRequest& r) { return r.owner == "elsewhere"; }

// The lines of the findings that have one; none when no finding has.
std::vector<std::string> FindingLines(const ProgramRequest& r) {
  std::vector<std::string> out;
  if (!r.aiRead || !r.aiRead->findings) return out;
  for (const model::AIFinding& f : *r.aiRead->findings) {
    if (auto line = strings::Request::aiReadFinding(f.kind, cleanText(f.host), f.line)) out.push_back(std::move(*line));
  }
  return out;
}

}  // namespace

std::optional<std::string> installOwnerLine(const ProgramRequest& request) {
  return ownerLabel(request.owner, request.origin);
}

bool installFromElsewhere(const ProgramRequest& request) {
  if (request.owner && !request.owner->empty()) return *request.owner == "elsewhere";
  return request.origin != "mine";
}

std::optional<std::string> installReachLine(const ProgramRequest& request) {
  if (!OwnerIsElsewhere(request)) return std::nullopt;
  const std::vector<std::string> addresses = cleanList(request.addresses);
  if (addresses.empty()) return "It can't reach any websites.";
  return strings::Request::installAddresses(addresses);
}

std::vector<std::string> aiReadLines(const ProgramRequest& request) {
  if (!OwnerIsElsewhere(request) || !request.aiRead) return {};
  const model::AIRead& read = *request.aiRead;
  const std::string tool = read.engine ? cleanText(*read.engine) : std::string("your AI tool");
  if (read.state == "running") {
    return {tool +
            " is reading this HTML file now. Anything it finds will "
            "show here, and you do not have to wait "
            "to choose."};
  }
  if (read.state == "failed") {
    if (read.reason == "noTool") {
      return {
          "The AI read did not run because no AI tool (Claude Code, Codex "
          "or Gemini) was found on this "
          "computer. Install one and sign in to use it."};
    }
    if (read.reason == "tooLarge") return {"This HTML file is too large for the AI read, so it was not read."};
    return {"The AI read by " + tool +
            " did not finish (it may be signed out, offline or too slow), so "
            "there are no notes about this HTML "
            "file."};
  }
  if (read.state == "done") {
    std::vector<std::string> findings = FindingLines(request);
    if (findings.empty()) {
      return {tool +
              " read this HTML file and found none of the problems it "
              "looks for. This does not mean the HTML file "
              "is safe."};
    }
    std::vector<std::string> out;
    out.reserve(findings.size() + 1);
    out.push_back(tool +
                  " found these items and Fernwick checked them in the "
                  "HTML file. Weigh this advice before you "
                  "choose:");
    for (std::string& f : findings) out.push_back(std::move(f));
    return out;
  }
  return {};
}

std::vector<std::string> installLines(const ProgramRequest& request) {
  std::vector<std::string> out;
  if (auto owner = installOwnerLine(request)) out.push_back(std::move(*owner));
  if (auto reach = installReachLine(request)) out.push_back(std::move(*reach));
  for (std::string& line : aiReadLines(request)) out.push_back(std::move(line));
  if (request.clipboardBackground.value_or(false)) {
    out.emplace_back("Can read your clipboard in the background while open.");
  }
  bool asks = false;
  if (request.mayAskFor) {
    for (const std::string& power : *request.mayAskFor) {
      if (auto line = strings::Apps::mayAskLine(power)) {
        out.push_back(std::move(*line));
        asks = true;
      }
    }
  }
  if (asks) {
    out.emplace_back(installFromElsewhere(request) ? strings::Apps::mayAskNoteElsewhere
                                                   : strings::Apps::mayAskNoteYours);
  }
  return out;
}

std::optional<std::string> codeChangeReachLine(const ProgramRequest& request) {
  const std::vector<std::string> addresses = cleanList(request.addresses);
  if (addresses.empty()) return std::nullopt;
  return strings::Request::codeChangeAddresses(addresses);
}

std::vector<RequestChoice> installChoices(const ProgramRequest& request, bool isSample) {
  std::vector<RequestChoice> out;
  for (std::string_view key : {RequestAnswer::deny, RequestAnswer::install, RequestAnswer::installMine}) {
    if (auto c = RequestControls::choice(key, request, isSample)) out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace fernwick::app::controls::AppsControls
