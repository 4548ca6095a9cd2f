// Runs dataapi_harness over the fixture pages of testdata/ and compares its
// output with the expectations in each page's .golden file.
//
// A .golden file holds runs, each two lines: "$ " and the harness arguments
// after the page as a JSON list of texts, then the exact line the harness
// must print. Lines starting with "#" and empty lines between runs are
// comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace {

struct HarnessRun {
  int line = 0;
  std::vector<std::string> args;
  std::string expected;
};

std::vector<std::string> Pages() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(DATAAPI_TESTDATA)) {
    if (e.path().extension() == ".golden") out.push_back(e.path().stem().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<HarnessRun> ReadRuns(const std::string& golden) {
  std::vector<HarnessRun> runs;
  std::vector<std::string> lines = base::Split(golden, "\n");
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    if (l.empty() || l[0] == '#') continue;
    if (!base::HasPrefix(l, "$ ")) {
      ADD_FAILURE() << "line " << i + 1 << ": expected a \"$ \" line, got: " << l;
      continue;
    }
    HarnessRun r;
    r.line = static_cast<int>(i + 1);
    auto args = json::Read(l.substr(2));
    if (!args || !args->IsArray()) {
      ADD_FAILURE() << "line " << i + 1 << ": arguments are not a JSON list";
      continue;
    }
    for (const json::Value& a : args->array()) r.args.push_back(std::string(a.StringOr("")));
    if (i + 1 >= lines.size()) {
      ADD_FAILURE() << "line " << i + 1 << ": no expected output";
      break;
    }
    r.expected = lines[++i];
    runs.push_back(std::move(r));
  }
  return runs;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, HarnessOutputMatches) {
  std::string base = std::string(DATAAPI_TESTDATA) + "/" + GetParam();
  auto golden = base::ReadFile(base + ".golden");
  ASSERT_TRUE(golden.has_value()) << golden.error().message();
  std::vector<HarnessRun> runs = ReadRuns(*golden);
  ASSERT_FALSE(runs.empty());
  for (const HarnessRun& r : runs) {
    std::vector<std::string> argv = {DATAAPI_HARNESS, base + ".html"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    auto res = base::Run(argv, "", std::chrono::seconds(30));
    ASSERT_TRUE(res.has_value()) << res.error().message();
    std::string out = res->out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, r.expected) << GetParam() << ".golden line " << r.line << "\nstderr: " << res->err;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, GoldenTest, ::testing::ValuesIn(Pages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
