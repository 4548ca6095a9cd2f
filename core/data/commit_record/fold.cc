#include "core/data/commit_record/fold.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/data/commit_record/find.h"
#include "core/data/commit_record/ledger.h"
#include "core/data/commit_record/read.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::commitrecord {
namespace {

constexpr std::string_view kEscapedLess = "\\u003c";

// n and at of a client on one side of a merge; a side without the client
// gives n 0 and at -1.
struct Side {
  int64_t n = 0;
  int64_t at = -1;
  bool has = false;
};

// The merged ledger of a and b: a's clients in a's order, then b's that a
// lacks. A client only one side has is left out when the other side's floor
// shows it was trimmed there; a client whose n is not above 0 is left out.
std::vector<Entry> Merge(const Record& a, const Record& b) {
  std::vector<std::string> order;
  std::unordered_map<std::string, std::pair<Side, Side>> sides;
  for (const Entry& e : a.Seen) {
    auto [it, fresh] = sides.try_emplace(e.Client);
    if (fresh) order.push_back(e.Client);
    it->second.first = Side{e.N, e.At, true};
  }
  for (const Entry& e : b.Seen) {
    auto [it, fresh] = sides.try_emplace(e.Client);
    if (fresh) order.push_back(e.Client);
    it->second.second = Side{e.N, e.At, true};
  }
  std::vector<Entry> merged;
  for (const std::string& client : order) {
    const auto& [sa, sb] = sides[client];
    if (sa.has && !sb.has && b.Floor >= sa.at) continue;
    if (sb.has && !sa.has && a.Floor >= sb.at) continue;
    int64_t n = std::max(sa.n, sb.n);
    if (n <= 0) continue;
    merged.push_back(Entry{client, n, std::max(sa.at, sb.at)});
  }
  return merged;
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view text) {
  json::AppendQuoted(out, text, json::Style::kScript, /*escape_html=*/false);
}

std::string FoldBody(const std::optional<Record>& written, const Record& ordered, IDs& ids) {
  const Record empty;
  const Record& a = written ? *written : empty;
  const Record& b = ordered;
  Trimmed kept = TrimLedger(Merge(a, b), std::max(a.Floor, b.Floor), kLedgerBudget);
  // Wraps like the page's own 64-bit arithmetic rather than overflowing.
  int64_t epoch = static_cast<int64_t>(static_cast<uint64_t>(std::max(b.Epoch, kept.Floor)) + 1);
  int64_t nonce = ids.Next(kNonceCounter);
  int64_t commit_no = ids.Next(kCommitCounter);
  std::string gen = fmt::format("{}.{:08d}", epoch, nonce);
  std::string commit = fmt::format("c{:011d}", commit_no);

  std::string body = "{\"v\":2,\"doc\":";
  AppendQuoted(&body, b.DocID());
  body += ",\"gen\":";
  AppendQuoted(&body, gen);
  fmt::format_to(std::back_inserter(body), ",\"epoch\":{},\"commit\":", epoch);
  AppendQuoted(&body, commit);
  body += ",\"parent\":";
  AppendQuoted(&body, b.Commit);
  body += ",\"through\":0,\"room\":null,\"mode\":\"file\"";
  if (!a.Commit.empty()) {
    body += ",\"restored\":";
    AppendQuoted(&body, a.Commit);
  }
  body += ",\"lineage\":[],\"cut\":[";
  AppendQuoted(&body, b.Gen);
  fmt::format_to(std::back_inserter(body), ",{},{{}}],\"floor\":{},\"seen\":{{", b.Through, kept.Floor);
  bool first = true;
  for (const Entry& e : JsOrder(std::move(kept.Kept))) {
    if (!first) body += ',';
    first = false;
    AppendQuoted(&body, e.Client);
    fmt::format_to(std::back_inserter(body), ":[{},{}]", e.N, e.At);
  }
  body += "}}";
  return base::ReplaceAll(body, "<", kEscapedLess);
}

base::Result<std::string> OutsideFold(std::string_view written, std::string_view ordered, IDs& ids) {
  auto ob = Find(ordered);
  if (!ob) return std::string(written);
  auto b = Read(ordered, *ob);
  if (!b) return std::string(written);

  std::optional<Record> a;
  auto wb = Find(written);
  if (wb) {
    auto r = Read(written, *wb);
    if (r) a = std::move(*r);
  }
  std::string body = FoldBody(a, *b, ids);

  std::string out;
  if (wb) {
    out.reserve(written.size() + body.size());
    out.append(written.substr(0, wb->BodyStart));
    out += body;
    out.append(written.substr(wb->BodyEnd));
    return out;
  }
  auto end = WorkbookEnd(written);
  if (!end) return std::string(written);
  out.reserve(written.size() + kRecordStartTag.size() + body.size() + kRecordEndTag.size());
  out.append(written.substr(0, *end));
  out += kRecordStartTag;
  out += body;
  out += kRecordEndTag;
  out.append(written.substr(*end));
  return out;
}

}  // namespace fernwick::commitrecord
