#include "core/program/offline_copies/wiring.h"

#include <gtest/gtest.h>

namespace fernwick::mirror {
namespace {

TEST(OfflineWiring, PolicyFromSettings) {
  using std::chrono::hours;
  struct Case {
    config::OfflineSettings s;
    Limits want;
    bool images, video, audio;
  } cases[] = {
      {{}, {524288000, 26214400, hours(24 * 180)}, true, false, false},
      {{.Mode = "default", .Space = "2gb"}, {2147483648, 104857600, hours(24 * 180)}, true, false, false},
      {{.Mode = "other", .Space = "10gb"}, {10737418240, 524288000, hours(24 * 180)}, true, false, false},
      {{.Mode = "default", .Space = "huge"}, {524288000, 26214400, hours(24 * 180)}, true, false, false},
      {{.Mode = "full"}, {}, true, true, true},
      {{.Mode = "full", .Limited = true, .Images = false, .Video = true, .Audio = false, .LimitMB = 100},
       {104857600, 104857600, {}}, false, true, false},
      {{.Mode = "full", .Limited = true, .LimitMB = 0}, {}, true, true, true},
  };
  for (const Case& c : cases) {
    Policy p = PolicyFor(c.s);
    EXPECT_EQ(p.limits, c.want) << c.s.Mode << " " << c.s.Space;
    EXPECT_EQ(p.Images, c.images);
    EXPECT_EQ(p.Video, c.video);
    EXPECT_EQ(p.Audio, c.audio);
  }
}

TEST(OfflineWiring, TestUpstreamList) {
  EXPECT_EQ(TestUpstreams(" 127.0.0.1:9999 ,bad host:1,,[::1]:80,x_y"),
            (std::vector<std::string>{"127.0.0.1:9999", "[::1]:80"}));
  EXPECT_TRUE(TestUpstreams("").empty());
}

TEST(OfflineWiring, CopiesFolderFromTheEnvironment) {
  struct Case {
    const char* base;
    const char* xdg;
    std::string want;
  } cases[] = {{"/b", "/x", "/b/fernwick-cache/offline-copies"},
               {"", "/x", "/x/fernwick/offline-copies"},
               {nullptr, "/x", "/x/fernwick/offline-copies"}};
  for (const Case& c : cases) {
    if (c.base) {
      setenv("FERNWICK_CONFIG_BASE", c.base, 1);
    } else {
      unsetenv("FERNWICK_CONFIG_BASE");
    }
    setenv("XDG_CACHE_HOME", c.xdg, 1);
    auto dir = CopiesDir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, c.want);
  }
  unsetenv("FERNWICK_CONFIG_BASE");
  unsetenv("XDG_CACHE_HOME");
}

TEST(OfflineWiring, BootTagOpensTheHead) {
  EXPECT_EQ(WithBootTag("<!doctype html><html><head><title>t</title></head></html>"),
            "<!doctype html><html><head><script src=\"/_/offline/boot.js\"></script><title>t</title></head></html>");
}

}  // namespace
}  // namespace fernwick::mirror
