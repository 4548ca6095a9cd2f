// Reading and checking a helper's JSON-lines output against jq reading the
// same lines (jq -c . >/dev/null), in the same run: 200 MB of status
// records with progress, then a result. Prints both rates, in processor
// time, and the ratio.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/agents/helpers/lines.h"
#include "core/agents/helpers/records.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace {

// FW_BENCH_MB sets another size.
size_t Target() {
  const char* mb = std::getenv("FW_BENCH_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 200u) << 20;
}

std::string Lines() {
  const size_t kTarget = Target();
  std::string out;
  out.reserve(kTarget + 4096);
  for (int64_t i = 0; out.size() < kTarget; ++i) {
    out += R"({"type":"status","text":"Converting page )";
    out += std::to_string(i);
    out += R"( of the document, \"quoted\" and ünïcode","progress":{"completed":)";
    out += std::to_string(i);
    out += R"(,"total":100000000,"unit":"pages"},"extra":[1,2.5,true,null,{"k":"v"}]})";
    out += '\n';
  }
  out += R"({"type":"result","value":{"pages":100000000,"ok":true}})";
  out += '\n';
  return out;
}

// Processor time (user and system) of this process, and of its waited-for
// children: the machine may be busy with other work, so wall time says
// little.
double SelfSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
double ChildrenSeconds() {
  rusage ru;
  ::getrusage(RUSAGE_CHILDREN, &ru);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

}  // namespace

int main() {
  using namespace fernwick::helper;
  std::string data = Lines();
  base::ScopedTempDir dir("fw-bench-helper-");
  std::string path = dir.Sub("out.jsonl");
  if (!base::WriteFile(path, data)) return 1;
  const double mb = static_cast<double>(data.size()) / (1 << 20);

  // Ours: the whole stream from the file, every record checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FdSource src(fd);
  int64_t statuses = 0;
  double t0 = SelfSeconds();
  ReadResult r = ReadStructuredOutput(src, [&](Event) { ++statuses; }, [](Event e) {
    std::fprintf(stderr, "stopped: %s\n", e.text.c_str());
  });
  double ours = SelfSeconds() - t0;
  ::close(fd);
  if (!r.terminal || !r.clean_eof) {
    std::fprintf(stderr, "no result read\n");
    return 1;
  }

  // jq over the same file.
  base::ProcessOptions o;
  o.argv = {"jq", "-c", ".", path};
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kInherit;
  t0 = ChildrenSeconds();
  auto jq = base::Run(o, "", std::chrono::minutes(10));
  double theirs = ChildrenSeconds() - t0;
  if (!jq || !jq->status.ok()) {
    std::fprintf(stderr, "jq failed\n");
    return 1;
  }
  std::printf("helper records, %.0f MB, %lld statuses and a result\n", mb, static_cast<long long>(statuses));
  std::printf("  ours: %.2f s of processor time, %.0f MB/s\n", ours, mb / ours);
  std::printf("  jq:   %.2f s of processor time, %.0f MB/s\n", theirs, mb / theirs);
  std::printf("  rate ours/jq %.2fx (goal >= 2)\n", theirs / ours);
  return 0;
}
