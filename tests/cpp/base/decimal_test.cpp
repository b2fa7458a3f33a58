// Tests of the in-place decimal writer: every digit count and the room it may use.
#include "core/base/decimal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
namespace {

class DecimalTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(DecimalTest, WritesPlainDigitsWithinItsRoom) {
  constexpr char kUntouched = '#';
  char buffer[kMaxDecimalDigits + 8];
  std::fill(std::begin(buffer), std::end(buffer), kUntouched);
  char* end = write_decimal(buffer, GetParam());
  EXPECT_EQ(std::string(buffer, end), std::to_string(GetParam()));
  for (std::size_t k = kMaxDecimalDigits; k < sizeof buffer; ++k) {
    EXPECT_EQ(buffer[k], kUntouched) << k;
  }
}

// Each power of ten and its predecessor, so every digit count from 1 to 20 is
// met at both ends; digits with zeros inside; the largest value.
std::vector<std::uint64_t> decimal_cases() {
  std::vector<std::uint64_t> cases = {0, 10203040, 90000009, 12345678901ULL, UINT64_MAX};
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    cases.push_back(power);
    cases.push_back(power * 10 - 1);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Values, DecimalTest, ::testing::ValuesIn(decimal_cases()));

// Stepping keeps the digits right, and declines exactly where a carry or a
// borrow would change more than the last digit.
struct StepCase {
  std::uint64_t value;
  int delta;
};

class ShortDecimalStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(ShortDecimalStepTest, StepsWithinTheLastDigit) {
  const auto [value, delta] = GetParam();
  ShortDecimal decimal(value);
  char buffer[8];
  ASSERT_EQ(std::string(buffer, decimal.store(buffer)), std::to_string(value));
  const auto last = static_cast<int>(value % 10);
  const bool expected = last + delta >= 0 && last + delta <= 9;
  EXPECT_EQ(decimal.step(delta), expected);
  const std::uint64_t now = expected ? value + static_cast<std::uint64_t>(delta) : value;
  EXPECT_EQ(std::string(buffer, decimal.store(buffer)), std::to_string(now));
}

std::vector<StepCase> step_cases() {
  std::vector<StepCase> cases;
  for (const std::uint64_t value : {0, 1, 5, 9, 10, 19, 99, 100, 12345, 99999990, 99999999}) {
    for (const int delta : {-9, -5, -1, 0, 1, 3, 9}) {
      cases.push_back(StepCase{value, delta});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Values, ShortDecimalStepTest, ::testing::ValuesIn(step_cases()));

// A series of numbers written through one stepped writer reads as each
// number converted on its own: repeats, steps up and down within and across
// the last digit, jumps, and numbers past the short form and back.
TEST(SteppedDecimalTest, WritesEachNumberOfASeries) {
  std::vector<std::uint64_t> series = {0, 0, 1, 9, 10, 11, 19, 20, 15, 6, 5, 0, 99999999};
  for (std::uint64_t value = 99999990; value <= 100000010; ++value) {
    series.push_back(value);
  }
  series.insert(series.end(), {12345678901ULL, 7, UINT64_MAX, 8, 999, 1000, 991, 1008});
  SteppedDecimal stepped;
  for (const std::uint64_t value : series) {
    char buffer[kMaxDecimalDigits];
    EXPECT_EQ(std::string(buffer, stepped.write(buffer, value)), std::to_string(value));
  }
}

}  // namespace
}  // namespace morvex
