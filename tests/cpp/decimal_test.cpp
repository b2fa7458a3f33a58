// Tests of the in-place decimal writer: every digit count and the room it may use.
#include "core/decimal.hpp"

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
  char buffer[kDecimalRoom + 8];
  std::fill(std::begin(buffer), std::end(buffer), kUntouched);
  char* end = write_decimal(buffer, GetParam());
  EXPECT_EQ(std::string(buffer, end), std::to_string(GetParam()));
  for (std::size_t k = kDecimalRoom; k < sizeof buffer; ++k) {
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

// Stepping by one keeps the digits right, and declines exactly where a
// carry or a borrow would change more than the last digit.
class ShortDecimalStepTest : public ::testing::TestWithParam<std::uint64_t> {};

std::string digits_of(const ShortDecimal& decimal) {
  char buffer[8];
  return std::string(buffer, decimal.store(buffer));
}

TEST_P(ShortDecimalStepTest, StepsUpAndDownWithoutCarry) {
  const std::uint64_t value = GetParam();
  ShortDecimal up(value);
  ASSERT_EQ(digits_of(up), std::to_string(value));
  const bool stepped_up = up.step_up();
  EXPECT_EQ(stepped_up, value % 10 != 9);
  EXPECT_EQ(digits_of(up), std::to_string(stepped_up ? value + 1 : value));
  ShortDecimal down(value);
  const bool stepped_down = down.step_down();
  EXPECT_EQ(stepped_down, value % 10 != 0);
  EXPECT_EQ(digits_of(down), std::to_string(stepped_down ? value - 1 : value));
}

INSTANTIATE_TEST_SUITE_P(Values, ShortDecimalStepTest,
                         ::testing::Values(0, 1, 8, 9, 10, 11, 19, 99, 100, 101, 12345, 99999998,
                                           99999999));

}  // namespace
}  // namespace morvex
