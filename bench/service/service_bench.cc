// The live-room service program's start and unpacking, each against its
// floor, both sides taking turns round by round in one run (who goes first
// alternates):
//  - the first folder served until the runner has the program attached with
//    its roots reconciled, against starting the same program (the fake of
//    tests/servicefake, node) and attaching it by hand with the same host
//    line (its own control address, which the program asks, and the roots);
//    each side's shutdown (the runner's flush and stop, the hand's close) is
//    timed on its own, after the set-up, and shown beside it;
//  - Install of a 60 MB archive into an empty runtime root, against
//    `sha256sum` plus `tar xzf` of the same archive.
// Goal: the set-up and Install each within 1.2 times their floor. Prints the
// median with the lowest and highest round in milliseconds, the ratio and
// /proc/loadavg.
//   build/main/bench/service/bench_service [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/interleaved.h"
#include "core/sync/service_program/control.h"
#include "core/sync/service_program/install.h"
#include "core/sync/service_program/line_process.h"
#include "core/sync/service_program/runner.h"
#include "lib/archive/archive_table.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace {

namespace servicerun = fernwick::servicerun;
using fernwick::bench::Interleaved;
using fernwick::bench::Stats;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

void Report(const char* what, const Stats& ours, const Stats& floor) {
  std::printf("%-28s ours %8.1f ms [%.1f..%.1f]  floor %8.1f ms [%.1f..%.1f]  ratio %.2f  load %s\n", what,
              ours.median, ours.low, ours.high, floor.median, floor.low, floor.high, ours.median / floor.median,
              fernwick::bench::LoadAverages().c_str());
}

const std::vector<servicerun::Root> kRoots = {{"a1", "/h/notes", "http://notes.fernwick.localhost:7"}};

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Milliseconds of a side's set-up and of its shutdown.
struct Times {
  double setup, shutdown;
};

// The runner from wanted to roots reconciled, then stopped.
Times ThroughRunner(const std::vector<std::string>& command, const std::string& data) {
  const auto t0 = Clock::now();
  servicerun::RunnerOptions o;
  o.command = command;
  o.data_dir = data;
  o.roots = [] { return kRoots; };
  o.epoch = [] { return std::string("0123456789abcdef"); };
  servicerun::Runner r(o);
  r.StartControl([] { return size_t{1}; });
  r.Want(true);
  if (!r.WaitReady(std::chrono::seconds(20))) Die("the runner's program did not become ready");
  const double setup = Since(t0);
  const auto t1 = Clock::now();
  r.Close();
  return {setup, Since(t1)};
}

// The same program started and attached by hand with the same host line,
// then closed: a control address of its own (the program asks it for
// /health before it answers the host line), the roots, no machine.
Times ByHand(const std::vector<std::string>& command, const std::string& data) {
  const auto t0 = Clock::now();
  const std::string control_secret = base::RandomHex(32);
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) Die(l.error().message());
  http::ServerOptions co;
  co.handler = servicerun::ControlHandler(control_secret, [] { return size_t{1}; });
  http::Server control(std::move(co));
  const std::string control_url = fmt::format("http://127.0.0.1:{}", http::ListenerPort(**l));
  control.Serve(*l);
  servicerun::StartOptions so;
  so.command = command;
  so.secret = base::RandomHex(32);
  so.data_dir = data;
  auto started = servicerun::LineProcess::Start(so);
  if (!started) Die(started.error().message());
  servicerun::HostLine h{control_url, control_secret, "0123456789abcdef", kRoots};
  if (auto st = started->process->Attach(h, std::chrono::seconds(20)); !st) Die(st.error().message());
  const double setup = Since(t0);
  const auto t1 = Clock::now();
  started->process->Close(std::chrono::seconds(5));
  control.Close();
  return {setup, Since(t1)};
}

// A gzip-compressed tar of `node`, app/main.cjs and random (incompressible)
// files to about size bytes.
std::string Archive(const std::string& scratch, size_t size) {
  const libarchive::ArchiveTable* ar = *libarchive::Archive();
  const std::string path = scratch + "/big.tgz";
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  struct archive* a = ar->write_new();
  ar->write_add_filter_gzip(a);
  ar->write_set_format_pax_restricted(a);
  ar->write_open_fd(a, fd);
  auto add = [&](const std::string& name, const std::string& data, int perm) {
    struct archive_entry* e = ar->entry_new();
    ar->entry_set_pathname(e, name.c_str());
    ar->entry_set_filetype(e, AE_IFREG);
    ar->entry_set_perm(e, perm);
    ar->entry_set_size(e, static_cast<la_int64_t>(data.size()));
    ar->write_header(a, e);
    ar->write_data(a, data.data(), data.size());
    ar->entry_free(e);
  };
  add("node", "#!/bin/sh\n", 0755);
  add("app/main.cjs", "'use strict';\n", 0644);
  const size_t file = 1 << 20;
  for (size_t i = 0; i * file < size; ++i) add(fmt::format("app/lib/part{:03}.bin", i), base::RandomBytes(file), 0644);
  ar->write_close(a);
  ar->write_free(a);
  ::close(fd);
  return *base::ReadFile(path);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  auto dir = base::MakeTempDir("fw-bench-service-");
  if (!dir) Die("no temporary folder");
  auto node = base::LookPath("node");
  if (!node) Die("node is not installed: the program's stand-in needs it");
  if (std::system("command -v sha256sum >/dev/null && command -v tar >/dev/null") != 0) {
    Die("sha256sum and tar are the unpacking's peers and are missing");
  }
  const std::vector<std::string> command = {*node, FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs", "--lean"};
  std::printf("rounds %d, load %s\n", rounds, fernwick::bench::LoadAverages().c_str());

  // Round 0 is the cold one (the program's files first read); the ratio is
  // each warm round's own (both sides met the same load), their median and
  // spread beside the medians of the times.
  std::vector<double> runner_setup, hand_setup, runner_stop, hand_stop, ratios;
  for (int i = 0; i <= rounds; i++) {
    Times ours{}, floor{};
    auto one = [&](bool runner) {
      (runner ? ours : floor) =
          runner ? ThroughRunner(command, *dir + "/data-runner") : ByHand(command, *dir + "/data-hand");
    };
    one(i % 2 == 0);
    one(i % 2 != 0);
    if (i == 0) {
      std::printf("first folder, cold             ours %8.1f ms  floor %8.1f ms  ratio %.2f  load %s\n", ours.setup,
                  floor.setup, ours.setup / floor.setup, fernwick::bench::LoadAverages().c_str());
      continue;
    }
    runner_setup.push_back(ours.setup);
    hand_setup.push_back(floor.setup);
    runner_stop.push_back(ours.shutdown);
    hand_stop.push_back(floor.shutdown);
    ratios.push_back(ours.setup / floor.setup);
  }
  Report("first folder to reconciled", fernwick::bench::Of(runner_setup), fernwick::bench::Of(hand_setup));
  const Stats r = fernwick::bench::Of(ratios);
  std::printf("  its ratio round by round: median %.2f [%.2f..%.2f]; goal 1.2\n", r.median, r.low, r.high);
  // The runner flushes the program before it stops it; the hand only closes.
  Report("shutdown: flush+stop / close", fernwick::bench::Of(runner_stop), fernwick::bench::Of(hand_stop));

  const std::string archive = Archive(*dir, 60u << 20);
  const std::string sum = fmt::format("{} {}\n", base::Sha256Hex(archive), archive.size());
  const std::string tgz = *dir + "/big.tgz";
  int n = 0;
  auto [install, peer] = Interleaved(
      [&] {
        const std::string root = fmt::format("{}/rt{}", *dir, n);
        if (auto cmd = servicerun::Install({archive, sum}, root, false); !cmd) Die(cmd.error().message());
        (void)base::RemoveAll(root);
      },
      [&] {
        const std::string out = fmt::format("{}/tar{}", *dir, n++);
        (void)base::MkdirAll(out);
        const std::string cmd = fmt::format("sha256sum '{}' >/dev/null && tar xzf '{}' -C '{}'", tgz, tgz, out);
        if (std::system(cmd.c_str()) != 0) Die("the peer failed: " + cmd);
        (void)base::RemoveAll(out);
      },
      rounds);
  std::printf("archive %.1f MB\n", archive.size() / 1e6);
  Report("Install of 60 MB", install, peer);
  (void)base::RemoveAll(*dir);
  return 0;
}
