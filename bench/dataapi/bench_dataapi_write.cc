// Writing data back into pages, and the page-tag work of a page load and a
// save, each measured against a floor taken in the same run.
//
//   bench_dataapi_write [--iterations N] [--dir FOLDER]
//                       [--only field|field_top|field_middle|field_end|reorder|pagetag]
//
// Writes: one field into a generated page of about 5 MiB (at its top, in its
// middle and at its end, each printed), first into the page as generated
// (each round the same cold write), then again and again into what the round
// before wrote, under the page's name ("_again": each write after the first
// starts from the tree the last one left); and a list of 1,000 rows reversed
// through its rules tag. The floor of each is writing
// the same bytes the way a save writes them: a new file in FOLDER (default:
// the system's temporary folder), fsync, rename over the page, fsync of the
// folder. Goal: a write within 3x of its floor.
//
// Page tag: a stored page of about 2 MiB with one block-editor article and a
// page-state record holding a 4 MiB Yjs page value. The load is the version
// store's record lookup and putting the tag back (InsertPageTag); the save is
// the save road's page-tag checks on the page with its tag (old format,
// admission against the stored page, floor, nothing-to-write, the tag and
// the stripped bytes), and apart from it the store's prepare and settle of
// the record. The floor of both is one parse of that page (the whole tree,
// as html::Parse builds it) plus one read of its page value. Goal: within 3x.
// For comparison the ratio to one tokenizer scan of the page with one read of
// its value (PageInspection) is printed too.
//
// Prints one line per measure: "<name>_ms=<mean>", the floor, and the ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/data/values/strict_json.h"
#include "core/data/values/value.h"
#include "core/data/rules/write_document.h"
#include "core/history/admission/floor.h"
#include "core/history/admission/page_inspection.h"
#include "core/history/admission/page_json.h"
#include "core/history/admission/page_state.h"
#include "core/history/admission/page_tag.h"
#include "core/history/admission/write_admission.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/html/parse.h"

namespace {

namespace dataapi = fernwick::dataapi;
namespace pa = fernwick::pageadmission;
namespace versions = fernwick::versions;
using Clock = std::chrono::steady_clock;

constexpr size_t kFieldPageBytes = 5 << 20;
constexpr size_t kRows = 1000;
constexpr size_t kStoredPageBytes = 2 << 20;
constexpr size_t kPageValueBytes = 4 << 20;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_dataapi_write: %s\n", what.c_str());
  std::exit(1);
}

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Mean milliseconds of n runs of f.
double Mean(int n, const std::function<void()>& f) {
  double total = 0;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    f();
    total += Ms(start);
  }
  return total / n;
}

// A page of about 5 MiB whose rules read a heading and one field; the field
// stands at the top of the body, in the middle of the page or at its end.
enum class At { kTop, kMiddle, kEnd };
std::string FieldPage(At at) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><title>Big</title>\n"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"title\": \"h1\", \"total\": \"#total\"}</script>\n</head><body>\n<h1>Report</h1>\n";
  const std::string_view field = "<p id=total>0</p>\n";
  if (at == At::kTop) page += field;
  bool placed = at == At::kTop;
  for (size_t i = 0; page.size() < kFieldPageBytes; ++i) {
    if (!placed && at == At::kMiddle && page.size() >= kFieldPageBytes / 2) {
      page += field;
      placed = true;
    }
    page += fmt::format(
        "<section class=entry data-n={}><h2>Entry {}</h2><p>Line of text about entry {} with some "
        "<b>bold</b> and <i>italic</i> words &amp; an <a href=\"/e/{}\">link</a>.</p></section>\n",
        i, i, i, i);
  }
  if (!placed) page += field;
  page += "</body></html>\n";
  return page;
}

// A list whose rows carry a handler, reversed by the data.
std::string ListPage(dataapi::Value* reversed) {
  std::string page =
      "<!DOCTYPE html>\n<html><head>\n"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"rows\": [\"#rows li\", {\"name\": \".name\", \"qty\": \".qty\"}]}</script>\n</head><body>\n<ul id=rows>\n";
  dataapi::List items;
  for (size_t i = 0; i < kRows; ++i) {
    page += fmt::format(
        "  <li id=r{}><span class=name>Item {}</span> <span class=qty>{}</span>"
        " <button onclick=\"drop(this)\">x</button></li>\n",
        i, i, i % 17);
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

// Writes bytes as a save does: a new file, fsync, rename, fsync the folder.
void DurableReplace(const std::string& dir, std::string_view bytes) {
  const std::string tmp = dir + "/.page.tmp", dst = dir + "/page.html";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + tmp);
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) Die("cannot write " + tmp);
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) Die("cannot sync " + tmp);
  ::close(fd);
  if (::rename(tmp.c_str(), dst.c_str()) != 0) Die("cannot rename " + tmp);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

void Report(const char* name, double ms, double floor_ms, const char* floor_name, const std::string& extra = "") {
  std::printf("%s_ms=%.2f %s_ms=%.2f ratio=%.2fx%s%s\n", name, ms, floor_name, floor_ms, ms / floor_ms,
              extra.empty() ? "" : " ", extra.c_str());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each round writes and then puts the written bytes down as its floor, so a
// machine shared with other work weighs on both alike; prints the means and
// the ratio of the medians too.
void BenchWrite(const char* name, const std::string& page, const dataapi::Value& data, int n, const std::string& dir) {
  dataapi::WriteResult last;
  std::vector<double> writes, floors;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    auto got = dataapi::WriteDocument(page, data);
    writes.push_back(Ms(start));
    if (!got) Die(std::string(name) + " write failed: " + got.error().message());
    last = std::move(*got);
    start = Clock::now();
    DurableReplace(dir, last.HTML);
    floors.push_back(Ms(start));
  }
  double ms = 0, floor_ms = 0;
  for (int i = 0; i < n; ++i) {
    ms += writes[i] / n;
    floor_ms += floors[i] / n;
  }
  size_t written = 0;
  for (const dataapi::SpliceEdit& e : last.Edits) written += e.end - e.start;
  Report(name, ms, floor_ms, "fsync_rename",
         fmt::format("median_ratio={:.2f}x fastest_ms={:.2f} bytes={} replaced={} spliced={}",
                     Median(writes) / Median(floors), *std::min_element(writes.begin(), writes.end()), page.size(),
                     written, last.Spliced ? 1 : 0));
}

// A field written again and again, each round into what the round before
// wrote (as a page or program writing one value does), under one name: from
// the second round on the write starts from the tree the last one left.
void BenchRewrite(const char* name, std::string page, int n, const std::string& dir) {
  std::vector<double> writes, floors;
  dataapi::WriteOptions options;
  options.memo_key = dir + "/page.html";
  for (int i = 0; i <= n; ++i) {
    auto data = dataapi::ParseStrict(fmt::format(R"({{"total":"{}"}})", 1000 + i));
    auto start = Clock::now();
    auto got = dataapi::WriteDocument(page, *data, "", nullptr, options);
    const double ms = Ms(start);
    if (!got) Die(std::string(name) + " write failed: " + got.error().message());
    if (!got->Changed) Die(std::string(name) + " wrote nothing");
    page = std::move(got->HTML);
    start = Clock::now();
    DurableReplace(dir, page);
    // The first round has no tree to start from: it is the cold write above.
    if (i == 0) continue;
    writes.push_back(ms);
    floors.push_back(Ms(start));
  }
  double ms = 0, floor_ms = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    ms += writes[i] / writes.size();
    floor_ms += floors[i] / floors.size();
  }
  std::vector<double> sorted = writes;
  std::sort(sorted.begin(), sorted.end());
  Report(name, ms, floor_ms, "fsync_rename",
         fmt::format("median_ratio={:.2f}x p10={:.2f} p90={:.2f} bytes={}", Median(writes) / Median(floors),
                     sorted[sorted.size() / 10], sorted[sorted.size() * 9 / 10], page.size()));
}

// A complete Yjs page value of about `bytes`: plain entries of base64 text.
std::string PageValue(size_t bytes) {
  std::string value = "{\"v\":1,\"y\":{";
  std::string chunk(4000, 'A');
  for (size_t i = 0; value.size() < bytes; ++i) {
    if (i > 0) value += ",";
    value += fmt::format("\"e{}\":\"{}\"", i, chunk);
  }
  value += "}}";
  return value;
}

std::string StoredPage() {
  std::string page = "<!doctype html>\n<html><head><title>Notes</title></head>\n<body>\n";
  page += "  <article data-blockeditor data-rev=\"12\">\n";
  for (size_t i = 0; page.size() < kStoredPageBytes; ++i) {
    page += fmt::format("    <p data-block=b{}>Paragraph {} of the notes, with <em>some</em> words.</p>\n", i, i);
  }
  page += "  </article>\n</body></html>\n";
  return page;
}

void BenchPageTag(int n, const std::string& dir) {
  const std::string stored = StoredPage();
  const std::string value = PageValue(kPageValueBytes);
  const std::string tag = "<script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">" + value + "</script>";
  const std::string with_tag = pa::InsertPageTag(stored, tag);
  if (with_tag == stored) Die("the page tag was not placed");

  // The floor: one whole parse of the page with its tag and one read of its value.
  double parse_ms = Mean(n, [&] {
    auto tree = html::Parse(with_tag);
    auto v = pa::ParsePageJSON(value);
    if (!tree || !v) Die("the floor's parse failed");
  });

  // For comparison: one tokenizer scan of the page and one read of its value.
  double scan_ms = Mean(n, [&] {
    const pa::PageInspection one(with_tag);
    if (one.Kind().kind != pa::PageKind::kYjs) Die("the page is not a Yjs page");
  });

  versions::Store store(dir + "/versions");
  const std::string path = dir + "/notes.html";
  const std::string key = versions::Key(path, stored);
  const std::string stored_hash = versions::Hash(stored);
  auto generation = pa::NewPageGeneration();
  if (!generation) Die("no generation");
  auto prepared = store.PreparePageState(key, path, stored_hash, pa::MakePageStateRecord(stored_hash, *generation, tag));
  if (!prepared) Die("prepare failed: " + prepared.error().message());
  if (auto s = store.SettlePageState(key, path, stored); !s) Die("settle failed: " + s.error().message());

  // Load: the record by the stored bytes' hash, and the tag put back.
  double first_ms = 0;
  {
    versions::Store cold(dir + "/versions");
    auto start = Clock::now();
    auto rec = cold.PageStateFor(key, path, stored_hash);
    first_ms = Ms(start);
    if (!rec || !*rec) Die("no record");
  }
  double load_ms = Mean(n, [&] {
    auto rec = store.PageStateFor(key, path, stored_hash);
    if (!rec || !*rec) Die("no record");
    std::string served = pa::InsertPageTag(stored, (*rec)->tag);
    if (served.size() != with_tag.size()) Die("the tag was not put back");
  });
  Report("load", load_ms, parse_ms, "parse",
         fmt::format("scan_ms={:.2f} vs_scan={:.2f}x first_record_read_ms={:.2f}", scan_ms, load_ms / scan_ms, first_ms));

  // Save: the save road's page-tag checks, one inspection per page.
  double save_ms = Mean(n, [&] {
    const pa::PageInspection incoming(with_tag);
    if (incoming.OldFormat()) Die("old format");
    const pa::PageInspection stored_view(stored);
    auto klass = pa::CheckWrite(stored_view, incoming, "");
    if (!klass) Die("admission refused");
    auto admitted = pa::CheckPageFormat(stored, with_tag, 0);
    if (!admitted) Die("floor refused");
    std::string page_tag;
    if (!pa::PageTag(incoming, &page_tag)) Die("no page tag");
    if (pa::NothingToWrite(stored_view, incoming) != true) Die("expected nothing to write");
    std::string to_write = pa::StripPageTag(incoming);
    if (to_write != stored) Die("strip did not give the stored page");
  });
  Report("save", save_ms, parse_ms, "parse", fmt::format("scan_ms={:.2f} vs_scan={:.2f}x", scan_ms, save_ms / scan_ms));
  double state_ms = Mean(n, [&] {
    auto prep = store.PreparePageState(key, path, stored_hash, pa::MakePageStateRecord(stored_hash, *generation, tag));
    if (!prep) Die("prepare failed");
    if (auto s = store.SettlePageState(key, path, stored); !s) Die("settle failed");
  });
  std::printf("save_state_ms=%.2f (the store's prepare and settle: writes the %zu-byte record)\n", state_ms,
              tag.size());
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 10;
  std::string dir, only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--dir") dir = argv[i + 1];
    if (std::string_view(argv[i]) == "--only") only = argv[i + 1];
  }
  if (dir.empty()) dir = std::filesystem::temp_directory_path().string();
  dir += "/bench-dataapi-write-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);

  if (only.empty() || only == "field") {
    auto field = dataapi::ParseStrict(R"({"total":"42"})");
    BenchWrite("field_top", FieldPage(At::kTop), *field, iterations, dir);
    BenchWrite("field_middle", FieldPage(At::kMiddle), *field, iterations, dir);
    BenchWrite("field_end", FieldPage(At::kEnd), *field, iterations, dir);
    BenchRewrite("field_top_again", FieldPage(At::kTop), iterations, dir);
    BenchRewrite("field_middle_again", FieldPage(At::kMiddle), iterations, dir);
    BenchRewrite("field_end_again", FieldPage(At::kEnd), iterations, dir);
  }
  // One cold write alone, for a profile of it.
  const std::pair<const char*, At> cold_writes[] = {
      {"field_top", At::kTop}, {"field_middle", At::kMiddle}, {"field_end", At::kEnd}};
  for (const auto& [name, at] : cold_writes) {
    if (only != name) continue;
    auto field = dataapi::ParseStrict(R"({"total":"42"})");
    BenchWrite(name, FieldPage(at), *field, iterations, dir);
  }
  if (only.empty() || only == "reorder") {
    dataapi::Value reversed;
    const std::string list_page = ListPage(&reversed);
    BenchWrite("reorder", list_page, reversed, iterations, dir);
  }
  if (only.empty() || only == "pagetag") BenchPageTag(iterations, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
