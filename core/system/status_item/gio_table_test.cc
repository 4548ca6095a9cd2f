#include "core/system/status_item/gio_table.h"

#include <gtest/gtest.h>

#include "core/system/status_item/status_item.h"

namespace fernwick::statusitem {
namespace {

TEST(GioTable, ResolvesEveryFunctionOnceAndNamesAMissingLibrary) {
  auto gio = Gio();
  ASSERT_TRUE(gio) << gio.error().message();
#define FW_GIO_CHECK(name) EXPECT_NE((*gio)->name, nullptr) << "g_" #name;
  FW_GIO_FUNCTIONS(FW_GIO_CHECK)
#undef FW_GIO_CHECK
  EXPECT_EQ(*Gio(), *gio);  // resolved once
  // A call through the table works as a linked call would.
  GVariant* v = (*gio)->variant_ref_sink((*gio)->variant_new("(si)", "fernwick", 7));
  const gchar* s = nullptr;
  gint32 n = 0;
  (*gio)->variant_get(v, "(&si)", &s, &n);
  EXPECT_STREQ(s, "fernwick");
  EXPECT_EQ(n, 7);
  (*gio)->variant_unref(v);

  auto missing = LoadGioTable("libfernwick-missing-gio.so.0");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("statusitem: cannot load libfernwick-missing-gio.so.0: "))
      << missing.error().message();
  // A library without GIO's functions is named with the first ones it lacks.
  auto wrong = LoadGioTable("libc.so.6");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message().starts_with("statusitem: cannot load libc.so.6: it lacks g_dbus_connection_call_sync"))
      << wrong.error().message();
}

TEST(StatusItem, NoSessionBusIsAClearError) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-fernwick-runtime", 1);
  auto item = Connect();
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().message(), "statusitem: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
}

}  // namespace
}  // namespace fernwick::statusitem
