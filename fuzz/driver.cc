// A small mutation fuzzer for targets written against the libFuzzer entry
// point. Built with AddressSanitizer and UBSan (FW_FUZZ=ON), so a fault aborts
// the process; the input that caused it is written to crash-<hash> first.
//
//   fuzz_<name> [-max_total_time=SECONDS] [-seed=N] [-max_len=BYTES] [CORPUS_DIR...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <signal.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> g_current;

void SaveCurrent() {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : g_current) h = (h ^ b) * 1099511628211ull;
  char name[64];
  snprintf(name, sizeof name, "crash-%016llx", static_cast<unsigned long long>(h));
  FILE* f = fopen(name, "wb");
  if (f) {
    fwrite(g_current.data(), 1, g_current.size(), f);
    fclose(f);
    fprintf(stderr, "fuzz: input that failed written to %s\n", name);
  }
}

extern "C" void OnDeath(int sig) {
  SaveCurrent();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Tokens that tend to reach deeper code in text formats.
const char* kTokens[] = {"<", ">", "</", "/>", "=", "\"", "'", "&", ";", "&amp;", "&#x", "<!--", "-->",
                         "<script>", "</script>", "<table>", "<tr>", "<td>", "<template>", "<svg>", "{", "}",
                         "[", "]", ":", ",", "\\u", "\\", "0", "-1", "1e400", "null", "true", "(", ")", "*",
                         "#", ".", "[a!=b]", ":has(", ":nth-child(", "\r\n", "\n", "\xef\xbb\xbf", "\xff"};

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
        const char* t = kTokens[rng() % std::size(kTokens)];
        size_t at = in.empty() ? 0 : rng() % (in.size() + 1);
        in.insert(in.begin() + at, t, t + strlen(t));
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

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  uint64_t seed = std::random_device{}();
  size_t max_len = 1 << 16;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("-max_total_time=", 0) == 0) {
      seconds = std::atof(a.c_str() + 16);
    } else if (a.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(a.c_str() + 6, nullptr, 10);
    } else if (a.rfind("-max_len=", 0) == 0) {
      max_len = std::strtoull(a.c_str() + 9, nullptr, 10);
    } else if (std::filesystem::is_directory(a)) {
      for (auto& e : std::filesystem::directory_iterator(a)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      }
    } else if (std::filesystem::is_regular_file(a)) {
      std::ifstream f(a, std::ios::binary);
      std::vector<uint8_t> one{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
      g_current = one;
      LLVMFuzzerTestOneInput(one.data(), one.size());  // reproduce one input
      return 0;
    }
  }
  if (corpus.empty()) corpus.push_back({});
  signal(SIGABRT, OnDeath);
  signal(SIGSEGV, OnDeath);
  signal(SIGFPE, OnDeath);

  std::mt19937_64 rng(seed);
  for (auto& c : corpus) {
    g_current = c;
    LLVMFuzzerTestOneInput(c.data(), c.size());
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 64; i++) {
      g_current = corpus[rng() % corpus.size()];
      Mutate(g_current, corpus, rng, max_len);
      LLVMFuzzerTestOneInput(g_current.data(), g_current.size());
      runs++;
      // Keep a few mutants as new seeds so inputs drift further from the corpus.
      if (rng() % 997 == 0 && corpus.size() < 4096) corpus.push_back(g_current);
    }
  }
  fprintf(stderr, "fuzz: %llu runs in %.0f s (seed %llu), no failure\n", static_cast<unsigned long long>(runs),
          seconds, static_cast<unsigned long long>(seed));
  return 0;
}
