// The effects of the shells on pending questions, recent documents and the
// danger switch: showing and answering a question, forgetting a recent
// document, exporting a document into Downloads, asking again about a
// document whose running was refused, the danger switch and the file-type
// effects this system does not offer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/shell/planner/effect.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/error.h"

namespace fernwick::host {

// The refusal for an error of the question registry's Answer (none for ok).
std::optional<shellapi::Refusal> AnswerRefusal(const base::Status& st, const std::string& request_id,
                                               std::string_view os);

// "request.show" and "request.answer".
std::optional<shellapi::Refusal> ShowRequest(hoststate::App& a, const appcore::Effect& e);
std::optional<shellapi::Refusal> AnswerRequest(hoststate::App& a, const appcore::Effect& e);
// "document.forget".
std::optional<shellapi::Refusal> ForgetDocument(hoststate::App& a, const appcore::Effect& e);
// "document.export": the zip of the listed document in Downloads.
std::optional<shellapi::Refusal> ExportDocument(hoststate::App& a, const appcore::Effect& e);
// "program.askAgain" for "document-trust": the refusal to run is cleared
// and the document may ask at once.
std::optional<shellapi::Refusal> AskDocumentAgain(hoststate::App& a, const appcore::Effect& e);
// "apps.setDanger": the same value writes nothing; a save that fails puts
// the old value back and answers "failed".
std::optional<shellapi::Refusal> SetDangerApps(hoststate::App& a, bool on);

}  // namespace fernwick::host
