// A helper under fernwick wire serve that prints without pause: its handler
// stays attached the whole time and a page's cancel stops it.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "tests/save/save_fixture.h"
#include "tests/wirecli/wire_proc.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPage[] = "<!DOCTYPE html><html><body><p>notes</p></body></html>";

class WireFlood : public OpenedPage {
 protected:
  std::map<std::string, std::string> Env() {
    auto env = f.Env();
    env["FERNWICK_LOCAL_USERDATA"] = f.root + "/local";
    return env;
  }
  int Send(const std::string& type, const std::string& id) {
    base::ProcessOptions o;
    o.argv = {FernwickBin(), "wire", "send", doc, "--type", type, "--id", id};
    o.env = Env();
    o.in = base::Stdio::kPipe;
    auto r = base::Run(o, "", std::chrono::seconds(30));
    return r && !r->status.signal ? r->status.code : -1;
  }
};

// Whether the process pid_file names has ended (looked for at most 20 s).
bool Ended(const std::string& pid_file) {
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  if (pid <= 0) return false;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (kill(pid, 0) == 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(WireFlood, AFloodingHelperKeepsItsHandlerAndACancelStopsIt) {
  Start(kPage);
  std::string pid_file = f.root + "/helper.pid";
  std::string script = f.root + "/flood.sh";
  std::ofstream(script) << "#!/bin/bash\necho $$ > '" << pid_file
                        << "'\ni=0\nwhile :; do i=$((i+1)); echo \"line $i\"\n"
                           "  if [ $((i % 1000)) = 0 ]; then echo \"printed $i\" >&2; fi\ndone\n";
  fs::permissions(script, fs::perms::owner_all);
  std::vector<std::string> args = {FernwickBin(), "wire", "serve", doc, "--", script};
  auto serve = WireProc::Start(args, Env());
  ASSERT_TRUE(serve->WaitErr("[wire] attached as handler"));
  ASSERT_EQ(Send("wire/request", "f-1"), 0);
  // Far more statuses than a queue holds have gone out.
  ASSERT_TRUE(serve->WaitErr("printed 20000", std::chrono::seconds(120)));
  ASSERT_EQ(Send("wire/cancel", "f-1"), 0);
  EXPECT_TRUE(serve->WaitErr("[wire] cancelling f-1"));
  EXPECT_TRUE(Ended(pid_file));
  int attached = 0;
  for (const auto& line : serve->Err()) attached += line.find("[wire] attached as handler") != std::string::npos;
  EXPECT_EQ(attached, 1);  // never dropped and attached again
  EXPECT_EQ(serve->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
