// The dashboard's server for the benchmark script (bench/dashboard/run).
//
//   bench_dashboard serve DIR   serves the files of DIR (its manifest.json
//                               among them) as the dashboard's application
//                               at the Host "127.0.0.1:<port>"; prints the
//                               port, serves until standard input closes.
//   bench_dashboard upload FOLDER SIZE_MIB ROUNDS
//                               uploads SIZE_MIB of fixed bytes (less 4 KiB,
//                               so that the form with its part's header
//                               stays within the route's 64 MiB) into FOLDER
//                               through the folder upload route over
//                               loopback, against cp of the same file on
//                               the same disk, taking turns; prints each
//                               round and the medians, spreads and ratio.
//   bench_dashboard api ROUNDS  the interface over the shell core's live
//                               state of a large core (bench/common/
//                               large_facts.h): GET /api/app/menu against
//                               GET /api/app/snapshot, taking turns (goal:
//                               the menu within 1.1x of the snapshot); then
//                               the process's CPU time per publication with
//                               10 event-stream subscribers against 1,
//                               taking turns for ROUNDS rounds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <thread>
#include <string>

#include <fmt/format.h>
#include <vector>

#include "bench/common/load.h"
#include "core/shell/dashboard/app.h"
#include "core/shell/dashboard/folders.h"
#include "core/shell/state/core_state.h"
#include "core/shell/dashboard/server.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "bench/common/large_facts.h"
#include "bench/common/loopback_bench.h"
#include "lib/http/recorder.h"

namespace {

namespace fs = std::filesystem;
using namespace fernwick;
using Clock = std::chrono::steady_clock;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Running {
  std::unique_ptr<http::Server> server;
  int port = 0;
};

Running Serve(http::Handler h) {
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().message().c_str());
    std::exit(1);
  }
  http::ServerOptions o;
  o.handler = std::move(h);
  o.read_header_timeout = std::chrono::seconds(10);
  o.idle_timeout = std::chrono::seconds(120);
  o.max_connections = 16384;
  Running r;
  r.server = std::make_unique<http::Server>(o);
  r.server->Serve(*l);
  r.port = http::ListenerPort(**l);
  return r;
}

int ServeFiles(const std::string& dir) {
  // The file table: every file under dir by its path relative to dir.
  std::map<std::string, std::string> owned;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) owned[fs::relative(e.path(), dir).string()] = Slurp(e.path());
  }
  dashboard::Files files;
  for (const auto& [k, v] : owned) files[k] = v;
  std::unique_ptr<dashboard::Server> dash;
  Running run = Serve([&dash](http::ResponseWriter& w, http::Request& r) { dash->ServeHTTP(w, r); });
  dashboard::Options o;
  o.host = "127.0.0.1:" + std::to_string(run.port);
  o.files = &files;
  auto made = dashboard::Server::New(std::move(o));
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  dash = std::move(*made);
  std::printf("%d\n", run.port);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return run.server->Shutdown(Clock::now() + std::chrono::seconds(2)) ? 0 : 1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Upload(const std::string& folder, int mib, int rounds) {
  fs::create_directories(folder + "/into");
  fs::create_directories(folder + "/copies");
  std::string bytes((static_cast<size_t>(mib) << 20) - 4096, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string source = folder + "/source.bin";
  std::ofstream(source, std::ios::binary) << bytes;

  dashboard::FolderHooks hooks;
  hooks.find = [folder](const std::string& id) -> std::optional<dashboard::FolderRecord> {
    if (id != "f") return std::nullopt;
    return dashboard::FolderRecord{"f", folder + "/into", false, ""};
  };
  // The upload route, and a floor route that reads the same request body
  // and throws it away (what the loopback transfer alone costs).
  http::Handler upload = dashboard::FolderRoutes(std::move(hooks));
  Running run = Serve([upload](http::ResponseWriter& w, http::Request& r) {
    if (r.path() != "/drain") return upload(w, r);
    std::string buf(64 << 10, '\0');
    for (;;) {
      auto n = r.body().Read(buf.data(), buf.size());
      if (!n || *n == 0) break;
    }
    w.header().Set("Content-Length", "2");
    (void)w.Write("ok");
  });
  const std::string body_head =
      "--BenchBoundary\r\nContent-Disposition: form-data; name=\"files\"; filename=\"big.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  const std::string body = body_head + bytes + "\r\n--BenchBoundary--\r\n";
  // The requests are ready in memory before the clock starts, as cp's
  // source is on disk.
  auto request = [&body](std::string_view target) {
    return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                       "boundary=BenchBoundary\r\nContent-Length: {}\r\n\r\n",
                       target, body.size()) +
           body;
  };
  const std::string upload_request = request("/api/app/folders/f/upload");
  const std::string drain_request = request("/drain");

  std::vector<double> ours, cp, drain;
  std::printf("%d MiB upload through the folder route vs cp on the same disk, %d rounds, load %s\n", mib, rounds,
              fernwick::bench::LoadAverages().c_str());
  for (int i = 0; i < rounds; ++i) {
    fernwick::bench::LoopbackClient client(run.port);
    auto t0 = Clock::now();
    client.Send(upload_request);
    auto [status, answer] = client.ReadAnswer();
    double t_ours = fernwick::bench::Ms(Clock::now() - t0);
    fernwick::bench::LoopbackClient drainer(run.port);
    auto td = Clock::now();
    drainer.Send(drain_request);
    (void)drainer.ReadAnswer();
    drain.push_back(fernwick::bench::Ms(Clock::now() - td));
    if (status != 200) {
      std::fprintf(stderr, "upload answered %d: %s\n", status, answer.substr(0, 200).c_str());
      return 1;
    }
    auto t1 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      const std::string to = folder + "/copies/big-" + std::to_string(i) + ".bin";
      ::execlp("cp", "cp", source.c_str(), to.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    double t_cp = fernwick::bench::Ms(Clock::now() - t1);
    ours.push_back(t_ours);
    cp.push_back(t_cp);
    std::printf("round %d: upload %.1f ms, cp %.1f ms, body read and dropped %.1f ms, load %s\n", i + 1, t_ours, t_cp,
                drain.back(),
                fernwick::bench::LoadAverages().c_str());
    fs::remove_all(folder + "/into");
    fs::remove_all(folder + "/copies");
    fs::create_directories(folder + "/into");
    fs::create_directories(folder + "/copies");
  }
  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::make_pair(v.front(), v.back());
  };
  auto [ours_lo, ours_hi] = spread(ours);
  auto [cp_lo, cp_hi] = spread(cp);
  std::printf("upload median %.1f ms (%.1f..%.1f), cp median %.1f ms (%.1f..%.1f), ratio %.2fx (goal: at most 2x)\n",
              Median(ours), ours_lo, ours_hi, Median(cp), cp_lo, cp_hi, Median(ours) / Median(cp));
  std::printf("the same request body read and dropped: median %.1f ms\n", Median(drain));
  (void)run.server->Shutdown(Clock::now() + std::chrono::seconds(2));
  return 0;
}


// The dashboard's view of the running core, as the host gives it.
class StateCore final : public dashboard::Core {
 public:
  explicit StateCore(corestate::CoreState& s) : s_(s) {}
  shellapi::SnapshotView Snapshot() override { return s_.Snapshot(); }
  appcore::Snapshot Built() override { return s_.Built(); }
  shellapi::Outcome Do(const base::Context& ctx, const shellapi::Action& action) override {
    return s_.Do(ctx, corestate::kCallerDashboard, action);
  }
  std::function<void()> Subscribe(std::shared_ptr<shellapi::Inbox> inbox) override {
    return s_.Subscribe(std::move(inbox));
  }
  dashboard::CanRule NativeRule() override { return nullptr; }
  std::string OS() override { return s_.OS(); }
  json::Value Conflicts() override { return json::Value::MakeArray(); }
  json::Value Templates() override { return json::Value::MakeArray(); }

 private:
  corestate::CoreState& s_;
};

// An event stream's writer: counts the snapshot events and drops the bytes
// (as a socket would take them); fails every write once told to stop.
class StreamSink final : public http::ResponseRecorder {
 public:
  base::Status Write(std::string_view data) override {
    if (stop.load()) return base::Fail("bench: stream ended");
    if (data.starts_with("event: snapshot")) events.fetch_add(1);
    return base::Ok();
  }
  std::atomic<int> events{0};
  std::atomic<bool> stop{false};
};

double CPUMillis() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Percentiles {
  double p50, p99, low, high;
};
Percentiles Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.front(), v.back()};
}

// CPU milliseconds of the whole process per publication with n streams.
double PerPublication(corestate::CoreState& state, dashboard::App& app, int n, int publications) {
  std::vector<std::unique_ptr<StreamSink>> sinks;
  std::vector<std::thread> streams;
  for (int i = 0; i < n; ++i) sinks.push_back(std::make_unique<StreamSink>());
  for (int i = 0; i < n; ++i) {
    streams.emplace_back([&app, sink = sinks[i].get()] {
      http::Request r = http::Request::Make("GET", "/api/app/events");
      app.ServeHTTP(*sink, r);
    });
  }
  auto all_have = [&](int k) {
    for (;;) {
      bool done = true;
      for (const auto& s : sinks) done = done && s->events.load() >= k;
      if (done) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  all_have(1);
  const double t0 = CPUMillis();
  for (int p = 1; p <= publications; ++p) {
    state.Changed();
    all_have(p + 1);
  }
  const double spent = CPUMillis() - t0;
  for (auto& s : sinks) s->stop = true;
  for (auto& t : streams) t.join();
  return spent / publications;
}

int Api(int rounds) {
  const appcore::Facts large = bench::LargeFacts();
  corestate::CoreState::Options o;
  o.version = "2.3.0";
  o.home = large.home;
  o.port = [] { return 8421; };
  o.gather = [&large](appcore::Facts& f) {
    f.folders = large.folders;
    f.documents = large.documents;
    f.installed_apps = large.installed_apps;
    f.requests = large.requests;
  };
  o.publish_delay = std::chrono::milliseconds(1);
  o.watch_period = std::chrono::hours(1);
  corestate::CoreState state(std::move(o));
  StateCore core(state);
  dashboard::App app(core, nullptr, nullptr);
  app.SetPing(std::chrono::milliseconds(20));

  auto get = [&app](std::string_view path) {
    http::Request r = http::Request::Make("GET", path);
    http::ResponseRecorder w;
    app.ServeHTTP(w, r);
    if (w.status() != 200) {
      std::fprintf(stderr, "%.*s answered %d\n", static_cast<int>(path.size()), path.data(), w.status());
      std::exit(1);
    }
    return w.body().size();
  };
  std::printf("large core: snapshot %zu bytes, menu %zu bytes; %u cores, load %s\n", get("/api/app/snapshot"),
              get("/api/app/menu"), std::thread::hardware_concurrency(), fernwick::bench::LoadAverages().c_str());
  std::vector<double> menu, snap;
  auto time = [](auto&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  for (int i = 0; i < 301; ++i) {
    menu.push_back(time([&] { get("/api/app/menu"); }));
    snap.push_back(time([&] { get("/api/app/snapshot"); }));
  }
  const Percentiles m = Of(menu), sn = Of(snap);
  std::printf("menu      p50 %.3f ms, p99 %.3f ms (%.3f..%.3f)\n", m.p50, m.p99, m.low, m.high);
  std::printf("snapshot  p50 %.3f ms, p99 %.3f ms (%.3f..%.3f)\n", sn.p50, sn.p99, sn.low, sn.high);
  std::printf("menu / snapshot %.2fx at p50, %.2fx at p99 (goal: at most 1.1x), load %s\n", m.p50 / sn.p50,
              m.p99 / sn.p99, fernwick::bench::LoadAverages().c_str());

  constexpr int kPublications = 40;
  std::vector<double> one, ten;
  for (int i = 0; i < rounds; ++i) {
    one.push_back(PerPublication(state, app, 1, kPublications));
    ten.push_back(PerPublication(state, app, 10, kPublications));
    std::printf("round %d: CPU per publication, 1 subscriber %.3f ms, 10 subscribers %.3f ms (%.2fx), load %s\n",
                i + 1, one.back(), ten.back(), ten.back() / one.back(), fernwick::bench::LoadAverages().c_str());
  }
  const Percentiles a = Of(one), b = Of(ten);
  std::printf("CPU per publication: 1 subscriber median %.3f ms (%.3f..%.3f), 10 subscribers median %.3f ms "
              "(%.3f..%.3f), 10 against 1 %.2fx\n",
              a.p50, a.low, a.high, b.p50, b.low, b.high, b.p50 / a.p50);
  state.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return ServeFiles(argv[2]);
  if (mode == "upload" && argc == 5) return Upload(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "api" && argc == 3) return Api(std::max(1, std::atoi(argv[2])));
  std::fprintf(stderr, "usage: bench_dashboard serve DIR | upload FOLDER SIZE_MIB ROUNDS | api ROUNDS\n");
  return 2;
}
