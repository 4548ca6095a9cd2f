// Fuzz target: Find, Read and OutsideFold on arbitrary bytes. The input is
// split at its first NUL byte into the written page and the stored page.
// Checks that found bounds lie in order inside the page on "<" bytes, that a
// decoded record has a commit, and that a fold either leaves the written
// bytes alone or changes only the record body (or inserts one record element)
// and gives an ordered page whose record follows the stored commit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/data/commit_record/find.h"
#include "core/data/commit_record/fold.h"
#include "core/data/commit_record/read.h"

using namespace fernwick::commitrecord;

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void CheckBounds(std::string_view page) {
  auto b = Find(page);
  if (!b) return;
  Check(b->TagStart < b->BodyStart && b->BodyStart <= b->BodyEnd && b->BodyEnd < b->TagEnd &&
        b->TagEnd <= page.size());
  Check(page[b->TagStart] == '<' && page[b->BodyEnd] == '<');
  auto r = Read(page, *b);
  if (r) Check(!r->Commit.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  std::string_view written = in.substr(0, cut);
  std::string_view ordered = cut == std::string_view::npos ? in : in.substr(cut + 1);
  CheckBounds(written);
  CheckBounds(ordered);
  if (auto end = WorkbookEnd(written)) Check(*end < written.size() && written[*end] == '<');

  static RandomIDs ids;
  auto out = OutsideFold(written, ordered, ids);
  Check(out.has_value());
  auto ob = Find(ordered);
  auto stored = ob ? Read(ordered, *ob) : base::Result<Record>(base::Fail("none"));
  if (!stored) {
    Check(*out == written);
    return 0;
  }
  if (*out == written) {
    Check(!Find(written) && !WorkbookEnd(written));
    return 0;
  }
  auto nb = Find(*out);
  Check(nb.has_value());
  auto next = Read(*out, *nb);
  Check(next.has_value());
  Check(next->Parent == stored->Commit && next->DocID() == stored->DocID());
  std::string_view body = std::string_view(*out).substr(nb->BodyStart, nb->BodyEnd - nb->BodyStart);
  Check(body.find('<') == std::string_view::npos);
  if (auto wb = Find(written)) {
    Check(nb->TagStart == wb->TagStart && nb->BodyStart == wb->BodyStart);
    Check(out->substr(0, wb->BodyStart) == written.substr(0, wb->BodyStart));
    Check(out->substr(nb->BodyEnd) == written.substr(wb->BodyEnd));
  } else {
    size_t at = WorkbookEnd(written).value();
    Check(nb->TagStart == at);
    std::string want(written.substr(0, at));
    want += kRecordStartTag;
    want += body;
    want += kRecordEndTag;
    want += written.substr(at);
    Check(*out == want);
  }
  return 0;
}
