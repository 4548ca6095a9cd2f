// Writing data back into pages: one field into a generated page of about
// 5 MiB (the write parses the page, plans and checks, applies, splices the
// one changed element and checks the spliced bytes by parsing them again),
// and a list of 1,000 rows reordered (reversed) through its rules tag.
//
//   bench_dataapi_write [--iterations N]
//
// Prints "field_ms=<mean> bytes=<page size> spliced=<0|1>" and
// "reorder_ms=<mean> rows=1000 spliced=<0|1>"; the goal for the field write
// is under 30 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/dataapi/strict_json.h"
#include "core/dataapi/value.h"
#include "core/dataapi/write_document.h"

namespace {

namespace dataapi = fernwick::dataapi;

constexpr size_t kFieldPageBytes = 5 << 20;
constexpr size_t kRows = 1000;

std::string FieldPage() {
  std::string page =
      "<!DOCTYPE html>\n<html><head><title>Big</title>\n"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"title\": \"h1\", \"total\": \"#total\"}</script>\n</head><body>\n<h1>Report</h1>\n"
      "<p id=total>0</p>\n";
  for (size_t i = 0; page.size() < kFieldPageBytes; ++i) {
    page += fmt::format(
        "<section class=entry data-n={}><h2>Entry {}</h2><p>Line of text about entry {} with some "
        "<b>bold</b> and <i>italic</i> words &amp; an <a href=\"/e/{}\">link</a>.</p></section>\n",
        i, i, i, i);
  }
  page += "</body></html>\n";
  return page;
}

std::string ListPage(dataapi::Value* reversed) {
  std::string page =
      "<!DOCTYPE html>\n<html><head>\n"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"rows\": [\"#rows li\", {\"name\": \".name\", \"qty\": \".qty\"}]}</script>\n</head><body>\n<ul id=rows>\n";
  dataapi::List items;
  for (size_t i = 0; i < kRows; ++i) {
    page += fmt::format("  <li id=r{}><span class=name>Item {}</span> <span class=qty>{}</span></li>\n", i, i, i % 17);
    dataapi::Object o;
    o.Set("name", dataapi::Value(fmt::format("Item {}", i)));
    o.Set("qty", dataapi::Value(fmt::format("{}", i % 17)));
    items.emplace_back(std::move(o));
  }
  page += "</ul>\n</body></html>\n";
  dataapi::List rev(items.rbegin(), items.rend());
  dataapi::Object data;
  data.Set("rows", dataapi::Value(std::move(rev)));
  *reversed = dataapi::Value(std::move(data));
  return page;
}

// Mean milliseconds of n writes; fails the run when a write fails.
double TimeWrites(const std::string& page, const dataapi::Value& data, int n, bool* spliced) {
  double total = 0;
  for (int i = 0; i < n; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto got = dataapi::WriteDocument(page, data);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!got) {
      std::fprintf(stderr, "write failed: %s\n", got.error().message().c_str());
      std::exit(1);
    }
    *spliced = got->Spliced && got->Changed;
  }
  return total / n;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
  }
  std::string field_page = FieldPage();
  auto field = dataapi::ParseStrict(R"({"total":"42"})");
  bool spliced = false;
  double field_ms = TimeWrites(field_page, *field, iterations, &spliced);
  std::printf("field_ms=%.2f bytes=%zu spliced=%d\n", field_ms, field_page.size(), spliced ? 1 : 0);

  dataapi::Value reversed;
  std::string list_page = ListPage(&reversed);
  double reorder_ms = TimeWrites(list_page, reversed, iterations, &spliced);
  std::printf("reorder_ms=%.2f rows=%zu spliced=%d\n", reorder_ms, kRows, spliced ? 1 : 0);
  return 0;
}
