// Writes a generated page of about 2 MiB (a catalog of a few hundred list
// items, each with a long description, behind a rules tag) and reads its data
// ITERATIONS times: parse, find the rules tag, extract, write JSON.
//
//   bench_dataapi --page PATH [--iterations N] [--json OUT]
//
// Prints "ours_ms=<mean milliseconds per read> items=<count> bytes=<page size>";
// --json writes the data read, for comparison with the peer's.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/data/rules/document.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/values/value.h"
#include "lib/base/file_util.h"

namespace {

namespace dataapi = fernwick::dataapi;

constexpr size_t kItems = 400;
constexpr size_t kTargetBytes = 2 << 20;

constexpr std::string_view kRules = R"({
  title: h1,
  count: '#count',
  updated: 'time@datetime',
  items: ['.item', {name: .name, price: .price, sku: '@data-sku', link: 'a.link@href', tags: .tag[], desc: .desc}]
})";

std::string MakePage() {
  std::mt19937_64 rng(7);
  static const char* words[] = {"fresh",  "apple",  "bread", "cheese", "market", "daily", "organic", "caf\u00e9",
                                "na\u00efve", "&amp;", "&lt;b&gt;", "season", "local", "farm", "sweet", "crisp"};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  size_t desc_words = kTargetBytes / kItems / 8;
  std::string page;
  page.reserve(kTargetBytes + 65536);
  page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Catalog</title>\n";
  page += "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">";
  page += kRules;
  page += "</script>\n<style>.item{margin:0}</style></head>\n<body>\n";
  page += "<div class=\"toolbar\" no-data><div class=\"item\"><span class=\"name\">toolbar</span></div></div>\n";
  page += "<header><h1>  Spring catalog </h1><p>Items: <span id=\"count\">" + std::to_string(kItems) +
          "</span> <time datetime=\"2026-03-01\">March</time></p></header>\n<main><ul class=\"items\">\n";
  for (size_t i = 0; i < kItems; i++) {
    page += fmt::format("<li class=\"item card\" data-sku=\"SKU-{:04d}\">\n  <h3 class=\"name\">{} {}</h3>\n", i,
                        words[rng() % kWords], i);
    page += fmt::format("  <span class=\"price\"> {}.{:02d} </span>\n", rng() % 100, rng() % 100);
    page += fmt::format("  <a class=\"link\" href=\"/items/{}?ref=list&amp;page={}\">more</a>\n", i, i / 20);
    page += "  <ul class=\"tags\">";
    for (size_t t = 0, n = 1 + rng() % 4; t < n; t++) page += fmt::format("<li><i class=\"tag\">{}</i></li>", words[rng() % kWords]);
    page += "</ul>\n  <div class=\"desc\"><p>";
    for (size_t w = 0; w < desc_words; w++) {
      if (w % 37 == 36) {
        page += "</p>\n<p>";
      } else if (w % 11 == 5) {
        page += fmt::format("<b>{}</b> ", words[rng() % kWords]);
      } else if (w % 13 == 7) {
        page += fmt::format("<em class=\"w\">{}</em> ", words[rng() % kWords]);
      } else {
        page += words[rng() % kWords];
        page += ' ';
      }
    }
    page += "</p></div>\n</li>\n";
  }
  page += "</ul></main>\n<footer><p>End of catalog.</p></footer>\n</body></html>\n";
  return page;
}

// One read: parse, rules tag, extraction, JSON.
std::string ReadOnce(std::string_view page, size_t* items) {
  auto doc = dataapi::ParseBytes(page);
  if (!doc) throw std::runtime_error(doc.error().message());
  auto tag = dataapi::FindRulesIn(*doc, dataapi::kApiRulesToken);
  if (!tag || !tag->has_value()) throw std::runtime_error("no rules tag");
  dataapi::ExtractOptions opts;
  opts.version = (*tag)->version;
  auto data = dataapi::ExtractWith(*doc, (*tag)->rules, opts);
  if (!data) throw std::runtime_error(data.error().message());
  *items = data->object().Get("items")->list().size();
  return *dataapi::Marshal(*data);
}

}  // namespace

int main(int argc, char** argv) {
  std::string page_path, json_path;
  int iterations = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view a = argv[i];
    if (a == "--page") page_path = argv[i + 1];
    if (a == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--json") json_path = argv[i + 1];
  }
  if (page_path.empty()) {
    std::fprintf(stderr, "usage: bench_dataapi --page PATH [--iterations N] [--json OUT]\n");
    return 2;
  }
  std::string page = MakePage();
  if (auto st = base::WriteFileAtomic(page_path, page); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  try {
    size_t items = 0;
    std::string json = ReadOnce(page, &items);  // warm-up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; i++) ReadOnce(page, &items);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / iterations;
    if (!json_path.empty()) (void)base::WriteFileAtomic(json_path, json + "\n");
    std::printf("ours_ms=%.2f items=%zu bytes=%zu\n", ms, items, page.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dataapi: %s\n", e.what());
    return 1;
  }
  return 0;
}
