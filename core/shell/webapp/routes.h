// The template catalogue's two routes:
//
//   GET /api/app/templates        200 {"templates": [card...]}
//   GET /templates/<id>.svg       the thumbnail of a listed template
//
// The caller (the dashboard server) has admitted the request. Answers under
// "/api/app/" carry "Cache-Control: no-store"; refusals are JSON objects
// {"error": <reason phrase>, "reason": <code>}: 404 "missing" for an
// unknown path or template, 405 "unsupported" for a method other than GET
// (and HEAD for thumbnails).
#pragma once

#include "core/shell/webapp/catalogue.h"
#include "lib/http/handler.h"

namespace fernwick::dashapp {

// The routes over a catalogue, which must outlive the handler.
http::Handler CatalogueHandler(const Catalogue& catalogue);

// Whether a path is a template thumbnail path, "/templates/<id>.svg"; the
// id when it is.
std::optional<std::string_view> ThumbnailID(std::string_view path);

}  // namespace fernwick::dashapp
