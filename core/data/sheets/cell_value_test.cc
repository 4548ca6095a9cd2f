#include "core/data/sheets/cell_value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace fernwick::gridcodec {
namespace {

TEST(Typed, ReadsTextsAsNothingBooleansNumbersOrText) {
  const std::string zeros400(400, '0');
  const struct {
    std::string text;
    bool flag;
    TypedValue want;
  } cases[] = {
      {"", false, std::monostate{}},
      {"", true, std::monostate{}},
      {"12", true, std::string("12")},
      {"TRUE", false, true},
      {"FALSE", false, false},
      {"true", false, std::string("true")},
      {"0.50", false, 0.5},
      {"-2.5", false, -2.5},
      {"-0", false, 0.0},
      {"-0.0", false, 0.0},
      {"007", false, std::string("007")},
      {"1.", false, std::string("1.")},
      {".5", false, std::string(".5")},
      {"+1", false, std::string("+1")},
      {"1e3", false, std::string("1e3")},
      {" 1", false, std::string(" 1")},
      {"1,000", false, std::string("1,000")},
      {"123456789012345", false, 123456789012345.0},
      {"1234567890123456", false, std::string("1234567890123456")},
      {"0.1234567890123456", false, std::string("0.1234567890123456")},
      {"1234567890123450000", false, 1234567890123450000.0},
      {"1" + zeros400, false, std::string("1" + zeros400)},
      {"0." + zeros400 + "1", false, std::string("0." + zeros400 + "1")},
  };
  for (const auto& c : cases) {
    TypedValue got = Typed(c.text, c.flag);
    EXPECT_EQ(got, c.want) << "text " << c.text;
    if (const double* d = std::get_if<double>(&got); d && *d == 0) {
      EXPECT_FALSE(std::signbit(*d)) << c.text;
    }
  }
}

TEST(CellValue, ReadsValueBeforeTextAndNothingForHiddenCells) {
  EXPECT_EQ(CellValue(nullptr), TypedValue{});
  Cell hidden;
  hidden.Hidden = true;
  hidden.V = "3";
  EXPECT_EQ(CellValue(&hidden), TypedValue{});
  Cell with_v;
  with_v.Text = "3.00 kg";
  with_v.V = "3";
  EXPECT_EQ(CellValue(&with_v), TypedValue{3.0});
  Cell text_flag;
  text_flag.Text = "123";
  text_flag.T = true;
  text_flag.N = true;
  EXPECT_EQ(CellValue(&text_flag), TypedValue{std::string("123")});
}

TEST(Shown, WritesNumbersInPlainDecimalToFifteenDigitsHalfUp) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const struct {
    double d;
    std::string want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {100, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1e21, "1000000000000000000000"},
      {5e-7, "0.0000005"},
      {1e-7, "0.0000001"},
      {123456789012345678.0, "123456789012346000"},
      {999999999999999.9, "1000000000000000"},
      {-999999999999999.9, "-1000000000000000"},
      {0.125, "0.125"},
      {0.15, "0.15"},
      {2.675, "2.675"},
      {1e-300, "0." + std::string(299, '0') + "1"},
      {123456.7890123456, "123456.789012346"},
      {1.0000000000000051, "1.00000000000001"},
      {tiny, "0." + std::string(323, '0') + "494065645841247"},
  };
  for (const auto& c : cases) {
    auto got = Shown(TypedValue{c.d});
    ASSERT_TRUE(got.has_value()) << c.want;
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_EQ(*Shown(TypedValue{}), "");
  EXPECT_EQ(*Shown(TypedValue{true}), "TRUE");
  EXPECT_EQ(*Shown(TypedValue{false}), "FALSE");
  EXPECT_EQ(*Shown(TypedValue{std::string(" 1e3 ")}), " 1e3 ");
}

TEST(Shown, RefusesWhatACellCannotShow) {
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value(std::nan("")), "NaN"},
      {json::Value(std::numeric_limits<double>::infinity()), "+Inf"},
      {json::Value(-std::numeric_limits<double>::infinity()), "-Inf"},
  };
  for (const auto& [v, plain] : cases) {
    auto got = Shown(v);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "grid codec: " + plain + " is not a finite number, a boolean or text");
  }
  EXPECT_FALSE(Shown(json::Value::MakeArray()).has_value());
  EXPECT_FALSE(Shown(json::Value::MakeObject()).has_value());
  EXPECT_EQ(*Shown(json::Value(2.5)), "2.5");
}

TEST(SignificantDigits, CountsBetweenFirstAndLastNonzeroDigit) {
  EXPECT_EQ(SignificantDigits("0.00120"), 2u);
  EXPECT_EQ(SignificantDigits("1200"), 2u);
  EXPECT_EQ(SignificantDigits("-0.0"), 0u);
  EXPECT_EQ(SignificantDigits("-10.01"), 4u);
}

}  // namespace
}  // namespace fernwick::gridcodec
