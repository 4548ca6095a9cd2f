// Loading (read, decode, thirteen repair passes) and saving (encode, private
// temporary file, sync, rename, folder sync) of a large settings record:
// 500 trusted folders that exist on disk, 64 remembered slugs, 32 site
// ports. Encoding and decoding alone are measured too, to tell the codec
// from the file system.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "lib/base/file_util.h"
#include "core/system/config/config.h"
#include "core/system/config/record_json.h"

namespace fernwick::config {
namespace {

constexpr int kFolders = 500;
constexpr int kSlugs = 64;

// A base folder holding config.json with a large record; made once.
const std::string& BaseFolder() {
  static const std::string base = [] {
    auto dir = base::MakeTempDir("fw-bench-config-");
    if (!dir) std::abort();
    static std::string cleanup = *dir;
    std::atexit([] { (void)base::RemoveAll(cleanup); });
    Record r;
    r.StartOnLogin = true;
    r.ListenPort = 1212;
    for (int i = 0; i < kFolders; i++) {
      std::string path = fmt::format("{}/work/folder-{:03}", *dir, i);
      if (!base::MkdirAll(path, 0755)) std::abort();
      r.TrustedFolders.push_back({fmt::format("{:016x}", 0x1000 + i), path, fmt::format("v2:uuid:{}", i), i % 7 == 0});
      if (i < kSlugs) r.SiteSlugs[path] = fmt::format("fernwick{}", i + 1);
      if (i < 32) r.SitePorts[path] = 24190 + i;
    }
    r.NextSiteNumber = kSlugs + 2;
    r.RetiredSlugs = {"fernwick-oak", "fernwick-elm"};
    auto bytes = EncodeRecord(r);
    if (!bytes || !base::MkdirAll(*dir + "/fernwick", 0755) || !base::WriteFile(*dir + "/fernwick/config.json", *bytes)) {
      std::abort();
    }
    return *dir;
  }();
  return base;
}

std::string Identity(const std::string& path) { return "v2:" + path; }

void BM_Load(benchmark::State& state) {
  const std::string& base = BaseFolder();
  for (auto _ : state) {
    auto l = LoadFrom(base, Identity);
    if (!l || l->config->TrustedFolderList().size() != kFolders) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

void BM_Save(benchmark::State& state) {
  auto l = LoadFrom(BaseFolder(), Identity);
  if (!l) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    if (!l->config->Save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
  auto l = LoadFrom(BaseFolder(), Identity);
  Record r = l->config->Snapshot();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = EncodeRecord(r);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);

// Building the JSON tree alone (the rest of BM_Encode is the writer).
void BM_ToJson(benchmark::State& state) {
  auto l = LoadFrom(BaseFolder(), Identity);
  Record r = l->config->Snapshot();
  for (auto _ : state) {
    auto v = ToJson(r);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ToJson)->Unit(benchmark::kMicrosecond);

void BM_Decode(benchmark::State& state) {
  std::string bytes = *base::ReadFile(BaseFolder() + "/fernwick/config.json");
  for (auto _ : state) {
    auto r = DecodeRecord(bytes);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fernwick::config
