#include "app/screens/request/page_question_faces.h"

namespace fernwick::app::screens {

bool FillPageQuestionFace(QVariantMap& out, const model::ProgramRequest& request, bool isSample) {
  using Kind = model::ProgramRequest::Kind;
  switch (request.kind) {
    case Kind::found: FoundFace(out, request, isSample); return true;
    case Kind::noFile: NoFileFace(out, request, isSample); return true;
    case Kind::builtinProgram: BuiltinProgramFace(out, request, isSample); return true;
    case Kind::unknownDocument: UnknownDocumentFace(out, request, isSample); return true;
    case Kind::claimDocument: ClaimDocumentFace(out, request, isSample); return true;
    case Kind::aiTools: AIToolsFace(out, request, isSample); return true;
    default: return false;
  }
}

}  // namespace fernwick::app::screens
