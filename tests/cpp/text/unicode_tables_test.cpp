// The generated Unicode property tables, checked against the UCD files and at known points.
#include "core/text/unicode_tables.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shared_data.hpp"
#include "support/ucd_file.hpp"

namespace morvex::unicode {
namespace {

using morvex::test_support::CodePointSet;
using morvex::test_support::kCodePointCount;
using morvex::test_support::read_ucd_property;

// One row per table property, naming the UCD file under the data directory and the property or
// category value whose code points form the expected set.
struct PropertySource {
  Property property;
  const char* file;
  const char* value;
};

// Row i is loaded into sets_[i], but set_of looks a set up by the property's enum value, so row i
// must carry the Property whose value is i.
constexpr PropertySource kSources[] = {
    {Property::kAlphabetic, "DerivedCoreProperties.txt", "Alphabetic"},
    {Property::kWhiteSpace, "PropList.txt", "White_Space"},
    {Property::kGraphemeExtend, "DerivedCoreProperties.txt", "Grapheme_Extend"},
    {Property::kNd, "extracted/DerivedGeneralCategory.txt", "Nd"},
    {Property::kNl, "extracted/DerivedGeneralCategory.txt", "Nl"},
    {Property::kNo, "extracted/DerivedGeneralCategory.txt", "No"},
    {Property::kCc, "extracted/DerivedGeneralCategory.txt", "Cc"},
    {Property::kCf, "extracted/DerivedGeneralCategory.txt", "Cf"},
    {Property::kCs, "extracted/DerivedGeneralCategory.txt", "Cs"},
    {Property::kCo, "extracted/DerivedGeneralCategory.txt", "Co"},
    {Property::kCn, "extracted/DerivedGeneralCategory.txt", "Cn"},
    {Property::kZl, "extracted/DerivedGeneralCategory.txt", "Zl"},
    {Property::kZp, "extracted/DerivedGeneralCategory.txt", "Zp"},
    {Property::kZs, "extracted/DerivedGeneralCategory.txt", "Zs"},
};
// Adding a property without a row here, or a row without a property, stops the build instead of
// leaving a slot of sets_ unread.
static_assert(std::size(kSources) == kPropertyCount);

// Loads the sets of every property once for all the tests below, or skips them.
class UcdTablesTest : public ::testing::Test {
 protected:
  // Reads each file once for the whole suite, before any SetUp runs, storing the set at the same
  // index as its row.
  static void SetUpTestSuite() {
    for (int i = 0; i < kPropertyCount; ++i) {
      sets_[i] = read_ucd_property(test_support::ucd_dir() / kSources[i].file, kSources[i].value);
    }
  }
  // Frees the sets after the suite's last test, so they do not outlive it.
  static void TearDownTestSuite() {
    for (auto& set : sets_) {
      set.reset();
    }
  }
  // Runs before every test body, so each test is checked against the presence of all the source
  // files, not only the ones it reads.
  void SetUp() override {
    for (const auto& source : kSources) {
      MORVEX_REQUIRE_SHARED_DATA(test_support::ucd_dir() / source.file);
    }
  }
  // Indexes by the enum value, which only matches the right row while kSources follows the enum's
  // order.
  static const CodePointSet& set_of(Property property) {
    return *sets_[static_cast<int>(property)];
  }

  // Shared by every test of the fixture, with one slot per property.
  static inline std::unique_ptr<CodePointSet> sets_[kPropertyCount];
};

// Reports at most a few code points where `actual` and `expected` disagree.
template <class Actual, class Expected>
void expect_same_everywhere(const std::string& what, Actual actual, Expected expected) {
  // Counts every disagreement but prints only the first five, because the post-increment compares
  // the old count: with eight disagreements, five messages appear and the final check sees 8.
  int reported = 0;
  // Every code point below kCodePointCount is compared, surrogates and unassigned points included.
  for (char32_t code_point = 0; code_point < kCodePointCount; ++code_point) {
    const bool want = expected(code_point);
    if (actual(code_point) != want && reported++ < 5) {
      ADD_FAILURE() << what << " at U+" << std::hex << std::uppercase
                    << static_cast<std::uint32_t>(code_point) << ": expected " << want;
    }
  }
  // Fails once more with the full total, even after the messages have stopped.
  EXPECT_EQ(reported, 0) << what << ": code points that disagree";
}

TEST_F(UcdTablesTest, EveryPropertyMatchesTheUcdAtEveryCodePoint) {
  for (const auto& source : kSources) {
    const CodePointSet& set = set_of(source.property);
    // An empty set is taken as a failed read of that file or value and ends the test before any
    // comparison.
    ASSERT_GT(set.count(), 0u) << source.value << " is empty in " << source.file;
    expect_same_everywhere(
        source.value, [&](char32_t c) { return has_property(source.property, c); },
        [&](char32_t c) { return set.test(c); });
  }
}

// is_word_character must be true exactly where a code point is Alphabetic or in Nd, Nl or No.
TEST_F(UcdTablesTest, WordCharacterIsAlphabeticOrNumberAtEveryCodePoint) {
  expect_same_everywhere("is_word_character", is_word_character, [](char32_t c) {
    return set_of(Property::kAlphabetic).test(c) || set_of(Property::kNd).test(c) ||
           set_of(Property::kNl).test(c) || set_of(Property::kNo).test(c);
  });
}

// is_shown_as_code_point must be true exactly where Grapheme_Extend or any of the listed C and Z
// categories holds.
TEST_F(UcdTablesTest, ShownAsCodePointIsExtendOrInvisibleAtEveryCodePoint) {
  expect_same_everywhere("is_shown_as_code_point", is_shown_as_code_point, [](char32_t c) {
    for (Property p : {Property::kGraphemeExtend, Property::kCc, Property::kCf, Property::kCs,
                       Property::kCo, Property::kCn, Property::kZl, Property::kZp, Property::kZs}) {
      if (set_of(p).test(c)) {
        return true;
      }
    }
    return false;
  });
}

// Known answers that hold without the UCD files, at the edges of the tables.
struct KnownAnswer {
  Property property;
  char32_t code_point;
  bool expected;
};

class KnownAnswerTest : public ::testing::TestWithParam<KnownAnswer> {};

// Needs no UCD file, so it runs even where the fixture's tests are skipped.
TEST_P(KnownAnswerTest, HasProperty) {
  const KnownAnswer& known = GetParam();
  EXPECT_EQ(has_property(known.property, known.code_point), known.expected);
}

// The rows cover both sides of table edges: U+0000 and U+10FFFF at the ends of the range, U+D800
// opening the surrogates, and U+200B, which is Cf but not White_Space.
INSTANTIATE_TEST_SUITE_P(
    TableEdges, KnownAnswerTest,
    ::testing::Values(
        KnownAnswer{Property::kAlphabetic, U'A', true},
        KnownAnswer{Property::kAlphabetic, U'@', false},
        KnownAnswer{Property::kAlphabetic, U'\u00E9', true},
        KnownAnswer{Property::kAlphabetic, U'\U0001D400', true},
        KnownAnswer{Property::kAlphabetic, U'\U0001F600', false},
        KnownAnswer{Property::kNd, U'0', true}, KnownAnswer{Property::kNo, U'\u00B2', true},
        KnownAnswer{Property::kNo, U'\u00BD', true}, KnownAnswer{Property::kNl, U'\u2160', true},
        KnownAnswer{Property::kWhiteSpace, U'\u3000', true},
        KnownAnswer{Property::kWhiteSpace, U'\u200B', false},
        KnownAnswer{Property::kCf, U'\u200B', true},
        KnownAnswer{Property::kGraphemeExtend, U'\u0301', true},
        KnownAnswer{Property::kCc, 0, true}, KnownAnswer{Property::kCs, 0xD800, true},
        KnownAnswer{Property::kCo, 0x10FFFD, true}, KnownAnswer{Property::kCn, 0x10FFFF, true},
        KnownAnswer{Property::kCn, U'a', false}, KnownAnswer{Property::kZs, U' ', true},
        KnownAnswer{Property::kZl, U'\u2028', true}, KnownAnswer{Property::kZp, U'\u2029', true}));

// U+00BD counts as a word character through No, while U+10FFFF is none of the word properties but
// is Cn, so it is shown as a code point; '~' is in none of the sets.
TEST(CombinedPredicates, KnownAnswers) {
  EXPECT_TRUE(is_word_character(U'\u00BD'));
  EXPECT_TRUE(is_word_character(U'9'));
  EXPECT_FALSE(is_word_character(U'\u00AB'));
  EXPECT_FALSE(is_word_character(0x10FFFF));
  EXPECT_TRUE(is_shown_as_code_point(U' '));
  EXPECT_TRUE(is_shown_as_code_point(U'\u0301'));
  EXPECT_FALSE(is_shown_as_code_point(U'~'));
  EXPECT_TRUE(is_shown_as_code_point(0x10FFFF));
}

}  // namespace
}  // namespace morvex::unicode
