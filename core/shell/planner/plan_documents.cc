// Planning of the document, request, program, grant and link actions.
#include "core/shell/planner/plan_steps.h"
#include "core/shell/planner/tables.h"
#include "core/system/paths/case_fold.h"

namespace fernwick::appcore::steps {
namespace {

constexpr std::string_view kDocumentActions[] = {"document.open", "document.reveal", "document.forget",
                                                 "document.export", "document.versions"};

template <typename Row>
const Row* ByID(const std::vector<Row>& rows, std::string_view id) {
  for (const Row& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

PlanResult PlanDocument(const ActionArgs& a, const Facts& f, Effect e) {
  if (a.id.empty()) return Refused("bad-arguments", "id");
  if (!ByID(f.documents, a.id)) return Refused("no-such-document", "", a.id);
  e.document_id = a.id;
  return One(std::move(e));
}

PlanResult Recover(const ActionArgs& a, const Facts& f, Effect e) {
  if (a.id.empty()) return Refused("bad-arguments", "id");
  if (a.destination.empty()) return Refused("bad-arguments", "destination");
  if (!ByID(f.documents, a.id)) return Refused("no-such-document", "", a.id);
  e.document_id = a.id;
  e.path = a.destination;
  return One(std::move(e));
}

PlanResult AnswerRequest(const ActionArgs& a, const Facts& f, Effect e) {
  const RequestFact* r = ByID(f.requests, a.id);
  if (!r) return Refused("no-such-request", "", a.id);
  if (a.revision != r->revision) return Refused("request-changed", "", r->id);
  bool offered = false;
  for (const std::string& answer : r->answers) offered = offered || answer == a.answer;
  if (!offered) return Refused("answer-not-offered", "answer", r->id);
  e.request_id = r->id;
  e.revision = r->revision;
  e.answer = a.answer;
  e.path = a.path;
  e.text = a.text;
  return One(std::move(e));
}

// The denied document is matched without regard to letter case; the effect
// names the entry as the trust records hold it, so that the deny it clears
// is the one that exists.
PlanResult AskAgain(const ActionArgs& a, const Facts& f, Effect e) {
  if (a.program_id != "document-trust") return Refused("unknown-action");
  if (a.document_id.empty()) return Refused("bad-arguments", "documentID");
  const std::string wanted = pathrel::FoldCase(a.document_id);
  const std::string* match = nullptr;
  for (const std::string& denied : f.denied_documents) {
    if (pathrel::FoldCase(denied) == wanted) {
      match = &denied;
      break;
    }
  }
  if (!match) return Refused("no-such-document", "", a.document_id);
  e.program_id = "document-trust";
  e.document_id = *match;
  e.name = "document-trust";
  return One(std::move(e));
}

PlanResult RemoveAccess(const ActionArgs& a, const Facts& f, Effect e, bool one_document) {
  if (a.program_id != "ai-edit") return Refused("unknown-action");
  if (!ByID(f.programs, a.program_id)) return Refused("no-such-program", "", a.program_id);
  e.program_id = a.program_id;
  if (one_document) {
    if (a.document_id.empty()) return Refused("bad-arguments", "documentID");
    e.document_id = a.document_id;
  }
  return One(std::move(e));
}

template <typename Row>
PlanResult RemoveListed(const ActionArgs& a, const std::vector<Row>& rows, Effect e) {
  if (a.id.empty()) return Refused("bad-arguments", "id");
  if (!ByID(rows, a.id)) return Refused("app-failed", "", a.id);
  e.document_id = a.id;
  return One(std::move(e));
}

}  // namespace

std::optional<PlanResult> Documents(std::string_view type, const ActionArgs& a, const Facts& f) {
  Effect e;
  e.type = std::string(type);
  if (Holds(kDocumentActions, type)) return PlanDocument(a, f, std::move(e));
  if (type == "document.recover") return Recover(a, f, std::move(e));
  if (type == "file.open") {
    if (a.path.empty()) return Refused("bad-arguments", "path");
    e.path = a.path;
    return One(std::move(e));
  }
  if (type == "app.openRecoveredChanges") return One(std::move(e));
  if (type == "request.show") {
    const RequestFact* r = ByID(f.requests, a.id);
    if (!r) return Refused("no-such-request", "", a.id);
    e.request_id = r->id;
    return One(std::move(e));
  }
  if (type == "request.answer") return AnswerRequest(a, f, std::move(e));
  if (type == "waiting.markSeen") {
    if (a.ids.empty()) return Refused("bad-arguments", "ids");
    e.ids = a.ids;
    return One(std::move(e));
  }
  if (type == "program.askAgain") return AskAgain(a, f, std::move(e));
  if (type == "program.removeAccess") return RemoveAccess(a, f, std::move(e), true);
  if (type == "program.removeAllAccess") return RemoveAccess(a, f, std::move(e), false);
  if (type == "readAccess.remove") {
    if (a.id.empty()) return Refused("bad-arguments", "id");
    if (!ByID(f.read_access, a.id)) return Refused("no-such-folder", "", a.id);
    e.ids = {a.id};
    return One(std::move(e));
  }
  if (type == "page.revoke") return RemoveListed(a, f.page_grants, std::move(e));
  if (type == "serviceGrant.remove") return RemoveListed(a, f.service_grants, std::move(e));
  if (type == "agent.unlink") return RemoveListed(a, f.linked_files, std::move(e));
  if (type == "agent.unlinkAll") {
    if (f.linked_files.empty()) return Refused("app-failed");
    return One(std::move(e));
  }
  return std::nullopt;
}

}  // namespace fernwick::appcore::steps
