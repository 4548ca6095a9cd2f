#include "core/apps/lens/admissions.h"

#include <charconv>
#include <memory>

#include "core/served/page_tokens/rel_paths.h"
#include "core/agents/bus/requests.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::applens {
namespace {

constexpr int64_t kMaxPosition = (int64_t{1} << 53) - 1;

// The address of a shared-stream entry "live|saved:<count>:<address>".
std::optional<std::string> SharedEntryAddress(std::string_view v) {
  const size_t first = v.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = v.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view lane = v.substr(0, first), pos = v.substr(first + 1, second - first - 1);
  if (lane != "live" && lane != "saved") return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(pos.data(), pos.data() + pos.size(), n);
  if (pos.empty() || ec != std::errc() || end != pos.data() + pos.size() || n < 0 || n > kMaxPosition)
    return std::nullopt;
  return std::string(v.substr(second + 1));
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Steps shared by both data-loss admissions; has_reference tells whether
// a query or header reference was there.
bool DataLossPost(http::Request& r, const URLCheck& check, bool tokenized) {
  const std::string file = r.QueryValue("file");
  if (!file.empty() && !check(file)) return false;
  const std::string page = DocumentURLHeader(r);
  if (!page.empty() && !check(page)) return false;
  const bool answer = tokenized || !file.empty() || !page.empty();
  if (!wire::IsJSONContentType(r.header.Get("Content-Type"))) return answer;
  std::string body;
  body.reserve(64 << 10);
  char buf[32 << 10];
  while (body.size() < kDataLossPeek) {
    auto n = r.body().Read(buf, std::min(sizeof(buf), kDataLossPeek - body.size()));
    if (!n) return false;
    if (*n == 0) break;
    body.append(buf, *n);
  }
  const bool whole = body.size() < kDataLossPeek;
  std::optional<std::string> named;
  if (whole && !Blank(body)) {
    if (auto v = json::Read(body); v && v->IsObject()) {
      if (const json::Value* f = v->Find("file"); f && f->IsString() && !f->string().empty()) named = f->string();
    }
  }
  r.SetBody(std::make_shared<http::StringReader>(std::move(body)));
  if (named) return check(*named);
  return answer;
}

}  // namespace

std::string DocumentURLHeader(const http::Request& r) {
  std::string v = r.header.Get("Document-URL");
  return v.empty() ? r.header.Get("Page-URL") : v;
}

bool AllowLiveStream(const http::Request& r, bool system, const URLCheck& check) {
  if (system && r.query().Has("s")) {
    const std::vector<std::string>& values = r.query().All("s");
    if (values.empty() || values.size() > kMaxSharedEntries) return false;
    for (const std::string& v : values) {
      std::optional<std::string> address = SharedEntryAddress(v);
      if (!address || !pagetokens::HrefIsThisOrigin(*address, r.host) || !check(*address)) return false;
    }
    return true;
  }
  std::string url = r.QueryValue("document-url");
  if (url.empty()) url = r.QueryValue("page-url");
  return check(url);
}

bool AllowDataLossPost(http::Request& r, const URLCheck& check) { return DataLossPost(r, check, false); }

bool AllowTokenizedDataLossPost(http::Request& r, const URLCheck& check) { return DataLossPost(r, check, true); }

}  // namespace fernwick::applens
