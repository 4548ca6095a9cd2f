// The command line's sub-commands as people and scripts run them: with no
// core, against a running core and against a stand-in socket that scripts
// the core's answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "core/system/platform/single_instance.h"
#include "core/agents/ai_tools/store.h"
#include "core/trust/tiers/store.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/process.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "tests/cli/stand_in_socket.h"
#include "tests/host/host_process.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUUID = "123e4567-e89b-12d3-a456-426614174000";

struct Case {
  std::vector<std::string> args;
  int code;
  std::string out, err;  // exact texts; "*" skips the check
};

void RunCases(const HostFolders& f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = RunFernwick(f, c.args);
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.code, c.code) << what << "\nout: " << r.out << "\nerr: " << r.err;
    if (c.out != "*") {
      EXPECT_EQ(r.out, c.out) << what;
    }
    if (c.err != "*") {
      EXPECT_EQ(r.err, c.err) << what;
    }
  }
}

const std::string kServeUsage = "usage: fernwick serve <folder> [--name <name>]\n";

TEST(CliNoCore, SocketCommandsAndLocalOnes) {
  HostFolders f;
  std::string sites = f.home + "/Sites";
  fs::create_directories(sites);
  RunCases(f, {
                  {{"serve", sites, "--name", "Notes"},
                   3,
                   "That name can't be used. Use lowercase letters, numbers and hyphens.\n",
                   ""},
                  {{"serve", "a", "b"}, 1, "", kServeUsage},
                  {{"serve", sites, "-v"}, 1, "", kServeUsage},
                  {{"serve", sites, "--name=notes", "--name", "other"}, 1, "", kServeUsage},
                  {{"stop-serving"}, 1, "", "usage: fernwick stop-serving <name>\n"},
                  {{"stop-serving", "my notes"}, 3, "No served folder is named my notes.\n", ""},
                  // A name the socket cannot carry names no served folder.
                  {{"stop-serving", "caf\xc3\xa9"}, 3, "No served folder is named caf\xc3\xa9.\n", ""},
                  {{"stop-serving", "a\tb"}, 3, "No served folder is named ab.\n", ""},
                  {{"update-info"}, 0, "{\"version\":\"2.3.0\",\"channel\":\"stable\",\"service\":false,\"tailwind\":true}\n", ""},
                  {{"update-info", "extra"}, 1, "", "usage: fernwick update-info\n"},
                  {{"update-now", "--version", "2.3"}, 1, "", "usage: fernwick update-now --version X.Y.Z\n"},
                  {{"update-now", "--version", "v2.3.1"}, 1, "", "usage: fernwick update-now --version X.Y.Z\n"},
                  {{"update-prepare"}, 1, "", "usage: fernwick update-prepare X.Y.Z PID restart|quit [force]\n"},
                  {{"update-abort"}, 1, "", "usage: fernwick update-abort TXID\n"},
                  {{"update-confirm", "x"}, 1, "", "usage: fernwick update-confirm\n"},
                  // An argument the socket cannot carry fails before sending.
                  {{"update-status", "caf\xc3\xa9"}, 1, "", "*"},
                  {{"service"}, 1, "", "usage: fernwick service install <file>\n"},
                  {{"agent"}, 1, "",
                   "usage: fernwick agent status <turnId> <text>\n   or: fernwick agent done <turnId> [--note <text>]\n\n"
                   "status  Say what the turn is doing now\ndone    Say the turn is finished\n"},
                  {{"sync"}, 1, "",
                   "usage: fernwick sync status | connect [username] | disconnect | pause | resume | setup <username> "
                   "<folder> [--existing]\nfernwick sync connect reads the sync key from stdin.\n"},
              });
  // A serve line longer than the socket carries is refused here, by name.
  auto deep = RunFernwick(f, {"serve", f.home + "/" + std::string(3500, 'x')});
  EXPECT_EQ(deep.code, 1) << deep.err;
  EXPECT_NE(deep.err.find("too long"), std::string::npos) << deep.err;

  auto r = RunFernwick(f, {"serve", sites});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("fernwick serve: Fernwick is not running: ", 0), 0u) << r.err;
  for (const char* word : {"update-status", "update-confirm"}) {
    auto u = RunFernwick(f, {word});
    EXPECT_EQ(u.code, 2) << word;
    EXPECT_EQ(u.err.rfind(std::string("fernwick ") + word + ": Fernwick is not running: ", 0), 0u) << u.err;
  }
  // No sub-command started a host.
  EXPECT_FALSE(fs::exists(f.config_dir + "/lock"));
}

TEST(CliNoCore, TrustUntrustAndDeveloperMode) {
  HostFolders f;
  std::string good = f.home + "/notes.html";
  WriteText(good, "<!doctype html><p>hi</p><script>let x = 1;</script>");
  std::string plain = f.home + "/plain.html";
  WriteText(plain, "<p>no code here</p>");
  std::string big = f.home + "/big.html";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(60 * 1000 * 1000);
    out.put('x');
  }
  fs::create_directories(f.home + "/folder");
  const std::string trusted = " like a file you made. Any file with the same code runs without asking.\n";
  const std::string usage =
      "usage: fernwick trust <file>\n   or: fernwick untrust <file>\n   or: fernwick developer-mode [on|off]\n\n"
      "trust           Trust a file like one you made\nuntrust         Clear your saved choice for a file\n"
      "developer-mode  Show or set developer mode\n";
  RunCases(f, {
                  {{"trust", "missing.html"}, 2, "", "fernwick trust: cannot find missing.html\n"},
                  {{"trust", f.home + "/folder"}, 2, "", "fernwick trust: " + f.home + "/folder is not a file\n"},
                  {{"trust", big}, 2, "", "fernwick trust: " + big + " is larger than Fernwick opens\n"},
                  {{"trust"}, 1, "", usage},
                  {{"trust", "a", "b"}, 1, "", usage},
                  {{"trust", good}, 0, "Fernwick now treats notes.html" + trusted, ""},
                  {{"trust", plain}, 0, "Fernwick now treats plain.html" + trusted, ""},
                  {{"developer-mode", "maybe"}, 1, "", usage},
                  {{"developer-mode"}, 0, "Developer mode is off.\n", ""},
                  {{"developer-mode", "on"},
                   0,
                   "Developer mode is on. Local HTML files you open that were not downloaded count as yours.\n",
                   ""},
                  {{"developer-mode", "off"}, 0, "Developer mode is off.\n", ""},
                  {{"programs"},
                   2,
                   "",
                   "Fernwick no longer runs programs. Choose Install an app\u2026 in Fernwick's tray menu to install "
                   "an HTML file app instead.\n"},
                  {{"programs", "a", "b"}, 1, "", usage},
              });
  // The "mine" records say "command"; only the file with code has a code record.
  auto files_in = [&](const char* kind) {
    std::vector<std::string> texts;
    for (auto& e : fs::directory_iterator(f.config_dir + "/trust/" + kind)) {
      std::ifstream in(e.path());
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
  };
  auto mine = files_in("mine");
  ASSERT_EQ(mine.size(), 2u);
  for (const auto& m : mine) EXPECT_NE(m.find("\"how\":\"command\""), std::string::npos) << m;
  EXPECT_EQ(files_in("code").size(), 1u);
  // The records are the core's own tier store: it reads them back.
  auto store = tier::Store::Open(f.config_dir + "/trust");
  ASSERT_TRUE(store) << store.error().message();
  auto [rec, found] = store->PathTrust(good);
  ASSERT_TRUE(found);
  EXPECT_EQ(rec.how, "command");
  ASSERT_EQ(rec.codes.size(), 1u);
  EXPECT_TRUE(store->CodeTrusted(rec.codes[0]));

  // The folder the document let agents use goes with it.
  auto ai = aitools::Store::Open(f.config_dir + "/aitools");
  ASSERT_TRUE(ai) << ai.error().message();
  ASSERT_TRUE(ai->SetFolder({tier::ClosedPath(good), f.home, "", "read", {}}));
  ASSERT_TRUE(ai->Folder(tier::ClosedPath(good)).second);

  auto u = RunFernwick(f, {"untrust", good});
  EXPECT_EQ(u.code, 0);
  EXPECT_EQ(u.out, "Cleared your saved choice for notes.html. Fernwick will ask before it uses your files.\n");
  EXPECT_FALSE(ai->Folder(tier::ClosedPath(good)).second);
  fs::remove(plain);  // a deleted file is still forgotten by its absolute path
  EXPECT_EQ(RunFernwick(f, {"untrust", plain}).code, 0);
  EXPECT_TRUE(files_in("mine").empty());
  EXPECT_TRUE(files_in("code").empty());
}

// A trust record that cannot be written is a failure, not the trust sentence.
TEST(CliNoCore, TrustReportsAFailedWrite) {
  HostFolders f;
  std::string good = f.home + "/notes.html";
  WriteText(good, "<script>1</script>");
  // A folder where the file's "mine" record goes makes its write fail.
  fs::create_directories(f.config_dir + "/trust/mine/" + tier::PathKey(good) + "/x");
  auto r = RunFernwick(f, {"trust", good});
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("fernwick trust: ", 0), 0u) << r.err;
}

TEST(CliNoCore, SessionBindAndUnbind) {
  HostFolders f;
  std::string doc = f.home + "/notes.html";
  WriteText(doc, "<p>notes</p>");
  std::string upper = "123E4567-E89B-12D3-A456-426614174000";
  RunCases(f, {
                  {{"session", "bind", doc, "--kind", "codex", "--session", kUUID},
                   2,
                   "",
                   "fernwick session bind: \"codex\" is not an agent program. Use claude or agy.\n"},
                  {{"session", "bind", doc, "--kind", "claude", "--session", upper},
                   2,
                   "",
                   "fernwick session bind: \"" + upper + "\" is not a session id.\n"},
                  {{"session", "bind", doc, "--kind", "claude", "--session", kUUID, "--on-notify", "rm -rf /"},
                   2,
                   "",
                   "fernwick session bind: \"rm -rf /\" is not a command Fernwick runs.\n"},
                  {{"session", "bind", doc, "--kind", "claude"}, 1, "", "*"},
                  {{"session", "bind", "--kind", "claude", "--session", kUUID}, 1, "", "*"},
                  {{"session", "bind", "--kind", "claude", "--session", kUUID, "a", "b"}, 1, "", "*"},
                  {{"session", "bind", "--bogus", "x", doc}, 1, "", "*"},
                  {{"session", "frob"}, 1, "", "*"},
                  {{"session", "bind", f.home + "/missing.html", "--kind", "agy", "--session", kUUID},
                   2,
                   "",
                   "fernwick session bind: cannot find " + f.home + "/missing.html\n"},
                  // Flags first and file first are the same.
                  {{"session", "bind", "--kind", "claude", "--session", kUUID, doc},
                   0,
                   doc + " -> claude:" + kUUID + "\n",
                   ""},
                  {{"session", "bind", doc, "--kind=agy", "--session", kUUID, "--on-notify", "notify-send fernwick {path}"},
                   0,
                   doc + " -> agy:" + kUUID + "\n",
                   ""},
                  {{"session", "unbind", doc}, 0, "Cleared the agent session link for notes.html.\n", ""},
                  {{"session", "unbind", doc}, 0, "notes.html had no agent session linked to it.\n", ""},
              });
  // A binding of a file that is gone is still cleared by its absolute path.
  ASSERT_EQ(RunFernwick(f, {"session", "bind", doc, "--kind", "claude", "--session", kUUID}).code, 0);
  fs::remove(doc);
  auto r = RunFernwick(f, {"session", "unbind", doc});
  EXPECT_EQ(r.out, "Cleared the agent session link for notes.html.\n");
}

// Sends a raw line to the running core, waiting out its start.
std::string Raw(platform::SingleInstance& si, const std::string& line) {
  for (int i = 0; i < 200; ++i) {
    auto a = si.SendCommand(line);
    if (a && *a != "starting") return *a;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "<no answer>";
}

TEST(CliRunningCore, CommandsAndRawLines) {
  HostFolders f;
  f.WriteConfig("{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(FreePort()) + "\n}");
  std::string opens = RecordOpens(f);
  auto host = HostProcess::Start(f, {"--no-tray"});
  auto si = platform::NewSingleInstance(f.config_dir);
  ASSERT_EQ(Raw(*si, "open-dashboard"), "ok");

  std::string doc = f.home + "/x.html";
  WriteText(doc, "<p>x</p>");
  RunCases(f, {
                  {{"serve", f.home}, 3, "Your whole home folder can't be served. Pick a folder inside it.\n", ""},
                  {{"stop-serving", "notes"}, 3, "No served folder is named notes.\n", ""},
                  {{"update-now", "--version", "2.3.0"}, 0, "already 2.3.0\n", ""},
                  {{"update-now", "--version", "2.2.9"}, 3, "refused v2.2.9 is not newer than the running v2.3.0\n", ""},
                  {{"update-now", "--version", "2.4.0"}, 3, "refused self-update is off: Fernwick is running without its tray\n", ""},
                  {{"update-now", "--version", "2.3"}, 1, "", "usage: fernwick update-now --version X.Y.Z\n"},
                  {{"update-confirm"}, 0, "confirmed\n", ""},
                  {{"update-status"}, 0, "ok\n", ""},
                  {{"update-prepare", "2.4.0", "123", "restart"}, 3, "failed not-shell\n", ""},
                  {{"update-abort", "tx"}, 3, "failed not-shell\n", ""},
                  {{"service", "install", doc},
                   3,
                   "x.html is not a background service. Its <script type=\"text/x-wisp-app\"> declaration needs "
                   "\"window\": \"none\" and a \"provides\" block.\n",
                   ""},
                  {{"sync"}, 1, "", "*"},
                  {{"sync", "pause"}, 3, "Your Corvanta account isn't connected. Connect it in Fernwick first.\n", ""},
              });
  std::string enc = base::Base64RawURLEncode(f.home);
  struct RawCase {
    std::string line, answer;
  };
  for (const RawCase& c : std::vector<RawCase>{
           {"Serve x y", "refused unknown command"},
           {"update-prepare 2.4.0 abc restart", "refused unknown command"},
           {"update-prepare 2.4.0 12 restart now", "refused unknown command"},
           {"update-prepare 2.4.0 12 later", "refused unknown command"},
           {"update-status now", "refused unknown command"},
           {"open-app abc", "No installed app has this id."},
           {"open-app abc token", "No installed app has this id."},
           {"stop-serving  notes", "refused not-served No served folder is named notes."},
           {"serve - %%%", "refused bad path"},
           {"serve  -  " + enc, "refused is-home Your whole home folder can't be served. Pick a folder inside it."},
           {"service-install %%%", "refused bad path"},
           {"service-install-status " + base::Base64RawURLEncode(doc),
            "refused not-asked Fernwick is not installing this HTML file. Run fernwick service install again."},
           {"sync-pause now", "refused unknown command"},
           {"sync-pause", "refused not-connected Your Corvanta account isn't connected. Connect it in Fernwick first."},
           {"sync-connect a b",
            "refused sync-key-shape That isn't a complete sync key. Paste the full key starting with cvsk_."},
           {"sync-preview bob empty " + enc, "refused no-such-folder No account or team is named bob. Run fernwick "
                                              "sync status to see yours."},
           {"sync-setup bob full " + enc, "refused unknown command"},
           {"sync-setup a b", "refused unknown command"},
           {"update-now 2.3", "refused \"2.3\" is not X.Y.Z"},
           {"   ", "refused unknown command"},
       }) {
    EXPECT_EQ(Raw(*si, c.line), c.answer) << c.line;
  }
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// Runs fernwick against a stand-in socket in f's configuration folder.
struct StandIn {
  explicit StandIn(HostFolders& f, StandInSocket::Script script) {
    fs::create_directories(f.config_dir);
    sock = std::make_unique<StandInSocket>(f.config_dir + "/sock", std::move(script));
  }
  std::unique_ptr<StandInSocket> sock;
};

TEST(CliStandIn, ServeWaitsOutStartingAndSendsTheEncodedPath) {
  HostFolders f;
  StandIn s(f, [](int n, const std::string&) -> std::optional<std::string> {
    return n < 5 ? "starting" : "served notes http://notes.fernwick.localhost:1/";
  });
  auto r = RunFernwick(f, {"serve", f.home});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "notes is served at http://notes.fernwick.localhost:1/\n");
  auto lines = s.sock->Lines();
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& l : lines) EXPECT_EQ(l, "serve - " + base::Base64RawURLEncode(f.home));

  // A name is sent as given; a relative folder ("-" is a folder's name)
  // is made absolute from the current folder.
  fs::create_directories(f.home + "/-");
  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "serve", "--name", "notes", "-"};
  o.env = f.Env();
  o.dir = f.home;
  auto named = base::Run(o, "", std::chrono::seconds(30));
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->status.code, 0) << named->err;
  EXPECT_EQ(s.sock->Lines().back(), "serve notes " + base::Base64RawURLEncode(f.home + "/-"));
}

TEST(CliStandIn, AnswersAndTheirExitCodes) {
  HostFolders f;
  std::string answer;
  StandIn s(f, [&](int, const std::string&) -> std::optional<std::string> {
    if (answer == "<close>") return std::nullopt;
    return answer;
  });
  struct AnswerCase {
    std::string answer;
    int code;
    std::string out, err;
  };
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"<close>", 4, "the running Fernwick predates fernwick serve\n", ""},
           {"done", 5, "done\n", ""},
           {"done all good", 0, "all good\n", ""},
           {"failed    disk full", 5, "", "disk full\n"},
           {"failed", 5, "", "failed\n"},
           {"refused", 3, "refused\n", ""},
           {"refused code", 3, "code\n", ""},
           {"refused code a  sentence", 3, "a  sentence\n", ""},
           {"stopped notes", 0, "Stopped serving notes.\n", ""},
           {"served notes", 5, "served notes\n", ""},
           {"whatever", 5, "whatever\n", ""},
       }) {
    answer = c.answer;
    auto r = RunFernwick(f, {"stop-serving", "notes"});
    EXPECT_EQ(r.code, c.code) << c.answer;
    EXPECT_EQ(r.out, c.out) << c.answer;
    EXPECT_EQ(r.err, c.err) << c.answer;
  }
  EXPECT_EQ(s.sock->Lines().back(), "stop-serving notes");
}

// Whatever came from outside (the core's answers, file names, mistyped
// flags) is printed without what a terminal would act on: an escape loses
// its escape byte and prints as text. The core's answer is judged as it
// came.
TEST(CliStandIn, OutsideTextLosesWhatATerminalActsOn) {
  HostFolders f;
  std::map<std::string, std::string> answers;  // by the line's first word
  StandIn s(f, [&](int, const std::string& line) -> std::optional<std::string> {
    return answers[line.substr(0, line.find(' '))];
  });
  const std::string doc = f.home + "/x\x1b[2J.html";
  WriteText(doc, "<p>x</p>");
  struct EscCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> answers;
    int code;
    std::string out, err;  // exact texts; for err, "..." at the end checks only the start
  } cases[] = {
      {{"update-status"}, {{"update-status", "ok \x1b]0;owned\a"}}, 0, "ok ]0;owned\n", ""},
      {{"update-confirm"}, {{"update-confirm", "confirmed\x1b[2J"}}, 3, "confirmed[2J\n", ""},
      {{"update-now", "--version", "2.4.0"}, {{"update-now", "failed \x1b[31mdisk"}}, 5, "failed [31mdisk\n", ""},
      {{"update-now", "--v\x1b[2J"}, {}, 1, "",
       "flag provided but not defined: -v[2J\nusage: fernwick update-now --version X.Y.Z\n"},
      {{"stop-serving", "a\x1b[2Jb"}, {}, 3, "No served folder is named a[2Jb.\n", ""},
      {{"stop-serving", "notes"}, {{"stop-serving", "failed \xc2\x9b" "31mdisk"}}, 5, "", "31mdisk\n"},
      {{"service", "install", doc},
       {{"service-install", "asking"}, {"service-install-status", "done installed \x1b[1m"}},
       0,
       "Fernwick is asking whether to install x[2J.html as a background service. Answer the question in "
       "Fernwick.\ninstalled [1m\n",
       ""},
      {{"trust", "\x1b[31mmissing.html"}, {}, 2, "", "fernwick trust: cannot find [31mmissing.html\n"},
      {{"untrust", doc},
       {},
       0,
       "Cleared your saved choice for x[2J.html. Fernwick will ask before it uses your files.\n",
       ""},
      {{"session", "bind", "\x1b]0;x\a.html", "--kind", "claude", "--session", kUUID}, {}, 2, "",
       "fernwick session bind: cannot find ]0;x.html\n"},
      {{"session", "bind", doc, "--k\x1b[2J", "x"}, {}, 1, "", "flag provided but not defined: -k[2J\n"},
      {{"session", "unbind", doc}, {}, 0, "x[2J.html had no agent session linked to it.\n", ""},
      {{"--\x1b[2Jbad"}, {}, 2, "", "flag provided but not defined: -[2Jbad\n..."},
      {{"wire", "where", "--p\x1b[2J", doc}, {}, 1, "", "flag provided but not defined: -p[2J\n..."},
  };
  for (const EscCase& c : cases) {
    answers = c.answers;
    auto r = RunFernwick(f, c.args);
    const std::string what = base::Quote(base::Join(c.args, " "));
    EXPECT_EQ(r.code, c.code) << what << "\nout: " << r.out << "\nerr: " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    if (c.err.ends_with("...")) {
      EXPECT_TRUE(r.err.starts_with(c.err.substr(0, c.err.size() - 3))) << what << "\nerr: " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << what;
    }
  }
  // A file name the person gave, where a wire command cannot find its page.
  auto wire = RunFernwick(f, {"wire", "where", doc, "--port", "1"});
  EXPECT_NE(wire.code, 0);
  EXPECT_NE(wire.err.find("/x[2J.html"), std::string::npos) << wire.err;
  EXPECT_EQ(wire.err.find('\x1b'), std::string::npos) << wire.err;
}

TEST(CliStandIn, UpdateCommandsSendOnce) {
  HostFolders f;
  std::string answer = "starting";
  StandIn s(f, [&](int, const std::string&) -> std::optional<std::string> {
    if (answer == "<close>") return std::nullopt;
    return answer;
  });
  auto r = RunFernwick(f, {"update-status"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "starting\n");
  EXPECT_EQ(s.sock->Lines().size(), 1u);
  struct UpdateCase {
    std::vector<std::string> args;
    std::string answer;
    int code;
  };
  for (const UpdateCase& c : std::vector<UpdateCase>{
           {{"update-status"}, "failed 2.4.0 disk", 0},
           {{"update-status"}, "off config sets \"updates\": \"off\"", 0},
           {{"update-status"}, "no", 3},
           {{"update-prepare", "2.4.0", "1", "quit"}, "prepared tx1", 0},
           {{"update-abort", "tx1"}, "aborted", 0},
           {{"update-confirm"}, "confirmed", 0},
           {{"update-confirm"}, "starting", 6},
           {{"update-now", "--version", "2.4.0"}, "accepted", 0},
           {{"update-now", "--version", "2.4.0"}, "already 2.4.0", 0},
           {{"update-now", "--version", "2.4.0"}, "already 2.3.0", 3},
           {{"update-now", "--version", "2.4.0"}, "checking", 6},
           {{"update-now", "--version", "2.4.0"}, "failed x", 5},
       }) {
    answer = c.answer;
    auto u = RunFernwick(f, c.args);
    EXPECT_EQ(u.code, c.code) << c.args[0] << " " << c.answer;
    EXPECT_EQ(u.out, c.answer + "\n") << c.args[0];
  }
  answer = "<close>";
  auto p = RunFernwick(f, {"update-status"});
  EXPECT_EQ(p.code, 4);
  EXPECT_EQ(p.out, "refused the running Fernwick predates update-status\n");
}

TEST(CliStandIn, StillStartingAfterTenSeconds) {
  HostFolders f;
  StandIn s(f, [](int, const std::string&) -> std::optional<std::string> { return "starting"; });
  auto r = RunFernwick(f, {"stop-serving", "notes"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "fernwick serve: Fernwick is still starting; try again in a moment\n");
  EXPECT_GT(s.sock->Lines().size(), 10u);
}

const std::string kTrustUsage =
    "usage: fernwick trust <file>\n   or: fernwick untrust <file>\n   or: fernwick developer-mode [on|off]\n\n"
    "trust           Trust a file like one you made\nuntrust         Clear your saved choice for a file\n"
    "developer-mode  Show or set developer mode\n";
const std::string kSessionUsage =
    "usage: fernwick session bind <file> --kind <claude|agy> --session <uuid> [--cwd <dir>] [--name <label>] "
    "[--on-notify <command>]\n   or: fernwick session unbind <file>\n\nbind    Link an HTML file to the agent "
    "session working on it\nunbind  Clear the link an HTML file has\n";

// Mistyped words and requests for help, the same whether or not a core runs:
// a word that names nothing ends with 2 and starts nothing; "-h" and
// "--help" print the sub-command's usage on standard output and do nothing.
std::vector<Case> WordsAndHelp(const std::string& doc) {
  const std::string unknown = " is neither a sub-command nor a file";
  return {
      {{"trsut", doc}, 2, "", "fernwick: \"trsut\"" + unknown + "; did you mean \"trust\"?\n"},
      {{"help"}, 2, "", "fernwick: \"help\"" + unknown + "\n"},
      {{"version"}, 2, "", "fernwick: \"version\"" + unknown + "\n"},
      {{"stop-servign", "notes"}, 2, "", "fernwick: \"stop-servign\"" + unknown + "; did you mean \"stop-serving\"?\n"},
      {{"missing.html"}, 2, "", "fernwick: \"missing.html\"" + unknown + "\n"},
      {{"serve", "-h"}, 0, kServeUsage, ""},
      {{"serve", doc, "--help"}, 0, kServeUsage, ""},
      {{"stop-serving", "--help"}, 0, "usage: fernwick stop-serving <name>\n", ""},
      {{"untrust", "-h"}, 0, kTrustUsage, ""},
      {{"trust", doc, "--help"}, 0, kTrustUsage, ""},
      {{"developer-mode", "-h"}, 0, kTrustUsage, ""},
      {{"programs", "--help"}, 0, kTrustUsage, ""},
      {{"session", "bind", doc, "-h"}, 0, kSessionUsage, ""},
      {{"session", "--help"}, 0, kSessionUsage, ""},
      {{"service", "install", "-h"}, 0, "usage: fernwick service install <file>\n", ""},
      {{"update-info", "-h"}, 0, "usage: fernwick update-info\n", ""},
      {{"update-now", "--help"}, 0, "usage: fernwick update-now --version X.Y.Z\n", ""},
      {{"update-confirm", "-h"}, 0, "usage: fernwick update-confirm\n", ""},
      {{"update-prepare", "--help"}, 0, "usage: fernwick update-prepare X.Y.Z PID restart|quit [force]\n", ""},
      {{"update-abort", "-h"}, 0, "usage: fernwick update-abort TXID\n", ""},
      {{"update-status", "--help"}, 0, "usage: fernwick update-status\n", ""},
  };
}

// The same cases behind the host's own flags: flags before the first word
// do not change how it is judged.
std::vector<Case> BehindFlags(const std::vector<Case>& cases) {
  std::vector<Case> out;
  for (const std::vector<std::string>& lead :
       std::vector<std::vector<std::string>>{{"--no-tray"}, {"--autostart", "-no-tray=true"}}) {
    for (Case c : cases) {
      c.args.insert(c.args.begin(), lead.begin(), lead.end());
      out.push_back(std::move(c));
    }
  }
  // After "--" every word is a file: one that is not there starts nothing.
  out.push_back({{"--no-tray", "--", "trsut"}, 2, "", "*"});
  return out;
}

// The wire command's usage text for -h and --help anywhere among its flags.
void ExpectWireHelp(const HostFolders& f, const std::string& doc) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"wire", "-h"}, {"wire", "listen", doc, "-h"}, {"wire", "send", "--help", doc}, {"wire", "serve", doc, "-h", "--", "cat"}}) {
    auto r = RunFernwick(f, args);
    EXPECT_EQ(r.code, 0) << args[1];
    EXPECT_TRUE(r.out.starts_with("fernwick wire \u2014 talk to one open Fernwick file")) << r.out;
    EXPECT_EQ(r.err, "") << args[1];
  }
}

TEST(CliWords, UnknownWordsAndHelpWithNoCore) {
  HostFolders f;
  std::string doc = f.home + "/notes.html";
  WriteText(doc, "<script>1</script>");
  ASSERT_EQ(RunFernwick(f, {"trust", doc}).code, 0);
  RunCases(f, WordsAndHelp(doc));
  RunCases(f, BehindFlags(WordsAndHelp(doc)));
  ExpectWireHelp(f, doc);
  // "untrust -h" cleared nothing; no word started a host.
  auto store = tier::Store::Open(f.config_dir + "/trust");
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_TRUE(store->PathTrust(doc).second);
  EXPECT_FALSE(fs::exists(f.config_dir + "/lock"));

  // Behind the same flags an existing file opens.
  f.WriteConfig("{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(FreePort()) + "\n}");
  RecordOpens(f);
  auto host = HostProcess::Start(f, {"--autostart", "--no-tray", doc});
  EXPECT_TRUE(host->WaitForLine("Serving notes.html at http://"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST(CliWords, UnknownWordsAndHelpWithACoreRunning) {
  HostFolders f;
  f.WriteConfig("{\n  \"startOnLogin\": false,\n  \"port\": " + std::to_string(FreePort()) + "\n}");
  std::string opens = RecordOpens(f);
  auto host = HostProcess::Start(f, {"--no-tray"});
  auto si = platform::NewSingleInstance(f.config_dir);
  ASSERT_EQ(Raw(*si, "open-dashboard"), "ok");
  std::string doc = f.home + "/notes.html";
  WriteText(doc, "<p>notes</p>");
  RunCases(f, WordsAndHelp(doc));
  RunCases(f, BehindFlags(WordsAndHelp(doc)));
  ExpectWireHelp(f, doc);
  // An existing path still goes to the running core as a file to open.
  auto open = RunFernwick(f, {"--no-tray", doc});
  EXPECT_EQ(open.code, 0) << open.err;
  ASSERT_TRUE(host->WaitForLine("Received file from another instance: " + doc));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  // Only that path reached the core: no word was taken for a file.
  std::string log = f.ReadLog();
  EXPECT_EQ(log.find("File not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("trsut"), std::string::npos) << log;
}

// A port outside 1 to 65535 is refused with the range named, written in
// config.json (which stays as it was) or given to wire's --port (where 0
// is no "look one up").
TEST(CliPorts, PortsOutsideTheRangeAreRefused) {
  HostFolders f;
  std::string doc = f.home + "/notes.html";
  WriteText(doc, "<p>notes</p>");
  for (const char* port : {"0", "65536", "473520"}) {
    SCOPED_TRACE(port);
    const std::string config = fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port);
    f.WriteConfig(config);
    auto host = RunFernwick(f, {"--no-tray"});
    EXPECT_EQ(host.code, 2) << host.err;
    EXPECT_NE(host.err.find(fmt::format("\"port\" in {}/config.json is {}, but a port is 1 to 65535", f.config_dir, port)),
              std::string::npos)
        << host.err;
    EXPECT_EQ(host.err.find("Listening"), std::string::npos) << host.err;
    EXPECT_EQ(f.ReadConfig(), config);

    auto wire = RunFernwick(f, {"wire", "send", doc, "--type", "wire/ping", "--port", port});
    EXPECT_EQ(wire.code, 1) << wire.err;
    EXPECT_EQ(wire.err, fmt::format("fernwick wire: --port {}: a port is 1 to 65535\n", port));
  }
}

// Help never reaches the socket: the stand-in core hears no line.
TEST(CliStandIn, HelpSendsNothing) {
  HostFolders f;
  StandIn s(f, [](int, const std::string&) -> std::optional<std::string> { return "stopped notes"; });
  for (const char* word : {"stop-serving", "update-status", "update-confirm", "update-abort"}) {
    auto r = RunFernwick(f, {word, "--help"});
    EXPECT_EQ(r.code, 0) << word;
  }
  EXPECT_TRUE(s.sock->Lines().empty());
}

// The tray's GIO and the export's libarchive are loaded when first used,
// and the wire command talks HTTP without libcurl: starting the command
// (every sub-command) loads none of them.
TEST(CliStartUp, TheCommandLinksNoTrayArchiveOrCurlLibrary) {
  auto r = base::Run({"ldd", FERNWICK_BIN}, "", std::chrono::seconds(30));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->status.code, 0) << r->err;
  EXPECT_NE(r->out.find("libc.so"), std::string::npos) << r->out;
  for (const char* lib : {"libgio-2.0", "libgobject-2.0", "libglib-2.0", "libarchive", "libcurl"})
    EXPECT_EQ(r->out.find(lib), std::string::npos) << lib << " is linked:\n" << r->out;
}

}  // namespace
}  // namespace fernwick::testing
