// The checkpoint and artifact routes against the fixture's service, which
// answers every render with {} (no kind).
#include <gtest/gtest.h>

#include "core/served/control/control_fixture.h"
#include "core/served/service_link/link.h"

namespace fernwick::servedcontrol {
namespace {

using testing::Answer;
using testing::ControlTest;

constexpr std::string_view kRetryable = R"({"reason":"service-unavailable","retryable":true})";

TEST_F(ControlTest, CheckpointsAndArtifactsNeedAnAttachedService) {
  Write("a.html", "<p>a</p>");
  const std::string checkpoint = R"({"root":"r1","name":"a.html","roomIdentity":"room"})";
  const std::string artifact =
      R"({"root":"r1","name":"a.html","artifactId":"0000000000000001","type":"recovered-copy",)"
      R"("logical":{"encoding":"utf8","data":"x"},"opId":"4444444444444444"})";
  host->DetachService(true);
  EXPECT_EQ(Post("/v1/checkpoint", checkpoint).body, R"({"error":"checkpoint needs the service"})");
  EXPECT_EQ(Post("/v1/artifact", artifact).body, R"({"error":"artifacts need the service"})");
  EXPECT_EQ(Post("/v1/checkpoint", checkpoint).status, 404);
  host->DetachService(false);

  // A render the core cannot use: retryable, the op refused, nothing written.
  http::Request r = http::Request::Make("POST", "/v1/checkpoint",
                                        R"({"root":"r1","name":"a.html","roomIdentity":"room","opId":"5555555555555555"})");
  r.header.Set("Authorization", "Bearer " + testing::kSecret);
  http::ResponseRecorder w;
  handler(w, r);
  EXPECT_EQ(w.status(), 503);
  EXPECT_EQ(w.body(), kRetryable);
  EXPECT_EQ(w.sent_header().Get("Retry-After"), "1");
  EXPECT_TRUE(Do("GET", "/v1/op/5555555555555555").body.starts_with(R"({"state":"refused")"));
  EXPECT_EQ(Read("a.html"), "<p>a</p>");

  // A page held back is refused before the service is asked for a render
  // (the refused op's abort may still reach it meanwhile: not counted).
  const auto renders = [&] {
    size_t n = 0;
    for (const std::string& p : service.Paths()) n += p == "/v1/render-checkpoint" ? 1 : 0;
    return n;
  };
  const size_t asked = renders();
  host->Link()->MarkUnconfirmed(dir.Sub("a.html"), "r1", "a.html");
  Answer held = Post("/v1/checkpoint", checkpoint);
  EXPECT_EQ(held.status, 503);
  EXPECT_EQ(held.body, R"({"reason":"unconfirmed","retryable":true})");
  EXPECT_EQ(renders(), asked);

  // A folder the link does not know: the receipt says so.
  host->Link()->DropRoot("r1");
  Answer unknown = Post("/v1/artifact", artifact);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, R"({"artifactId":"0000000000000001","type":"recovered-copy","root":"r1","name":"a.html",)"
                          R"("version":null,"sha256":null,"error":"unknown root"})");
  EXPECT_TRUE(Do("GET", "/v1/op/4444444444444444").body.starts_with(R"({"state":"refused")"));
}

}  // namespace
}  // namespace fernwick::servedcontrol
