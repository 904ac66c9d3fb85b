/*
 * Tests the error type and the time helpers. An error chain renders the outermost message first,
 * then "Caused by:" with each cause indented, and the causes are numbered only when there are
 * several. A foreign error is a link whose description is rendered as text. The try macros return
 * a failure early, optionally wrapping it in a context message. The time tests round-trip civil
 * dates across year zero, check RFC 3339 fraction digits, and check that instant arithmetic
 * normalises nanoseconds and refuses overflow.
 */
#include <gtest/gtest.h>

#include "support/error.h"
#include "support/time.h"

namespace vorelm {
namespace {

TEST(Error, FullTextRendersCauses) {
  EXPECT_EQ(Error("plain").full_text(), "plain");
  EXPECT_EQ(Error("inner").context("outer").full_text(), "outer\n\nCaused by:\n    inner");
  EXPECT_EQ(Error("line one\nline two").context("outer").full_text(),
            "outer\n\nCaused by:\n    line one\n    line two");
  // A cause that ends in a line feed (a validation report) leaves no trailing indent.
  EXPECT_EQ(Error("report\n").context("outer").full_text(), "outer\n\nCaused by:\n    report\n");
  // With two causes, each is numbered from 0. Continuation lines align under the text after the
  // number: four spaces plus three for "1: ", seven in all.
  EXPECT_EQ(Error("c\nd").context("b").context("a").full_text(),
            "a\n\nCaused by:\n    0: b\n    1: c\n       d");
}

class Boom : public ForeignError {
 public:
  std::string describe() const override { return "vorelm.EmptyTimeseriesError: empty"; }
};

TEST(Error, ForeignLinkRendersItsDescription) {
  // An error built from a foreign link has no causes and exposes the link. After context() the
  // link becomes a cause, so the wrapper's foreign() is null.
  Error e(std::make_shared<Boom>());
  EXPECT_FALSE(e.has_causes());
  EXPECT_NE(e.foreign(), nullptr);
  Error wrapped = e.context("while decoding");
  EXPECT_TRUE(wrapped.has_causes());
  EXPECT_EQ(wrapped.foreign(), nullptr);
  EXPECT_EQ(wrapped.full_text(), "while decoding\n\nCaused by:\n    vorelm.EmptyTimeseriesError: empty");
}

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("not positive");
  return v;
}

Result<int> doubled(int v) {
  // For -1 the first check fails, so the function returns at once with "while doubling" as its
  // message and "not positive" as its only cause. The second check never runs.
  int x = VORELM_TRY_CONTEXT(parse_positive(v), "while doubling");
  return 2 * VORELM_TRY(parse_positive(x));
}

TEST(Error, TryPropagatesAndWraps) {
  EXPECT_EQ(doubled(3).value(), 6);
  auto r = doubled(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"not positive"});
  EXPECT_EQ(r.error().message(), "while doubling");
}

TEST(Time, CivilRoundTripAcrossEras) {
  struct Case {
    CivilDateTime civil;
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0, 0}, 0, "1970-01-01T00:00:00Z"},
      {{2024, 2, 29, 12, 30, 45, 0}, 1709209845, "2024-02-29T12:30:45Z"},
      {{1969, 12, 31, 23, 59, 59, 0}, -1, "1969-12-31T23:59:59Z"},
      {{0, 1, 1, 0, 0, 0, 0}, -62167219200, "0000-01-01T00:00:00Z"},
      {{-1, 12, 31, 23, 59, 59, 0}, -62167219201, "-0001-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto t = from_civil(c.civil);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->seconds, c.seconds) << c.text;
    EXPECT_EQ(format_rfc3339(*t, 0), c.text);
    EXPECT_EQ(to_civil(*t), c.civil) << c.text;
  }
  // Impossible civil dates are rejected: 29 February in a common year, 31 April, and hour 24.
  EXPECT_FALSE(from_civil({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(from_civil({2023, 4, 31, 0, 0, 0, 0}));
  EXPECT_FALSE(from_civil({2023, 1, 1, 24, 0, 0, 0}));
}

TEST(Time, FractionDigits) {
  UtcInstant t{0, 123'450'000};
  EXPECT_EQ(format_rfc3339(t, 9), "1970-01-01T00:00:00.123450000Z");
  // In these cases the shortest form keeps whole groups of three digits: .123450 rather than
  // .12345, then .005, and all nine digits for one nanosecond.
  EXPECT_EQ(format_rfc3339_shortest(t), "1970-01-01T00:00:00.123450Z");
  EXPECT_EQ(format_rfc3339_shortest(UtcInstant{0, 0}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339_shortest(UtcInstant{0, 5'000'000}), "1970-01-01T00:00:00.005Z");
  EXPECT_EQ(format_rfc3339_shortest(UtcInstant{0, 1}), "1970-01-01T00:00:00.000000001Z");
}

TEST(Time, CheckedArithmeticNormalisesAndRefusesOverflow) {
  auto d = checked_difference(UtcInstant{0, 0}, UtcInstant{1, 500});
  ASSERT_TRUE(d);
  // Both parts of the difference are negative. Adding it to 0 borrows a second so the instant's
  // nanos stay non-negative: -1 s - 500 ns = -2 s + 999999500 ns.
  EXPECT_EQ(*d, (SignedDuration{-1, -500}));
  EXPECT_EQ(checked_add(UtcInstant{0, 0}, *d), (UtcInstant{-2, 999'999'500}));
  EXPECT_FALSE(checked_add(UtcInstant{INT64_MAX, 0}, SignedDuration{1, 0}));
  EXPECT_FALSE(checked_sub(UtcInstant{INT64_MIN, 0}, SignedDuration{0, 1}));
}

}  // namespace
}  // namespace vorelm
