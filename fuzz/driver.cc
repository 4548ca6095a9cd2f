// A small mutation fuzzer for targets written against the libFuzzer entry
// point. Built with AddressSanitizer and UBSan (FW_FUZZ=ON, UBSan errors not
// recoverable), so a fault ends the process; before it ends, the driver names
// the target and the input, and writes a mutated input that failed to a file.
//
//   fuzz_<name> [-runs=N] [-max_total_time=SECONDS] [-seed=N] [-max_len=BYTES]
//               [-failures=DIR] [-skip_replay] CORPUS_DIR|FILE...
//
// First every input of the corpus is replayed once, folders in name order
// (-skip_replay only reads them, for a run that replayed them before).
// Then, when -runs or -max_total_time is given, the driver explores: it
// mutates corpus inputs with a generator seeded by -seed (random when none
// is given; always printed) until N inputs were tried or the time is up,
// whichever comes first. With -runs alone the inputs tried depend only on
// the corpus and the seed, so two runs try the same inputs; the closing line
// prints a digest of them. A mutated input that fails is written to
// DIR/crash-<hash> (the current folder without -failures).
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// An undefined-behaviour report ends in abort(), which the driver catches to
// name the target and the input; stack traces for both sanitizers.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

namespace fs = std::filesystem;

// What the death report needs; set before each input runs.
std::string g_target;
std::string g_failures = ".";
const std::vector<uint8_t>* g_input = nullptr;
std::string g_origin;  // a corpus file, or "" for a mutated input
uint64_t g_seed = 0;
uint64_t g_run = 0;

uint64_t Fnv(const std::vector<uint8_t>& in, uint64_t h = 1469598103934665603ull) {
  for (uint8_t b : in) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Runs once when the process dies of a fault: names the target and the input
// and keeps a mutated input. Only plain C calls: the heap may be broken.
void ReportDeath() {
  static bool reported = false;
  if (reported || !g_input) return;
  reported = true;
  if (!g_origin.empty()) {
    fprintf(stderr, "fuzz: FAILED %s on corpus input %s\n", g_target.c_str(), g_origin.c_str());
    return;
  }
  char name[64];
  snprintf(name, sizeof name, "crash-%016llx", static_cast<unsigned long long>(Fnv(*g_input)));
  std::string path = g_failures + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(g_input->data(), 1, g_input->size(), f);
    fclose(f);
  }
  fprintf(stderr, "fuzz: FAILED %s on explored input %llu of seed %llu; input written to %s\n", g_target.c_str(),
          static_cast<unsigned long long>(g_run), static_cast<unsigned long long>(g_seed),
          f ? path.c_str() : "(could not be written)");
  if (g_input->size() <= 512) {
    fprintf(stderr, "fuzz: the input in hex: ");
    for (uint8_t b : *g_input) fprintf(stderr, "%02x", b);
    fprintf(stderr, "\n");
  }
}

extern "C" void OnSignal(int sig) {
  ReportDeath();
  signal(sig, SIG_DFL);
  raise(sig);
}

extern "C" void OnSanitizerDeath() { ReportDeath(); }

// Tokens that tend to reach deeper code in text formats (a NUL byte splits
// the two halves of some targets' inputs).
using namespace std::string_view_literals;
constexpr std::string_view kTokens[] = {
    "<", ">", "</", "/>", "=", "\"", "'", "&", ";", "&amp;", "&#x", "<!--", "-->", "<script>", "</script>",
    "<table>", "<tr>", "<td>", "<template>", "<svg>", "{", "}", "[", "]", ":", ",", "\\u", "\\", "0", "-1",
    "1e400", "9e18", "-", "null", "true", "(", ")", "*", "#", ".", "[a!=b]", ":has(", ":nth-child(", "\r\n", "\n",
    "\xef\xbb\xbf", "\xff", "\0"sv};

void Mutate(std::vector<uint8_t>& in, const std::vector<std::vector<uint8_t>>& corpus, std::mt19937_64& rng,
            size_t max_len) {
  int rounds = 1 + rng() % 4;
  for (int r = 0; r < rounds; r++) {
    switch (rng() % 7) {
      case 0:
        if (!in.empty()) in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>(rng());
        break;
      case 2:
        in.insert(in.begin() + (in.empty() ? 0 : rng() % (in.size() + 1)), static_cast<uint8_t>(rng()));
        break;
      case 3:
        if (!in.empty()) {
          size_t at = rng() % in.size();
          size_t n = std::min<size_t>(in.size() - at, 1 + rng() % 16);
          in.erase(in.begin() + at, in.begin() + at + n);
        }
        break;
      case 4: {
        std::string_view t = kTokens[rng() % std::size(kTokens)];
        size_t at = in.empty() ? 0 : rng() % (in.size() + 1);
        in.insert(in.begin() + at, t.begin(), t.end());
        break;
      }
      case 5:
        if (!corpus.empty()) {
          const auto& other = corpus[rng() % corpus.size()];
          if (!other.empty()) {
            size_t from = rng() % other.size();
            size_t n = std::min<size_t>(other.size() - from, 1 + rng() % 64);
            size_t at = in.empty() ? 0 : rng() % (in.size() + 1);
            in.insert(in.begin() + at, other.begin() + from, other.begin() + from + n);
          }
        }
        break;
      case 6:
        if (in.size() > 1) {
          size_t at = rng() % in.size();
          size_t n = std::min<size_t>(in.size() - at, 1 + rng() % 32);
          std::vector<uint8_t> copy(in.begin() + at, in.begin() + at + n);
          in.insert(in.begin() + rng() % (in.size() + 1), copy.begin(), copy.end());
        }
        break;
    }
  }
  if (in.size() > max_len) in.resize(max_len);
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The corpus files named by args: files as given, folders' files (hidden
// ones left out) in name order.
std::vector<fs::path> CorpusFiles(const std::vector<std::string>& args) {
  std::vector<fs::path> out;
  for (const std::string& a : args) {
    if (fs::is_directory(a)) {
      std::vector<fs::path> in_dir;
      for (auto& e : fs::directory_iterator(a)) {
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') in_dir.push_back(e.path());
      }
      std::sort(in_dir.begin(), in_dir.end());
      out.insert(out.end(), in_dir.begin(), in_dir.end());
    } else if (fs::is_regular_file(a)) {
      out.push_back(a);
    } else {
      fprintf(stderr, "fuzz: %s: no such corpus file or folder\n", a.c_str());
      exit(2);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  g_target = fs::path(argv[0]).filename().string();
  double seconds = -1;
  uint64_t runs = 0;
  bool seeded = false, replay = true;
  size_t max_len = 1 << 16;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("-max_total_time=", 0) == 0) {
      seconds = std::atof(a.c_str() + 16);
    } else if (a.rfind("-runs=", 0) == 0) {
      runs = std::strtoull(a.c_str() + 6, nullptr, 10);
    } else if (a.rfind("-seed=", 0) == 0) {
      g_seed = std::strtoull(a.c_str() + 6, nullptr, 10);
      seeded = true;
    } else if (a.rfind("-max_len=", 0) == 0) {
      max_len = std::strtoull(a.c_str() + 9, nullptr, 10);
    } else if (a == "-skip_replay") {
      replay = false;
    } else if (a.rfind("-failures=", 0) == 0) {
      g_failures = a.substr(10);
    } else if (!a.empty() && a[0] == '-') {
      fprintf(stderr, "fuzz: unknown option %s\n", a.c_str());
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (!seeded) g_seed = std::random_device{}() ^ (uint64_t{std::random_device{}()} << 32);

  __sanitizer_set_death_callback(OnSanitizerDeath);
  for (int sig : {SIGABRT, SIGSEGV, SIGFPE, SIGILL, SIGBUS}) signal(sig, OnSignal);

  auto start = std::chrono::steady_clock::now();
  std::vector<std::vector<uint8_t>> corpus;
  for (const fs::path& p : CorpusFiles(paths)) {
    corpus.push_back(ReadAll(p));
    if (!replay) continue;
    g_origin = p.string();
    g_input = &corpus.back();
    LLVMFuzzerTestOneInput(corpus.back().data(), corpus.back().size());
  }
  g_origin.clear();
  auto replayed = std::chrono::steady_clock::now();
  if (replay) {
    fprintf(stderr, "fuzz: %s replayed %zu corpus inputs in %.1f s\n", g_target.c_str(), corpus.size(),
            std::chrono::duration<double>(replayed - start).count());
  }
  if (runs == 0 && seconds < 0) return 0;

  if (corpus.empty()) corpus.push_back({});
  std::mt19937_64 rng(g_seed);
  auto until = seconds < 0 ? std::chrono::steady_clock::time_point::max()
                           : replayed + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(seconds));
  uint64_t digest = 1469598103934665603ull;
  std::vector<uint8_t> current;
  g_input = &current;
  for (g_run = 0; runs == 0 || g_run < runs; g_run++) {
    if (g_run % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    current = corpus[rng() % corpus.size()];
    Mutate(current, corpus, rng, max_len);
    digest = (digest ^ Fnv(current)) * 1099511628211ull;
    LLVMFuzzerTestOneInput(current.data(), current.size());
    // Keep a few mutants as new seeds so inputs drift further from the corpus.
    if (rng() % 997 == 0 && corpus.size() < 4096) corpus.push_back(current);
  }
  fprintf(stderr, "fuzz: %s explored %llu inputs from seed %llu in %.1f s (inputs digest %016llx), no failure\n",
          g_target.c_str(), static_cast<unsigned long long>(g_run), static_cast<unsigned long long>(g_seed),
          std::chrono::duration<double>(std::chrono::steady_clock::now() - replayed).count(),
          static_cast<unsigned long long>(digest));
  return 0;
}
