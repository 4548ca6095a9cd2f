#include "core/served/mounts/mounts.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "core/system/config/config_testing.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::servedmount {
namespace {

using namespace std::chrono_literals;

// A configuration base with a home folder, a lock folder and one host; Make
// builds the mounts of one "process" over the shared settings.
class MountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tc.MakeDir("home");
    locks = tc.Sub("locks");
    notes = tc.MakeDir("home/notes");
    ASSERT_TRUE(base::WriteFile(notes + "/a.html", "<p>a</p>"));
    auto loaded = config::LoadFrom(tc.Base(), [](const std::string& p) { return platform::DirIdentity(p); });
    ASSERT_TRUE(loaded);
    cfg = std::move(loaded->config);
    host = MakeHost();
  }

  static std::unique_ptr<servedhost::Host> MakeHost() {
    servedhost::Options o;
    o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
    auto h = servedhost::Host::NewHost(std::move(o));
    EXPECT_TRUE(h);
    return h ? std::move(*h) : nullptr;
  }

  std::unique_ptr<Mounts> Make(servedhost::Host* h, config::Config* c) {
    Options o;
    o.cfg = c;
    o.host = h;
    o.lock_dir = locks;
    o.home = home;
    o.protected_folders = {tc.ConfigDir()};
    o.port = [] { return 4567; };
    o.log = [this](std::string_view l) {
      std::lock_guard lk(seen_mu);
      logged.emplace_back(l);
    };
    o.start_workers = workers;
    o.save = [this](const std::string& reason) { saves.push_back(reason); };
    o.unsaved_under = [this](const std::string&) { return unsaved; };
    o.mounted = [this](const config::ServedFolder& e, const std::string& public_host) {
      {
        std::lock_guard lk(seen_mu);
        events.push_back("mounted " + e.Name + " " + public_host);
      }
      if (on_mount) on_mount(e.Name);
    };
    o.release = [this](const std::string& id) -> base::Result<std::vector<std::string>> {
      events.push_back("release " + id);
      if (!service_error.empty()) return base::Fail(service_error);
      return service_kept;
    };
    o.unmounted = [this] { events.push_back("unmounted"); };
    return std::make_unique<Mounts>(std::move(o));
  }

  // Runs a start to its end.
  static void Start(Mounts& m) {
    std::promise<void> done;
    m.StartAll([&done] { done.set_value(); });
    done.get_future().wait();
    m.StopStart();  // joins the start's thread
  }

  config::testing::TempConfig tc;
  std::string home, locks, notes;
  std::unique_ptr<config::Config> cfg;
  std::unique_ptr<servedhost::Host> host;
  std::vector<std::string> logged, saves, unsaved, events;
  std::vector<std::string> service_kept;  // what the live-room service keeps
  std::string service_error;              // its failure, when set
  size_t workers = 4;                     // of a start
  std::function<void(const std::string& name)> on_mount;  // on the mounting thread
  std::mutex seen_mu;                     // logged and events, written by a start's workers
};

TEST_F(MountsTest, ServeStopAndResumeKeepTheNameAndTheLock) {
  auto m = Make(host.get(), cfg.get());
  Outcome out = m->ServeFolderNamed(notes, "");
  ASSERT_FALSE(out.error) << out.error->message();
  ASSERT_FALSE(out.refusal) << out.refusal->code;
  EXPECT_EQ(out.entry.Name, "notes");
  EXPECT_TRUE(out.entry.Serving);
  EXPECT_EQ(m->Address(out.entry), "http://notes.fernwick.localhost:4567");
  EXPECT_TRUE(m->Mounted("notes"));
  EXPECT_EQ(saves, (std::vector<std::string>{"serve notes"}));
  // The lock is held while mounted: a second holder is refused.
  EXPECT_FALSE(folderlock::Acquire(locks, notes));

  // Serving again answers the entry unchanged.
  Outcome again = m->ServeFolder(notes, "other");
  ASSERT_FALSE(again.error || again.refusal);
  EXPECT_EQ(again.entry, out.entry);

  auto route = m->Find("notes");
  ASSERT_TRUE(route);
  ASSERT_TRUE(m->StopServing(out.entry.ID));
  EXPECT_TRUE(route->ctx.Done());
  EXPECT_FALSE(m->Mounted("notes"));
  EXPECT_FALSE(host->Handler(out.entry.ID));
  EXPECT_FALSE(cfg->ServedFolderByID(out.entry.ID)->Serving);
  EXPECT_TRUE(folderlock::Acquire(locks, notes));  // released (and let go at once)

  // Resuming with an empty name keeps the old name and id.
  Outcome resumed = m->ServeFolderNamed(notes, "");
  ASSERT_FALSE(resumed.error || resumed.refusal);
  EXPECT_EQ(resumed.entry.ID, out.entry.ID);
  EXPECT_EQ(resumed.entry.Name, "notes");
  EXPECT_TRUE(m->Mounted("notes"));
  EXPECT_EQ(saves.back(), "serve notes");
}

// A folder's leftovers of writers that are gone (a killed save's temporary
// or spare page file, at any depth) are removed before it serves; those of
// processes that still run, this one included, stay.
TEST_F(MountsTest, ServingSweepsTheTemporariesOfProcessesThatAreGone) {
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  ASSERT_TRUE(base::MkdirAll(notes + "/sub"));
  struct Case {
    std::string rel;
    bool stays;
  } cases[] = {
      {fmt::format(".a.html.{}.4.tmp", gone), false},
      {fmt::format("sub/.b.html.{}.1.tmp", gone), false},
      {fmt::format(".a.html.{}.5.tmp", ::getpid()), true},
      {".a.html.1.6.tmp", true},  // (process 1 always runs)
      {"a.html", true},
  };
  for (const Case& c : cases) ASSERT_TRUE(base::WriteFile(notes + "/" + c.rel, "draft"));
  auto m = Make(host.get(), cfg.get());
  Outcome out = m->ServeFolderNamed(notes, "");
  ASSERT_FALSE(out.error || out.refusal);
  for (const Case& c : cases) EXPECT_EQ(base::Lstat(notes + "/" + c.rel).has_value(), c.stays) << c.rel;
}

TEST_F(MountsTest, StopRefusals) {
  auto m = Make(host.get(), cfg.get());
  Outcome out = m->ServeFolderNamed(notes, "notes");
  ASSERT_FALSE(out.error || out.refusal);
  auto unknown = m->StopServing("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "no served folder with id \"nope\"");

  unsaved = {notes + "/a.html"};
  std::vector<std::string> docs;
  auto held = m->StopServing(out.entry.ID, &docs);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().code(), kUnsavedEdits);
  EXPECT_EQ(held.error().message(), "1 document(s) have edits that are not saved yet");
  EXPECT_EQ(docs, unsaved);
  EXPECT_TRUE(m->Mounted("notes"));
  EXPECT_TRUE(cfg->ServedFolderByID(out.entry.ID)->Serving);
}

// The live-room service learns of a mount, is asked to let go before a
// stop, holds the stop while it keeps unsaved edits, and does not hold it
// when it fails to answer.
TEST_F(MountsTest, TheLiveRoomServiceIsToldAndAskedAroundAStop) {
  auto m = Make(host.get(), cfg.get());
  Outcome out = m->ServeFolderNamed(notes, "notes");
  ASSERT_FALSE(out.error || out.refusal);
  const std::string id = out.entry.ID;
  EXPECT_EQ(events, (std::vector<std::string>{"mounted notes notes.fernwick.localhost:4567"}));
  ASSERT_EQ(m->List().size(), 1u);
  EXPECT_EQ(m->List()[0].id, id);
  EXPECT_EQ(m->List()[0].host, "notes.fernwick.localhost:4567");

  service_kept = {"a.html"};
  std::vector<std::string> docs;
  auto held = m->StopServing(id, &docs);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().code(), kUnsavedEdits);
  EXPECT_EQ(held.error().message(), "1 document(s) have edits that are not saved yet");
  EXPECT_EQ(docs, service_kept);
  EXPECT_TRUE(m->Mounted("notes"));
  EXPECT_TRUE(cfg->ServedFolderByID(id)->Serving);

  service_kept.clear();
  service_error = "service /v1/roots answered 500: broken";
  ASSERT_TRUE(m->StopServing(id));
  EXPECT_FALSE(m->Mounted("notes"));
  EXPECT_TRUE(m->List().empty());
  EXPECT_EQ(logged.back(), "The live-room service did not answer while stopping notes: service /v1/roots answered 500: broken");
  EXPECT_EQ(events, (std::vector<std::string>{"mounted notes notes.fernwick.localhost:4567", "release " + id,
                                              "release " + id, "unmounted"}));
}

TEST_F(MountsTest, AFolderReplacedAtItsPathOverlapsTheStoppedEntry) {
  auto m = Make(host.get(), cfg.get());
  Outcome out = m->ServeFolderNamed(notes, "notes");
  ASSERT_FALSE(out.error || out.refusal);
  ASSERT_TRUE(m->StopServing(out.entry.ID));
  ASSERT_TRUE(base::Rename(notes, notes + "-aside"));
  ASSERT_TRUE(base::MkdirAll(notes, 0755));
  Outcome again = m->ServeFolderNamed(notes, "");
  ASSERT_TRUE(again.refusal);
  EXPECT_EQ(again.refusal->code, "overlaps-served");
  EXPECT_EQ(again.refusal->other_name, "notes");
  EXPECT_FALSE(m->Mounted("notes"));
}

// A second process over the same settings and lock folder: start-up says
// the folder is served elsewhere, a serve is refused until the first lets
// go, then it mounts.
TEST_F(MountsTest, AnotherProcessHoldingTheFolder) {
  auto first = Make(host.get(), cfg.get());
  Outcome out = first->ServeFolderNamed(notes, "notes");
  ASSERT_FALSE(out.error || out.refusal);

  auto host2 = MakeHost();
  auto second = Make(host2.get(), cfg.get());
  logged.clear();
  Start(*second);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "Served folder " + out.entry.Path + " is served by another Fernwick process; it is not served here");
  Outcome refused = second->ServeFolderNamed(notes, "");
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->code, "served-elsewhere");
  EXPECT_FALSE(second->Mounted("notes"));

  first.reset();  // the first process ends: its locks go
  Outcome mounted = second->ServeFolderNamed(notes, "");
  ASSERT_FALSE(mounted.error || mounted.refusal);
  EXPECT_TRUE(second->Mounted("notes"));
}

// A folder missing at start is logged and not mounted; once back, a serve
// mounts it under its entry.
TEST_F(MountsTest, MissingAtStartThenServed) {
  {
    auto m = Make(host.get(), cfg.get());
    ASSERT_FALSE(m->ServeFolderNamed(notes, "notes").error);
  }
  host = MakeHost();
  ASSERT_TRUE(base::Rename(notes, notes + "-away"));
  auto m = Make(host.get(), cfg.get());
  logged.clear();
  Start(*m);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "Served folder " + notes + " is missing; its address answers with a recovery page");
  EXPECT_FALSE(m->Mounted("notes"));
  ASSERT_TRUE(base::Rename(notes + "-away", notes));
  Outcome out = m->ServeFolderNamed(notes, "");
  ASSERT_FALSE(out.error || out.refusal);
  EXPECT_TRUE(m->Mounted("notes"));
  EXPECT_EQ(logged.back(), "Serving folder " + notes + " at http://notes.fernwick.localhost:4567");
}

// At start every trusted folder that is there and still the same folder is
// served under a default name; one that is missing or was replaced is left
// without a line; a serving one is not served twice, a stopped one resumes.
TEST_F(MountsTest, TrustedFoldersAreServedAtStart) {
  const std::string gone = home + "/gone";
  const std::string replaced = tc.MakeDir("home/replaced");
  ASSERT_TRUE(cfg->AddTrustedFolder(notes, platform::DirIdentity(notes)));
  ASSERT_TRUE(cfg->AddTrustedFolder(gone, ""));
  ASSERT_TRUE(cfg->AddTrustedFolder(replaced, platform::DirIdentity(notes)));
  const std::string id = cfg->TrustedFolderList()[0].ID;
  {
    auto m = Make(host.get(), cfg.get());
    Start(*m);
    EXPECT_EQ(logged, (std::vector<std::string>{"Serving trusted folder " + notes +
                                                " at http://notes.fernwick.localhost:4567",
                                                "Served folders mounted at start: 1"}));
    auto entry = cfg->ServedFolderForPath(notes);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->ID, id);  // one id for both records
    EXPECT_TRUE(m->Mounted("notes"));
    EXPECT_FALSE(cfg->ServedFolderForPath(gone) || cfg->ServedFolderForPath(replaced));

    logged.clear();
    m->ServeTrustedFolder(notes);  // trusted again while serving
    EXPECT_TRUE(logged.empty());
    ASSERT_TRUE(m->StopServing(id));
  }
  host = MakeHost();
  auto m = Make(host.get(), cfg.get());
  logged.clear();
  Start(*m);
  EXPECT_EQ(logged, (std::vector<std::string>{"Serving trusted folder " + notes +
                                              " at http://notes.fernwick.localhost:4567",
                                              "Served folders mounted at start: 1"}));
  EXPECT_TRUE(m->Mounted("notes"));
  EXPECT_EQ(cfg->ServedFolderList().size(), 1u);

  // Another process serving it: the trusted folder stays unserved here.
  auto host2 = MakeHost();
  auto second = Make(host2.get(), cfg.get());
  ASSERT_TRUE(cfg->SetServing(id, false));
  logged.clear();
  Start(*second);
  EXPECT_EQ(logged, (std::vector<std::string>{"Trusted folder " + notes + " stays unserved: served-elsewhere",
                                              "Served folders mounted at start: 0"}));
  EXPECT_FALSE(second->Mounted("notes"));
}

// A start of many trusted folders mounts each that passes its check once,
// under names of its own, and saves the settings once; those that fail
// are logged once each with their reason, a missing one without a line.
TEST_F(MountsTest, AStartMountsEachFolderOnceAndSavesOnce) {
  std::vector<std::string> plain;
  // "site 3" and "site-3" both make the name "site-3".
  for (int i = 0; i < 40; i++) plain.push_back(tc.MakeDir(fmt::format("home/site{}{}", i % 2 ? " " : "-", i / 2)));
  const std::string outer = tc.MakeDir("home/outer"), inner = tc.MakeDir("home/outer/inner");
  const std::string held = tc.MakeDir("home/held");
  for (const std::string& p : plain) ASSERT_TRUE(cfg->AddTrustedFolder(p, ""));
  for (const std::string& p : {outer, inner, held, home + "/gone"}) ASSERT_TRUE(cfg->AddTrustedFolder(p, ""));
  auto other = folderlock::Acquire(locks, held);  // another process serves it
  ASSERT_TRUE(other);
  auto m = Make(host.get(), cfg.get());
  Start(*m);
  std::vector<std::string> unserved;
  for (const std::string& line : logged) {
    if (!line.starts_with("Serving trusted folder ")) unserved.push_back(line);
  }
  EXPECT_EQ(unserved, (std::vector<std::string>{"Trusted folder " + outer + " stays unserved: nested-trusted",
                                                "Trusted folder " + inner + " stays unserved: nested-trusted",
                                                "Trusted folder " + held + " stays unserved: served-elsewhere",
                                                "Served folders mounted at start: 40"}));
  std::set<std::string> names, paths;
  for (const MountedFolder& f : m->List()) {
    paths.insert(f.path);
    names.insert(f.host);
  }
  EXPECT_EQ(names.size(), plain.size()) << "a name of its own for each";
  names.clear();
  for (const std::string& e : events) EXPECT_TRUE(names.insert(e).second) << e;  // no folder mounted twice
  EXPECT_EQ(paths, std::set<std::string>(plain.begin(), plain.end()));
  EXPECT_EQ(saves, (std::vector<std::string>{"serving 40 folder(s) at start"}));
  for (const config::ServedFolder& sf : cfg->ServedFolderList()) EXPECT_TRUE(m->Mounted(sf.Name)) << sf.Name;
}

// While a start mounts, a request for a folder still to mount waits for
// it alone; a name no folder has is answered at once; a stop leaves the
// folders not mounted yet unmounted and their locks free.
TEST_F(MountsTest, RequestsWaitForTheirFolderAndAStopEndsTheStart) {
  const std::string a = tc.MakeDir("home/a"), b = tc.MakeDir("home/b"), c = tc.MakeDir("home/c");
  for (const std::string& p : {a, b, c}) ASSERT_TRUE(cfg->AddTrustedFolder(p, ""));
  std::promise<void> reached, go;
  std::shared_future<void> go_now = go.get_future().share();
  workers = 1;  // "a" holds the only worker until told to go on
  on_mount = [&](const std::string& name) {
    if (name != "a") return;
    reached.set_value();
    go_now.wait();
  };
  auto m = Make(host.get(), cfg.get());
  bool finished = false;
  m->StartAll([&finished] { finished = true; });
  reached.get_future().wait();
  Route route;
  const auto soon = std::chrono::steady_clock::now() + 50ms;
  EXPECT_EQ(m->Await("b", soon, &route), Awaited::kMounting);
  EXPECT_EQ(m->Await("nothing", std::chrono::steady_clock::now() + 10s, &route), Awaited::kNone);
  const std::string b_id = cfg->ServedFolderByName("b")->ID;
  EXPECT_EQ(m->MountingIDs().size(), 3u);  // "a" is not settled before its hook returns
  EXPECT_TRUE(m->Starting());

  std::thread stop([&] { m->StopStart(); });
  // Await gives up once the stop is asked for.
  EXPECT_EQ(m->Await("b", std::chrono::steady_clock::now() + 10s, &route), Awaited::kNone);
  go.set_value();
  stop.join();
  EXPECT_FALSE(finished);
  EXPECT_FALSE(m->Starting());
  EXPECT_TRUE(m->Mounted("a"));
  EXPECT_FALSE(m->Mounted("b") || m->Mounted("c"));
  EXPECT_EQ(logged.back(), "The start of the served folders was stopped; 2 folder(s) were not mounted");
  EXPECT_TRUE(folderlock::Acquire(locks, b)) << "the lock of a folder not mounted is free";
  EXPECT_TRUE(cfg->ServedFolderByID(b_id)->Serving);  // the next start mounts it
}

// A folder torn down (stopped, untrusted) while the start has yet to mount
// it, or while it mounts, stays unmounted and its lock free.
TEST_F(MountsTest, AFolderStoppedWhileTheStartMountsItStaysUnmounted) {
  const std::string a = tc.MakeDir("home/a"), b = tc.MakeDir("home/b");
  for (const std::string& p : {a, b}) ASSERT_TRUE(cfg->AddTrustedFolder(p, ""));
  std::promise<void> reached, go;
  std::shared_future<void> go_now = go.get_future().share();
  workers = 1;
  on_mount = [&](const std::string& name) {
    if (name != "a") return;
    reached.set_value();
    go_now.wait();
  };
  auto m = Make(host.get(), cfg.get());
  m->StartAll(nullptr);
  reached.get_future().wait();
  m->TeardownServedMount(cfg->ServedFolderByName("b")->ID, "b");  // still to mount
  m->TeardownServedMount(cfg->ServedFolderByName("a")->ID, "a");  // mounting now
  go.set_value();
  Route route;
  EXPECT_EQ(m->Await("b", std::chrono::steady_clock::now() + 10s, &route), Awaited::kNone);
  m->StopStart();
  EXPECT_FALSE(m->Mounted("a") || m->Mounted("b"));
  EXPECT_TRUE(host->RootIDs().empty());
  EXPECT_TRUE(folderlock::Acquire(locks, a) && folderlock::Acquire(locks, b));
}

TEST_F(MountsTest, ServeRefusalsFromTheCheck) {
  auto m = Make(host.get(), cfg.get());
  struct Case {
    std::string path, name, code;
  } cases[] = {
      {home, "", "is-home"},
      {tc.MakeDir("elsewhere"), "x", "outside-home"},
      {notes + "/a.html", "", "not-a-folder"},
      {notes, "a_b", "name-invalid"},
  };
  for (const Case& c : cases) {
    Outcome out = m->ServeFolderNamed(c.path, c.name);
    ASSERT_TRUE(out.refusal) << c.path;
    EXPECT_EQ(out.refusal->code, c.code) << c.path;
  }
  EXPECT_TRUE(cfg->ServedFolderList().empty());
}

// Stopping cancels a request still running on the folder.
TEST_F(MountsTest, TeardownCancelsRequestsInFlight) {
  std::atomic<bool> entered{false}, cancelled{false};
  Route route{[&](http::ResponseWriter&, http::Request& r) {
                entered = true;
                cancelled = r.context().WaitFor(10s);
              },
              base::WithCancel(base::Background())};
  http::ResponseRecorder w;
  http::Request r;
  std::thread t([&] { ServeMounted(route, w, r); });
  while (!entered) std::this_thread::sleep_for(1ms);
  route.ctx.Cancel();
  t.join();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(r.context().Done());  // the request's own context is untouched
}

// Once the folder is stopped, an answer's body stops: a file being sent
// ends at the next slice, later writes are refused.
TEST_F(MountsTest, TeardownEndsTheBodyOfAnAnswer) {
  std::string big = tc.Sub("big.bin");
  ASSERT_TRUE(base::WriteFile(big, std::string(9 << 20, 'x')));
  int fd = ::open(big.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  base::Context mount = base::WithCancel(base::Background());
  base::Status file_sent, late_write;
  Route route{[&](http::ResponseWriter& w, http::Request&) {
                file_sent = w.WriteFile(fd, 0, 9 << 20);
                late_write = w.Write("more");
              },
              mount};
  // The recorder's body grows by slices; the mount ends after the first.
  struct CancelAfterFirst : http::ResponseRecorder {
    base::Context* mount = nullptr;
    base::Status Write(std::string_view data) override {
      auto st = ResponseRecorder::Write(data);
      if (body().size() >= (4u << 20)) mount->Cancel();
      return st;
    }
  } w;
  w.mount = &mount;
  http::Request r;
  ServeMounted(route, w, r);
  ::close(fd);
  ASSERT_FALSE(file_sent);
  EXPECT_EQ(file_sent.error().message(), kNoLongerServed);
  EXPECT_FALSE(late_write);
  EXPECT_EQ(w.body().size(), 4u << 20);
}

// Kept bytes reach the connection as kept bytes while the folder is served,
// and are refused once it is stopped.
TEST_F(MountsTest, KeptBytesPassAsKeptUntilTheFolderStops) {
  struct KeptRecorder : http::ResponseRecorder {
    int kept = 0;
    base::Status WriteKept(std::string_view data, std::shared_ptr<const void>) override {
      ++kept;
      return Write(data);
    }
  };
  struct Case {
    bool stopped;
    int kept;
    std::string body;
  } cases[] = {{false, 1, "css"}, {true, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped);
    base::Context mount = base::WithCancel(base::Background());
    if (c.stopped) mount.Cancel();
    base::Status sent;
    Route route{[&](http::ResponseWriter& w, http::Request&) { sent = w.WriteKept("css", nullptr); }, mount};
    KeptRecorder w;
    http::Request r;
    ServeMounted(route, w, r);
    EXPECT_EQ(w.kept, c.kept);
    EXPECT_EQ(w.body(), c.body);
    EXPECT_EQ(static_cast<bool>(sent), !c.stopped);
  }
}

}  // namespace
}  // namespace fernwick::servedmount
