// The hold flag of the Python layer has no Python dependency, so it is tested here.
#include "../../src/python/borrow.h"
#include "case_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorelm {
namespace {

struct FakeObject {
  struct Body {
    BorrowFlag borrow;
  } body;
};

// Each step takes a hold ('s' shared, 'x' exclusive) or releases the latest one ('-');
// the expected text is the failure of that step, empty when it succeeds.
struct HoldCase {
  std::string steps;
  std::vector<std::string> expected;
};

class HoldSequence : public testing::TestWithParam<HoldCase> {};

TEST_P(HoldSequence, ConflictsAreReported) {
  FakeObject object;
  std::vector<std::optional<SharedHold<FakeObject>>> shared;
  std::vector<std::optional<ExclusiveHold<FakeObject>>> exclusive;
  std::vector<char> order;
  std::vector<std::string> outcomes;
  for (char step : GetParam().steps) {
    if (step == 's') {
      auto hold = hold_shared(&object);
      outcomes.push_back(hold ? "" : hold.error().full_text());
      if (hold) {
        shared.emplace_back(std::move(*hold));
        order.push_back('s');
      }
    } else if (step == 'x') {
      auto hold = hold_exclusive(&object);
      outcomes.push_back(hold ? "" : hold.error().full_text());
      if (hold) {
        exclusive.emplace_back(std::move(*hold));
        order.push_back('x');
      }
    } else {
      ASSERT_FALSE(order.empty());
      if (order.back() == 's') {
        shared.pop_back();
      } else {
        exclusive.pop_back();
      }
      order.pop_back();
    }
  }
  EXPECT_EQ(outcomes, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldSequence,
    testing::Values(HoldCase{"sss", {"", "", ""}},
                    HoldCase{"xx", {"", "Already borrowed"}},
                    HoldCase{"xs", {"", "Already mutably borrowed"}},
                    HoldCase{"sx", {"", "Already borrowed"}},
                    HoldCase{"ss-x-x", {"", "", "Already borrowed", ""}},
                    HoldCase{"x-sx-s", {"", "", "Already borrowed", ""}}), ReadableCaseName());

TEST(Hold, MovedHoldReleasesOnce) {
  FakeObject object;
  {
    auto first = hold_exclusive(&object);
    ASSERT_TRUE(first);
    ExclusiveHold<FakeObject> moved = std::move(*first);
    EXPECT_FALSE(hold_shared(&object));
  }
  EXPECT_TRUE(hold_exclusive(&object));
}

}  // namespace
}  // namespace vorelm
