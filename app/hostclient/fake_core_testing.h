// Small sh programs that stand at the core's path in tests of the host
// client: each records what it was given (arguments, environment, standard
// input, signals) in files of a temporary folder, and the test waits on
// those files and on the run loop with bounds, never on real delays.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick::app::hostclient::testing {

class FakeCore {
 public:
  FakeCore() {
    char tmpl[] = "/tmp/fernwick-fakecore-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/fernwick";
  }
  ~FakeCore() { std::filesystem::remove_all(dir); }
  FakeCore(const FakeCore&) = delete;

  // Writes the program: body runs under sh with $D the record folder.
  void Write(const std::string& body) const {
    {
      std::ofstream out(path + ".new");
      out << "#!/bin/sh\nD='" << dir << "'\n" << body << "\n";
    }
    ::chmod((path + ".new").c_str(), 0755);
    std::filesystem::rename(path + ".new", path);
  }

  // The text of a record file ("" when missing).
  std::string Read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Waits (bounded) until the record file holds text.
  bool WaitFor(const std::string& name, const std::string& text,
               std::chrono::seconds limit = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Read(name).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A READY line for the fake's own pid; shell and extra keys as given.
  static std::string ReadyEcho(const std::string& shell = "http://127.0.0.1:5555",
                               const std::string& rest = R"("epoch":"e1","pid":'$$',"version":"t")") {
    return fmt::format(R"(echo 'READY {{"v":1,"shell":"{}","port":5555,{}}}')", shell, rest);
  }

  std::string dir, path;
};

}  // namespace fernwick::app::hostclient::testing
