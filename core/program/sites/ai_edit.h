// What the program answers the sites about AI editing of a document (the
// tier decides, and the person's consent for a team document: see
// ai_edit_access.h), the code an AI edit leaves trusted (kept_code.h) and
// the AI tools service. The running edits are ai_edit_runs.h's.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fernwick::hoststate {
struct App;
}
namespace fernwick::aitools {
class Service;
}

namespace fernwick::flows {

// Makes the access and kept-code components of the App (after the tiers).
void StartAIEdit(hoststate::App& a);
// (allowed now, may be asked for).
std::pair<bool, bool> AIEditFor(hoststate::App& a, const std::string& path);
// Starts the right question for a document that may not use AI editing.
void AskAIEdit(hoststate::App& a, const std::string& path);
// An AI edit of the document succeeded (element markup, tag, new markup).
void NoteAIEditResult(hoststate::App& a, const std::string& path, const std::string& element_html,
                      const std::string& tag, const std::string& new_html);
// A document was written with bytes (saves, restores and data writes).
void DocumentSaved(hoststate::App& a, const std::string& path, std::string_view bytes);
// Whether an edit of the document may attach other files of its folder.
bool AIEditFiles(hoststate::App& a, const std::string& path);
// The default engine and the custom commands of the settings.
std::pair<std::string, std::map<std::string, std::vector<std::string>>> AIEditEngines(hoststate::App& a);
// The AI tools service, made at the first call; null when it cannot be.
std::shared_ptr<aitools::Service> AIToolsService(hoststate::App& a);
// Makes the AI tools' record store forget the folder record of a document.
void ForgetAIToolsFolder(hoststate::App& a, const std::string& path);

}  // namespace fernwick::flows
