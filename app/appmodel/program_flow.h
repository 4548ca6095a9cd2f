// Two program actions the settings window runs through the app model, each
// telling done whether the core accepted it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/appmodel/app_model.h"
#include "app/model/program_request.h"

namespace fernwick::app::appmodel::ProgramFlow {

// Asks about a refused document again (under the document-trust program);
// a refusal is not shown.
void askDocumentAgain(std::string documentID, const std::shared_ptr<AppModel>& model,
                      std::function<void(bool)> done);
// Removes every access of the program; a refusal is said as the model's
// note.
void removeAllAccess(const model::Program& program, const std::shared_ptr<AppModel>& model,
                     std::function<void(bool)> done);

}  // namespace fernwick::app::appmodel::ProgramFlow
