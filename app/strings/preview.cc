#include "app/strings/preview.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Preview {

std::string wouldOpen(std::string_view name) {
  return Cat({"Build 1: this would open ", name, " in your browser."});
}

std::string wouldShowInFinder(std::string_view name) {
  return Cat({"Build 1: this would show ", name, " in your file manager."});
}

std::string wouldExport(std::string_view name) {
  return Cat({"Build 1: this would export ", name, " as a zip file."});
}

std::string wouldRecover(std::string_view name) {
  return Cat({"Build 1: this would ask where to save a recovered copy of ", name, "."});
}

std::string_view persona(model::Persona persona) {
  using P = model::Persona;
  switch (persona) {
    case P::newPerson: return "A new person";
    case P::fiveDocuments: return "Five HTML files, one file gone";
    case P::trustedFolder: return "A trusted folder and a waiting program";
    case P::servedFolder: return "A served folder, not synced";
    case P::syncedWithTeams: return "Synced, with teams and two conflicts";
    case P::localUser: return "A Corvanta Local user, first launch";
  }
  return "";
}

std::string_view overlay(model::PreviewOverlay overlay) {
  using O = model::PreviewOverlay;
  switch (overlay) {
    case O::keyRefused: return "Sync key stopped working";
    case O::offline: return "Offline";
    case O::updateReady: return "Update ready";
    case O::hostStopped: return "The host stopped";
    case O::teamViewer: return "Design Team: you became a viewer";
    case O::teamFolderMissing: return "Design Team: folder missing on disk";
  }
  return "";
}

std::string_view requestKind(model::ProgramRequest::Kind kind) {
  using K = model::ProgramRequest::Kind;
  switch (kind) {
    case K::found: return "A program was found";
    case K::noFile: return "No file found";
    case K::teamDocument: return "A team HTML file";
    case K::riskyFile: return "A risky file";
    case K::folderRead: return "Reading outside the folder";
    case K::folderReadAgain: return "A page asks to trust its own folder";
    case K::builtinProgram: return "A page asks to use a built-in program";
    case K::unknownDocument: return "An HTML file nobody vouches for";
    case K::claimDocument: return "Confirm an HTML file is yours";
    case K::aiTools: return "A page asks your AI agent to read a folder";
    case K::installApp: return "A page asks to install as an app";
    case K::appPower: return "An app asks for permission";
    case K::appCodeChange: return "An app\u2019s code changed";
    case K::appFullAccess: return "An app asks for full access";
    case K::appUnpinned: return "An app\u2019s file loads unpinned scripts";
    case K::serviceCaller: return "A page asks to use a background service";
  }
  return "";
}

}  // namespace fernwick::app::strings::Preview
