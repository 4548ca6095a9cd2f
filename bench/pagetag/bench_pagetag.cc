// What serving and saving a page costs in the shared page helpers: the
// entity tag, injecting the serve attributes, stripping them before a save,
// the banner, finding the <html> tag behind a large inline script, and the
// inspection every save of a block-editor page makes.
#include <benchmark/benchmark.h>

#include <string>

#include "core/shared/html_edits/banner.h"
#include "core/history/admission/page_inspection.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shared/entity_tag/etag.h"

namespace {

using namespace fernwick;

// A page of about `bytes` with a data script in its body.
std::string MakePage(size_t bytes) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\" documentid=\"3f2a1c9e-0b7d-4e65-a1f0-9c8d7e6b5a43\">\n"
                     "<head><meta charset=\"utf-8\"><title>Notes</title></head>\n<body>\n"
                     "<script type=\"application/json\" id=\"data\">[";
  while (page.size() < bytes) page += "{\"row\": 1, \"text\": \"<b>a</b> & </script-ish\"},\n";
  page += "{}]</script>\n</body>\n</html>\n";
  return page;
}

// A page whose <html> tag comes after a large inline script (the scanner has
// to walk the script text).
std::string MakeProloguePage(size_t bytes) {
  std::string page = "<script>var s = '";
  while (page.size() < bytes) page += "<html lang=x> <!-- --> ";
  page += "';</script>\n<html lang=\"en\"><body></body></html>\n";
  return page;
}

void BM_Etag(benchmark::State& state) {
  std::string page = MakePage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(specwire::Etag(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Etag)->Arg(64 << 10)->Arg(4 << 20);

void BM_ServeInjections(benchmark::State& state) {
  std::string page = MakePage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = htmlutil::InjectToken(page, "4f1d0c2b9a8e7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a392817060504");
    out = htmlutil::InjectDocumentETag(std::move(out), "0123456789abcdef");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ServeInjections)->Arg(64 << 10)->Arg(4 << 20);

void BM_SaveStrip(benchmark::State& state) {
  std::string served = htmlutil::InjectDocumentETag(
      htmlutil::InjectToken(MakePage(static_cast<size_t>(state.range(0))), "token"), "0123456789abcdef");
  for (auto _ : state) {
    std::string out = htmlutil::StripBanner(htmlutil::StripToken(served));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * served.size()));
}
BENCHMARK(BM_SaveStrip)->Arg(64 << 10)->Arg(4 << 20);

void BM_InjectBanner(benchmark::State& state) {
  std::string page = MakePage(static_cast<size_t>(state.range(0)));
  std::string banner = htmlutil::WrapBanner("<div class=\"guard\">Read only</div>");
  for (auto _ : state) benchmark::DoNotOptimize(htmlutil::InjectBanner(page, banner));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_InjectBanner)->Arg(64 << 10)->Arg(4 << 20);

void BM_FindTagBehindScript(benchmark::State& state) {
  std::string page = MakeProloguePage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(htmlutil::HasHTMLTag(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FindTagBehindScript)->Arg(4 << 20);

// A block-editor page of about `bytes`: paragraphs in its article, its
// live tag after it.
std::string MakeEditorPage(size_t bytes) {
  std::string page =
      "<!DOCTYPE html><html><head><title>Notes</title></head><body><article data-blockeditor data-rev=\"3\">";
  while (page.size() < bytes) page += "<p class=\"b\">lorem <em>ipsum</em> dolor sit amet</p>\n";
  page += "</article><script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">{\"v\":1,\"y\":{\"e\":\"AA\"}}"
          "</script></body></html>";
  return page;
}

void BM_InspectEditorPage(benchmark::State& state) {
  std::string page = MakeEditorPage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    pageadmission::PageInspection seen(page);
    benchmark::DoNotOptimize(seen.Article());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_InspectEditorPage)->Arg(100 << 10)->Arg(4 << 20);

}  // namespace
