#include "core/apps/window_powers/document.h"

#include "lib/base/error.h"
#include "lib/base/file_util.h"
#include "lib/json/writer.h"

namespace fernwick::windowpowers {

DocumentRead ReadAppDocument(const std::string& path) {
  // A regular file first, so that a pipe put in the document's place is not
  // opened (which would wait for a writer).
  if (!base::IsRegular(path)) return {.code = "io_error"};
  auto data = base::ReadFileLimited(path, kMaxReadDocument);
  if (!data) return {.code = data.error().Is(base::kTooLarge) ? "too_large" : "io_error"};
  std::string value;
  value.reserve(data->size() + data->size() / 8 + 2);
  json::AppendQuoted(&value, *data, json::Style::kGo, false);
  return {.code = "", .value = std::move(value)};
}

}  // namespace fernwick::windowpowers
