#include "core/pages/programs/session_turns.h"

#include <utility>

namespace fernwick::server::programs {

server::SessionTurnRequest SiteTurnRequest(const wire::SessionTurnRequest& req) {
  return {.document = req.document,
          .root = req.root,
          .document_url = req.document_url,
          .session_handle = req.session_handle,
          .edit_id = req.edit_id,
          .tag = req.tag,
          .element_html = req.element_html,
          .comment = req.comment,
          .quote = req.quote,
          .context_refs = req.context_refs};
}

wire::SessionTurnResult WireTurnResult(server::SessionTurnResult out) {
  return {.mode = std::move(out.mode),
          .turn_id = std::move(out.turn_id),
          .target = std::move(out.target),
          .undo_available = out.undo_available,
          .note = std::move(out.note)};
}

}  // namespace fernwick::server::programs
