// The faces of the questions a page asks about a program (found where the
// person keeps programs, not found, or built in), about itself (an unknown
// file, and the claim that it is the person's own) and about the folder an
// AI agent or a program may work in. Each fills the face request_face.h
// describes; a kind with a content of its own names it in `content` (the
// QML type in Fernwick.Request) and adds what that content reads:
//   found (FoundContent): options [{answer, title}] of "More options" and
//     choosesFile, whether its "Choose another file…" link shows;
//   unknownDocument (UnknownDocumentContent): canFolder, the folder can
//     row's text, and notes, its note lines in order;
//   claimDocument (ClaimDocumentContent): diff (the changed lines, at most
//     kDiffLines, each cleaned), diffCut (lines were left out), needsPhrase
//     (and then its allow button waits for the phrase: phrase, face_parts.h).
// noFile, builtinProgram and aiTools are made of title, lead, card, note
// and buttons alone. Every text that came from a page is cleaned.
#pragma once

#include <QVariantMap>

#include <cstddef>

#include "app/model/program_request.h"

namespace fernwick::app::screens {

// The most changed lines a claim shows.
inline constexpr size_t kDiffLines = 400;

// Fills out for request when its kind is one of the six above and says so;
// false leaves out untouched.
bool FillPageQuestionFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);

void FoundFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void NoFileFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void BuiltinProgramFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void UnknownDocumentFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void ClaimDocumentFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);
void AIToolsFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample);

}  // namespace fernwick::app::screens
