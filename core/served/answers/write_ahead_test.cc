#include "core/served/answers/write_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/base/beside.h"
#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

size_t Entries(const std::string& dir) {
  auto listed = base::ListDir(dir);
  return listed ? listed->size() : 0;
}

// What is prepared is there when asked for: the buffer with room for the
// page, the temporary holding the page as read at least up to where it
// changes (and as far past it as it came meanwhile); a temporary nobody
// took goes with its preparation.
TEST(WriteAhead, PreparesTheBufferAndATemporaryHoldingThePage) {
  base::ScopedTempDir tmp;
  const std::string target = tmp.Sub("a.html");
  const auto page = std::make_shared<const std::string>(std::string(3 << 20, 'p') + "end");
  ASSERT_TRUE(base::WriteFile(target, *page));
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken);
    {
      WriteAhead ahead(target, page, /*make_buffer=*/true);
      const std::string buffer = ahead.TakeBuffer();
      EXPECT_TRUE(buffer.empty());
      EXPECT_GE(buffer.capacity(), page->size());
      ahead.Unchanged(1 << 20);
      ahead.Unchanged(4096);  // (what was told stays told)
      if (taken) {
        served::AtomicTemp* temp = ahead.Temp(2 << 20);
        ASSERT_NE(temp, nullptr);
        ASSERT_TRUE(temp->For(target));
        EXPECT_GE(temp->filled(), size_t{2} << 20);
        EXPECT_TRUE(base::ReadFile(temp->path()).value() == page->substr(0, temp->filled()));
        EXPECT_EQ(temp->held(), *page);
        EXPECT_EQ(Entries(tmp.path()), 2u);  // the page and the temporary
      }
    }
    EXPECT_EQ(Entries(tmp.path()), 1u);
    EXPECT_EQ(base::ReadFile(target).value(), *page);
  }
  // Without the buffer; a page whose folder is gone gets no temporary.
  WriteAhead ahead(tmp.Sub("gone/b.html"), page, /*make_buffer=*/false);
  EXPECT_EQ(ahead.TakeBuffer().capacity() >= page->size(), false);
  EXPECT_EQ(ahead.Temp(0), nullptr);
}

// Run on the write's own thread (no thread could be started), it makes the
// buffer and leaves the temporary to the write: it cannot follow a parse
// that runs only once it returns.
TEST(WriteAhead, OnTheWritesOwnThreadItMakesTheBufferOnly) {
  base::ScopedTempDir tmp;
  const std::string target = tmp.Sub("a.html");
  const auto page = std::make_shared<const std::string>(std::string(1 << 20, 'p'));
  ASSERT_TRUE(base::WriteFile(target, *page));
  base::RunBesideOnCallerForTest(true);
  {
    WriteAhead ahead(target, page, /*make_buffer=*/true);
    base::RunBesideOnCallerForTest(false);
    EXPECT_GE(ahead.TakeBuffer().capacity(), page->size());
    ahead.Unchanged(4096);
    EXPECT_EQ(ahead.Temp(4096), nullptr);
  }
  EXPECT_EQ(Entries(tmp.path()), 1u);
}

}  // namespace
}  // namespace fernwick::servedfront
