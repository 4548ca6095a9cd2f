#include "app/hostclient/loopback_client.h"

#include <gtest/gtest.h>

#include <cctype>

#include "lib/base/clock.h"

namespace fernwick::app::hostclient {
namespace {

TEST(LoopbackHostClient, KeepsItsValuesAndMakesItsOwnSettings) {
  NetworkConfiguration given;
  given.cookieStorage = given.sendCookies = given.acceptCookies = given.responseCache = given.useProxy = true;
  given.ignoreCaches = false;
  given.requestTimeout = 300;
  base::FakeClock clock;
  loop::Loop loop(clock);
  auto made = LoopbackHostClient::Make(loop, 4321, std::string(64, 'a'), given, [] { return std::string("ID-1"); },
                                       {1, 2}, {3});
  LoopbackHostClient& c = *made;
  EXPECT_EQ(c.description(), "LoopbackHostClient(port: 4321)");
  EXPECT_EQ(c.port(), 4321);
  EXPECT_EQ(c.secret(), std::string(64, 'a'));
  EXPECT_EQ(c.configuration(), given);
  EXPECT_EQ(c.makeID(), "ID-1");
  EXPECT_EQ(c.lookupDelays(), (std::vector<double>{1, 2}));
  EXPECT_EQ(c.reconnectDelays(), (std::vector<double>{3}));
  const NetworkConfiguration& own = c.ownConfiguration();
  EXPECT_FALSE(own.cookieStorage || own.sendCookies || own.acceptCookies || own.responseCache || own.useProxy);
  EXPECT_TRUE(own.ignoreCaches);
  EXPECT_EQ(own.requestTimeout, 30);
}

TEST(LoopbackHostClient, DefaultIdsAreFreshUpperCaseUUIDs) {
  base::FakeClock clock;
  loop::Loop loop(clock);
  auto made = LoopbackHostClient::Make(loop, 1, "s", NetworkConfiguration::makeEphemeral());
  LoopbackHostClient& c = *made;
  const std::string a = c.makeID(), b = c.makeID();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
  }
  EXPECT_EQ(c.lookupDelays(), (std::vector<double>{0.2, 0.5, 1, 2}));
  EXPECT_EQ(c.reconnectDelays(), (std::vector<double>{0.25, 0.5, 1, 2, 4}));
}

}  // namespace
}  // namespace fernwick::app::hostclient
