// Notes of the app running on sample data, and the names of the sample
// situations a preview menu offers. The static texts, the component
// gallery's among them (strings::Preview::Gallery::title, ...), are in the
// generated table; Preview::Gallery::switchSubtitle in setting_texts.h.
#pragma once

#include <string>
#include <string_view>

#include "app/model/program_request.h"
#include "app/model/screen_enums.h"
#include "app/strings/setting_texts.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::Preview {

// "Build 1: this would open <name> in your browser."
std::string wouldOpen(std::string_view name);
// "Build 1: this would show <name> in your file manager."
std::string wouldShowInFinder(std::string_view name);
// "Build 1: this would export <name> as a zip file."
std::string wouldExport(std::string_view name);
// "Build 1: this would ask where to save a recovered copy of <name>."
std::string wouldRecover(std::string_view name);
// The label of each sample persona, overlay and request kind; every case
// has its own.
std::string_view persona(model::Persona persona);
std::string_view overlay(model::PreviewOverlay overlay);
std::string_view requestKind(model::ProgramRequest::Kind kind);

}  // namespace fernwick::app::strings::Preview
