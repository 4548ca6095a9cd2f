#include <gtest/gtest.h>

#include "core/trust/tiers/store.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::tier {
namespace {

constexpr std::string_view kPage = "<html><head></head><body><p>hi</p><script>go()</script></body></html>";
constexpr std::string_view kOtherCode = "<html><head></head><body><p>hi</p><script>stop()</script></body></html>";

class VerdictTest : public ::testing::Test {
 protected:
  VerdictTest() {
    auto s = Store::Open(tmp_.Sub("trust"), clock_);
    EXPECT_TRUE(s);
    store_.emplace(std::move(*s));
    auto pair = base::Ed25519Generate();
    EXPECT_TRUE(pair);
    key_ = *pair;
    keys_.Signing["test.signer"] = key_.public_key;
  }
  const Store& store() const { return *store_; }
  std::string Doc(std::string_view name) const { return tmp_.Sub(name); }
  std::string Hash(std::string_view page) const { return BoundCode(*codeset::Of(page)); }
  Input In(std::string_view name, std::string_view page = kPage) const {
    return Input{.path = Doc(name), .data = page, .keys = &keys_};
  }
  // A page whose signature tag signs its own code with the test key (or a
  // wrong signature when broken).
  std::string Signed(bool broken) const {
    std::string body = "<body><script>go()</script></body>";
    std::string unsigned_page = "<head><meta name=wisp-signature content='x'></head>" + body;
    std::string msg = codeset::SignedStatement("test.signer", "notes", "1.0", *codeset::Of(unsigned_page));
    std::string sig = *base::Ed25519Sign(key_.private_key, broken ? msg + "x" : msg);
    return "<head><meta name=wisp-signature content='v1 key=test.signer app=notes version=1.0 sig=" +
           base::Base64RawURLEncode(sig) + "'></head>" + body;
  }

  base::ScopedTempDir tmp_;
  base::FakeClock clock_;
  std::optional<Store> store_;
  base::Ed25519KeyPair key_;
  codeset::Keys keys_;
};

TEST_F(VerdictTest, TheTenRows) {
  // 1: no code identity, even with an allow on record.
  ASSERT_TRUE(store().Allow(Doc("big.html"), Hash(kPage)));
  std::string big(kMaxCodeBytes + 1, ' ');
  Verdict v = store().Of(In("big.html", big));
  EXPECT_EQ(v.tier, Tier::kUnknown);
  EXPECT_EQ(v.reason, "unreadable");
  EXPECT_EQ(v.code, "");
  EXPECT_FALSE(v.allowed);

  // 2: trusted code wins over a denial, not over a download mark.
  ASSERT_TRUE(store().Deny(Doc("copy.html")));
  ASSERT_TRUE(store().TrustCode(Hash(kOtherCode), "command"));
  Input copy = In("copy.html", kOtherCode);
  v = store().Of(copy);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kMine, std::string("trusted-code")));
  EXPECT_FALSE(v.denied);
  Input downloaded_copy = In("downloaded-copy.html", kOtherCode);
  downloaded_copy.downloaded = true;
  v = store().Of(downloaded_copy);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kUnknown, std::string("downloaded")));

  // 3: a valid signature.
  std::string signed_page = Signed(false);
  v = store().Of(In("signed.html", signed_page));
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kEcosystem, std::string("signed")));
  EXPECT_EQ(v.signer.App, "notes");
  EXPECT_TRUE(v.Trusted());
  EXPECT_FALSE(v.Warn());

  // 4: a denial keeps the reason the document would have had.
  ASSERT_TRUE(store().Deny(Doc("team.html")));
  Input team = In("team.html");
  team.team = true;
  v = store().Of(team);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kUnknown, std::string("unrecorded")));
  EXPECT_TRUE(v.denied);
  std::string broken = Signed(true);
  ASSERT_TRUE(store().Deny(Doc("broken.html")));
  v = store().Of(In("broken.html", broken));
  EXPECT_EQ(v.reason, "broken-signature");
  EXPECT_TRUE(v.denied);

  // 5 and 7: a download mark outweighs an unmarked mine record, not a marked one.
  Input dl = In("dl.html");
  dl.downloaded = true;
  ASSERT_TRUE(store().TrustPath(dl.path, false, "command"));
  v = store().Of(dl);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kUnknown, std::string("downloaded")));
  ASSERT_TRUE(store().TrustPath(dl.path, true, "answer"));
  v = store().Of(dl);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kMine, std::string("trusted-path")));
  // The seen record's download flag counts as well.
  ASSERT_TRUE(store().NoteSeen(Doc("seen-dl.html"), true));
  EXPECT_EQ(store().Of(In("seen-dl.html")).reason, "downloaded");

  // 6: a team document allowed with its current code; then its code changes.
  Input t2 = In("t2.html");
  t2.team = true;
  ASSERT_TRUE(store().Allow(t2.path, Hash(kPage)));
  v = store().Of(t2);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kTeam, std::string("team")));
  EXPECT_TRUE(v.allowed);
  EXPECT_FALSE(v.Warn());
  t2.data = kOtherCode;
  t2.set = codeset::Of("<script>changed()</script>").value();
  v = store().Of(t2);
  EXPECT_FALSE(v.allowed);
  EXPECT_TRUE(v.Warn());

  // 8, 9, 10.
  Input dev = In("dev.html");
  dev.developer = true;
  EXPECT_EQ(store().Of(dev).reason, "developer");
  EXPECT_EQ(store().Of(dev).tier, Tier::kMine);
  EXPECT_EQ(store().Of(In("plain.html")).reason, "unrecorded");
  Input broken_dev = In("broken2.html", broken);
  broken_dev.developer = true;
  v = store().Of(broken_dev);
  EXPECT_EQ(std::pair(v.tier, v.reason), std::pair(Tier::kUnknown, std::string("broken-signature")));

  Input unreadable = In("gone.html");
  unreadable.unreadable = true;
  EXPECT_EQ(store().Of(unreadable).reason, "unreadable");
  EXPECT_EQ(String(Tier::kEcosystem), "ecosystem");
  EXPECT_EQ(String(static_cast<Tier>(9)), "unknown");
}

TEST_F(VerdictTest, CodeIsBoundInBothForms) {
  // An expression only the second form reads: the allow and the trusted
  // code no longer hold once it is rewritten.
  const std::string before = "<body><script>go()</script><div quarl><p text=\"name\"></p></div></body>";
  const std::string after = "<body><script>go()</script><div quarl><p text=\"steal()\"></p></div></body>";
  ASSERT_EQ(codeset::Of(before)->Hash, codeset::Of(after)->Hash);
  ASSERT_TRUE(store().Allow(Doc("a.html"), Hash(before)));
  EXPECT_TRUE(store().Of(In("a.html", before)).allowed);
  EXPECT_FALSE(store().Of(In("a.html", after)).allowed);
  ASSERT_TRUE(store().TrustCode(Hash(before), "command"));
  EXPECT_EQ(store().Of(In("b.html", before)).reason, "trusted-code");
  EXPECT_EQ(store().Of(In("b.html", after)).reason, "unrecorded");
  EXPECT_EQ(Hash(before).size(), 64u);
  EXPECT_TRUE(IsCodeHash(Hash(before)));
}

TEST_F(VerdictTest, CodeThatLoadsUnpinnedScriptsMatchesNoTrustedCode) {
  struct Case {
    std::string page;
    bool unpinned;
  } cases[] = {
      {"<body><script>go()</script></body>", false},
      {"<body><script src=\"app.js\"></script></body>", true},
      {"<body><script type=module>import x from 'https://evil.example/x.js'</script></body>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(ReachesUnpinned(*codeset::Of(c.page)), c.unpinned);
    ASSERT_TRUE(store().TrustCode(Hash(c.page), "command"));
    Verdict v = store().Of(In("lookalike.html", c.page));
    EXPECT_EQ(v.reason, c.unpinned ? "unrecorded" : "trusted-code");
  }
}

TEST_F(VerdictTest, NoteMakesAFirstSightThePersonsOwnOnce) {
  // Developer mode; a broken signature in developer mode is not made mine.
  ASSERT_TRUE(store().Note({.path = Doc("dev.html"), .developer = true}));
  EXPECT_EQ(store().PathTrust(Doc("dev.html")).first.how, "developer");
  EXPECT_EQ(store().Of(In("dev.html")).reason, "trusted-path");
  ASSERT_TRUE(store().Note({.path = Doc("broken.html"), .broken_signature = true, .developer = true}));
  EXPECT_FALSE(store().PathTrust(Doc("broken.html")).second);

  // A copy of trusted code.
  ASSERT_TRUE(store().TrustCode(Hash(kPage), "command"));
  ASSERT_TRUE(store().Note({.path = Doc("copy.html"), .code = Hash(kPage)}));
  EXPECT_EQ(store().PathTrust(Doc("copy.html")).first.how, "copy");

  // A download is recorded and made nobody's.
  ASSERT_TRUE(store().Note({.path = Doc("dl.html"), .code = Hash(kPage), .downloaded = true}));
  EXPECT_TRUE(store().Seen(Doc("dl.html")).first.downloaded);
  EXPECT_FALSE(store().PathTrust(Doc("dl.html")).second);

  // An already seen document: nothing.
  ASSERT_TRUE(store().NoteSeen(Doc("old.html"), false));
  ASSERT_TRUE(store().Note({.path = Doc("old.html"), .developer = true}));
  EXPECT_FALSE(store().PathTrust(Doc("old.html")).second);
}

TEST_F(VerdictTest, UpgradeCoversOnlyDocumentsWrittenBeforeIt) {
  ASSERT_TRUE(base::MkdirAll(Doc("site")));
  ASSERT_TRUE(store().MarkUpgrade({Doc("site")}));
  base::SysTime at = store().Upgrade().first.at;
  ASSERT_TRUE(store().Note({.path = Doc("site/old.html"), .changed = at - std::chrono::seconds(5)}));
  EXPECT_EQ(store().PathTrust(Doc("site/old.html")).first.how, "upgrade");
  ASSERT_TRUE(store().Note({.path = Doc("site/new.html"), .changed = at + std::chrono::seconds(5)}));
  EXPECT_FALSE(store().PathTrust(Doc("site/new.html")).second);
  ASSERT_TRUE(store().Note({.path = Doc("site/unknown.html")}));
  EXPECT_FALSE(store().PathTrust(Doc("site/unknown.html")).second);
  ASSERT_TRUE(store().Note({.path = Doc("elsewhere.html"), .changed = at - std::chrono::seconds(5)}));
  EXPECT_FALSE(store().PathTrust(Doc("elsewhere.html")).second);
}

}  // namespace
}  // namespace fernwick::tier
