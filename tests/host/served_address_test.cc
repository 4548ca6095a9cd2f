// A document of a served (trusted) folder opens at the folder's address with
// each name of its path percent-encoded, and that address serves the file:
// "#", "%", "?" and spaces in a name must not cut or garble the address.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kServedOpenLine = "Opening in default browser: ";

TEST(ServedAddress, EachNameOfThePathIsEncodedAndServesTheFile) {
  struct Case {
    std::string rel;      // under the trusted folder "notes"
    std::string address;  // the path of the opened address
  } cases[] = {
      {"plain.html", "/plain.html"},
      {"a#b.html", "/a%23b.html"},
      {"100%.html", "/100%25.html"},
      {"my notes.html", "/my%20notes.html"},
      {"what?.html", "/what%3F.html"},
      {"sub dir/x#1 50%.html", "/sub%20dir/x%231%2050%25.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    HostFolders f;
    RecordOpens(f);
    const int port = FreePort();
    const std::string folder = f.home + "/notes";
    f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {}, "workspaceFolders": [{{"path": "{}"}}]}})", port,
                              folder));
    const std::string doc = folder + "/" + c.rel;
    fs::create_directories(fs::path(doc).parent_path());
    // A sibling whose name is where a raw address would lead.
    std::ofstream(folder + "/a") << "<!doctype html><p>the wrong file</p>\n";
    const std::string marker = "served-marker " + c.address;
    std::ofstream(doc) << "<!doctype html><title>t</title><p>" << marker << "</p>\n";

    auto host = HostProcess::Start(f, {"--no-tray", doc});
    auto line = host->WaitForLine(std::string(kServedOpenLine), std::chrono::seconds(60));
    ASSERT_TRUE(line) << "the host opened nothing";
    const std::string url = line->substr(line->find(kServedOpenLine) + kServedOpenLine.size());
    const std::string site = fmt::format("notes.fernwick.localhost:{}", port);
    EXPECT_EQ(url, "http://" + site + c.address);

    RawAnswer page = Request(port, site, c.address, "GET", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_NE(page.body.find(marker), std::string::npos) << page.body;
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace fernwick::testing
