// GET /_/api/{path...} and "?data=" on a document's address: the site's
// data reads, answered from bytes taken under the document's write lock.
#include "core/pages/data/data.h"

#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/read_document.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/values/sheet_json.h"
#include "core/data/rules/stale_mark.h"
#include "core/data/values/write_errors.h"
#include "core/data/sheets/sheet_query.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/pages/data/data_read.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/filepath.h"
#include "lib/base/needles.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::server::data {
namespace {

base::Error NoApiRulesTag() { return base::Error(std::string(kNoApiRulesTag), std::string(kNoApiRulesTagCode)); }

void ExtractionFailed(http::ResponseWriter& w) {
  WriteDataError(w, 500, {.error = "Extraction failed", .message = "Failed to extract data from the site"});
}

}  // namespace

Data::Data(const site::Site& site, Parts parts, ServeFile serve_file)
    : site_(site), parts_(parts), serve_file_(std::move(serve_file)) {}

void Data::HandleDataAPI(http::ResponseWriter& w, http::Request& r) const {
  const std::string path = r.PathValue("path");
  if (base::Trim(path, "/").empty())
    return WriteDataError(w, 400, {.error = "Missing path", .message = "Request a file, for example /_/api/notes.fernwick."});
  const std::string file = ExtractFilePath(path);
  if (!IsExtractable(file))
    return WriteDataError(
        w, 404, {.error = "Unsupported file type", .message = "Only .html and .fernwick files publish a data API."});
  auto sheet = gridcodec::ParseSheetQuery(r.url.raw_query);
  if (!sheet) {
    auto [status, body] = MapDataError(sheet.error().ToError(), 2);
    return WriteDataError(w, status, body);
  }
  DataMode mode;
  if (*sheet) {
    mode.kind = 2;
    mode.sheet = std::move(**sheet);
    return serve_file_(w, r, path, mode);
  }
  if (DataModeForQuery(w, r, file, &mode)) return;
  if (mode.kind == 0) mode.kind = 2;
  serve_file_(w, r, path, mode);
}

bool Data::DataModeForQuery(http::ResponseWriter& w, const http::Request& r, std::string_view file,
                              DataMode* mode) const {
  *mode = DataMode{};
  const std::string& raw = r.url.raw_query;
  if (raw.empty()) return false;
  auto parsed = http::ParseQuery(raw);
  http::Values values = parsed ? *parsed : http::ParseQueryLoose(raw);
  const bool asks = values.Has("data") || (!parsed && RawQueryHasDataKey(raw));
  if (!asks || !IsExtractable(file)) return false;
  if (!parsed) {
    WriteDataError(w, 400,
                   {.error = "Invalid extraction rules",
                    .message = "Failed to parse extraction rules. Check your JSON syntax.",
                    .details = "the query string could not be decoded: " + parsed.error().message(),
                    .example = std::string(kRulesExample)});
    return true;
  }
  const auto& all = values.All("data");
  if (all.size() > 1) {
    WriteDataError(w, 400,
                   {.error = "Invalid extraction rules",
                    .message = "Provide exactly one data parameter.",
                    .example = std::string(kRulesExample)});
    return true;
  }
  if (all.empty() || all.front().empty()) {
    WriteDataError(w, 400,
                   {.error = "Missing data parameter",
                    .message = "Please provide extraction rules via ?data= parameter",
                    .example = std::string(kRulesExample)});
    return true;
  }
  mode->kind = 1;
  mode->rules = all.front();
  return false;
}

void Data::WriteRead(http::ResponseWriter& w, const http::Request& r, std::string_view bytes,
                       const DataMode& mode) const {
  bool stale = false;
  std::optional<dataapi::Object> meta;
  if (mode.kind == 2) {
    stale = HoldsStaleMark(bytes);
    meta = ReadAnswerMeta(r.query().Has("meta"), specwire::Etag(bytes), stale);
  }
  WriteExtracted(w, bytes, meta, stale, mode);
}

base::Result<std::pair<dataapi::Value, std::string>> Data::RulesFor(dataapi::Document& doc,
                                                                      const DataMode& mode) const {
  if (mode.parsed) return std::pair{mode.parsed_rules, std::string("1")};
  if (mode.kind == 1) return std::pair{TRY(dataapi::ParseRelaxed(mode.rules)), std::string("1")};
  auto tag = TRY(dataapi::FindRulesIn(doc, dataapi::kApiRulesToken));
  if (!tag) return base::Fail(NoApiRulesTag());
  return std::pair{std::move(tag->rules), std::move(tag->version)};
}

void Data::WriteExtracted(http::ResponseWriter& w, std::string_view bytes,
                            const std::optional<dataapi::Object>& meta, bool stale, const DataMode& mode,
                            dataapi::Document* parsed, std::string_view etag) const {
  const std::string stripped = htmlutil::StripToken(std::string(bytes));
  dataapi::Value data;
  if (mode.kind != 2 || mode.parsed) {
    std::optional<dataapi::Document> own;
    if (!parsed) {
      auto doc = dataapi::ParseBytes(stripped);
      if (!doc) {
        Logf("Data extraction could not parse the document: {}", doc.error().message());
        return ExtractionFailed(w);
      }
      own.emplace(std::move(*doc));
    }
    dataapi::Document& doc = own ? *own : *parsed;
    auto rules = RulesFor(doc, mode);
    auto got = rules ? dataapi::ExtractWith(doc, rules->first, {.version = rules->second})
                     : base::Result<dataapi::Value>(std::unexpected(rules.error()));
    if (!got) {
      auto [status, body] = MapDataError(got.error(), mode.kind);
      return WriteDataError(w, status, body);
    }
    data = std::move(*got);
  } else {
    dataapi::ReadOptions options;
    if (mode.sheet) {
      auto query = dataapi::JsonValue(json::Value(*mode.sheet));
      if (!query) {
        auto [status, body] = MapDataError(query.error(), 2);
        return WriteDataError(w, status, body);
      }
      options.query = std::move(*query);
    }
    auto read = parsed ? dataapi::ReadDocument(stripped, options, *parsed) : dataapi::ReadDocument(stripped, options);
    base::Error err = read ? NoApiRulesTag() : read.error();
    if (!read || !read->Found) {
      auto [status, body] = MapDataError(err, 2);
      if (status == 500) Logf("Data extraction could not read the document: {}", err.message());
      return WriteDataError(w, status, body);
    }
    data = std::move(read->Data);
  }
  if (meta && data.IsObject() && !data.object().Get("__meta__")) data.object().Set("__meta__", dataapi::Value(*meta));
  auto body = dataapi::Marshal(data);
  if (!body) {
    Logf("Data extraction could not marshal its result: {}", body.error().message());
    return ExtractionFailed(w);
  }
  w.header().Set("ETag", etag.empty() ? specwire::Etag(bytes) : std::string(etag));
  if (stale) w.header().Set("Wisp-Stale", "true");
  DataHeaders(w);
  w.WriteHeader(200);
  (void)w.Write(*body);
}


site::RouteHandlers Data::Routes() {
  return {
      {"GET /_/api", [this](http::ResponseWriter& w, http::Request& r) { HandleDataAPI(w, r); }},
      {"GET /_/api/{path...}", [this](http::ResponseWriter& w, http::Request& r) { HandleDataAPI(w, r); }},
      {"POST /_/api", [this](http::ResponseWriter& w, http::Request& r) { HandleDataAPIWrite(w, r); }},
      {"POST /_/api/{path...}", [this](http::ResponseWriter& w, http::Request& r) { HandleDataAPIWrite(w, r); }},
      {"POST /{path...}", [this](http::ResponseWriter& w, http::Request& r) { HandleDataFileWrite(w, r); }},
      {"POST /_/recalc/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleRecalcNote(w, r); }},
  };
}

}  // namespace fernwick::server::data
