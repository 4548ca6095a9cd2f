// Live sync in the running program: every save numbers its frames above
// the high water kept in <config>/versions/.livesync-seq, across restarts.
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Page(const std::string& text) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body><p>" + text + "</p></body></html>";
}

class LiveSyncSeq : public OpenedPage {
 protected:
  std::string SeqFile() const { return f.config_dir + "/versions/.livesync-seq"; }
  std::string ReadSeq() const {
    std::ifstream in(SeqFile(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(LiveSyncSeq, HighWaterFollowsSavesAcrossRestarts) {
  Start(Page("one"));
  const int64_t before = NowMs();
  RawAnswer saved = Save(Page("two"), "If-Match: " + etag + "\r\n");
  const int64_t after = NowMs();
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string first = ReadSeq();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos) << "not one bare number: " << first;
  const int64_t high = std::stoll(first);
  EXPECT_GE(high, before + 10000);
  EXPECT_LE(high, after + 10000);

  // Stopped, set far above the clock, restarted: numbering goes on above it.
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  host.reset();
  const int64_t x = NowMs() + 3'600'000;
  std::ofstream(SeqFile(), std::ios::binary | std::ios::trunc) << x;
  Start(Page("three"));
  saved = Save(Page("four"), "If-Match: " + etag + "\r\n");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(ReadSeq(), std::to_string(x + 10002));
}

}  // namespace
}  // namespace fernwick::testing
