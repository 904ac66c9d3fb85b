/*
 * Checks Whitelist, which gives each token symbol the position at which it was first added and
 * drops repeats. Positions already handed out stay put as the list grows, and copies and moves
 * keep working after their source is destroyed. extend checks every text before adding any.
 * index_of and pair_of explain why a lookup failed, and symbol_at throws InternalFailure outside
 * the list. The last test fixes the JSON forms of indexes, pairs and lists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fields/whitelist.h"
#include "testing_writers.h"

namespace vorelm {
namespace {

const std::string kSymbolReport = "[0]: does not match pattern /^[^/]+$/\n";

// Only for texts known to be valid symbols.
types::TokenSymbol symbol(const std::string& text) { return types::TokenSymbol::create(text).value(); }

// Builds a list through extend; a rejected text marks the test failed without stopping it.
Whitelist listing(std::vector<std::string> texts) {
  Whitelist list;
  EXPECT_TRUE(list.extend(texts).has_value());
  return list;
}

std::vector<std::string> texts_of(const Whitelist& list) {
  std::vector<std::string> out;
  for (const auto& s : list.symbols()) out.emplace_back(s.text());
  return out;
}

TEST(WhitelistTest, KeepsFirstOccurrencesInInsertionOrder) {
  const std::vector<types::TokenSymbol> symbols = {symbol("ETH"), symbol("USDC"), symbol("ETH")};
  // from_symbols keeps the first ETH and drops the second.
  Whitelist list = Whitelist::from_symbols(symbols);
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"ETH", "USDC"}));

  const Whitelist before = list;
  ASSERT_TRUE(list.extend(std::vector<std::string>{"USDC", "WBTC", "WBTC"}).has_value());
  EXPECT_EQ(texts_of(list), (std::vector<std::string>{"ETH", "USDC", "WBTC"}));
  // WBTC appears twice in the batch but takes only position 2, the next free one after ETH at 0
  // and USDC at 1.
  EXPECT_EQ(list.index_of("WBTC").value(), WhitelistIndex{2});
  // Growing never moves a position handed out before.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(list.symbol_at(WhitelistIndex{i}), before.symbol_at(WhitelistIndex{i}));
  }
}

TEST(WhitelistTest, CopiesAndMovesFindEverySymbolAfterTheSourceIsGone) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("T" + std::to_string(i));
  // Held by a unique_ptr so that the source can be destroyed before the copy and the moved-to list
  // are queried.
  auto source = std::make_unique<Whitelist>(listing(texts));
  const Whitelist copy = *source;
  Whitelist moved = std::move(*source);
  source.reset();
  // insert returns false for a symbol already present and true for a new one, which takes the next
  // position, 300, in the moved-to list only.
  EXPECT_FALSE(moved.insert(symbol("T7")));
  EXPECT_TRUE(moved.insert(symbol("extra")));
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(copy.index_of(texts[i]).value(), WhitelistIndex{static_cast<std::size_t>(i)});
    EXPECT_EQ(moved.index_of(texts[i]).value(), WhitelistIndex{static_cast<std::size_t>(i)});
  }
  EXPECT_EQ(moved.index_of("extra").value(), WhitelistIndex{300});
  EXPECT_FALSE(copy.index_of("extra").has_value());
}

TEST(WhitelistTest, ExtendChecksEveryTextBeforeAddingAny) {
  Whitelist list = listing({"USDC"});
  // Each batch puts a valid text before a bad one ("" or "A/B"), yet the list still holds only
  // USDC afterwards, so nothing from a failing batch is added.
  for (const auto& texts : std::vector<std::vector<std::string>>{{"ETH", ""}, {"ETH", "A/B", "WBTC"}}) {
    auto result = list.extend(texts);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), kSymbolReport);
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"USDC"}));
  }
}

struct LookupCase {
  std::vector<std::string> listed;
  std::string text;
  long expected_position;  // -1 when the lookup fails
  std::string error_text;
};

TEST(WhitelistTest, IndexOfMatchesExactTextOrExplains) {
  // Lookup is by exact text, so "eth" and " ETH" miss ETH. A text that is not a valid symbol gets
  // the symbol report instead of the not-allowed message.
  const std::vector<LookupCase> cases = {
      {{"ETH", "USDC"}, "USDC", 1, ""},
      {{"ETH"}, "eth", -1, "Symbol eth is not allowed here"},
      {{}, "ETH", -1, "Symbol ETH is not allowed here"},
      {{"ETH"}, " ETH", -1, "Symbol  ETH is not allowed here"},
      {{"ETH"}, "", -1, kSymbolReport},
      {{"ETH"}, "ETH/USDC", -1, kSymbolReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto index = listing(c.listed).index_of(c.text);
    if (c.expected_position >= 0) {
      ASSERT_TRUE(index.has_value());
      EXPECT_EQ(index->position, static_cast<std::size_t>(c.expected_position));
    } else {
      ASSERT_FALSE(index.has_value());
      EXPECT_EQ(index.error().text(), c.error_text);
    }
  }
}

struct PairCase {
  std::vector<std::string> listed;
  std::string text;
  // Base and quote positions; {{1}, {0}} means base at position 1 and quote at position 0.
  TokenIdPair expected;
  std::string error_text;  // empty when the lookup succeeds
};

TEST(WhitelistTest, PairOfParsesThenLooksUpBaseThenQuote) {
  // Pair parse errors come first; then the base is looked up before the quote, so when both are
  // missing (DAI/WBTC) the report names the base.
  const std::vector<PairCase> cases = {
      {{"ETH", "USDC"}, "USDC/ETH", {{1}, {0}}, ""},
      {{"USDC"}, "WBTC/USDC", {}, "Symbol WBTC is not allowed here"},
      {{"ETH"}, "ETH/WBTC", {}, "Symbol WBTC is not allowed here"},
      {{}, "DAI/WBTC", {}, "Symbol DAI is not allowed here"},
      {{}, "ETH/ETH", {}, "Tokens in token pair ETH/ETH cannot be the same"},
      {{"ETH"}, "ETH", {}, "ETH is not a valid token pair"},
      {{"A", "B"}, "A/B/C", {}, kSymbolReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto pair = listing(c.listed).pair_of(c.text);
    if (c.error_text.empty()) {
      ASSERT_TRUE(pair.has_value());
      EXPECT_EQ(*pair, c.expected);
    } else {
      ASSERT_FALSE(pair.has_value());
      EXPECT_EQ(pair.error().text(), c.error_text);
      EXPECT_EQ(pair.error().to_error().message(), c.error_text);
    }
  }
}

TEST(WhitelistTest, SymbolAtOutsideTheListIsAnInternalFailure) {
  Whitelist list = listing({"ETH"});
  EXPECT_EQ(list.symbol_at(WhitelistIndex{0}).text(), "ETH");
  // Index 1 in a one-symbol list and index 0 in an empty list both throw rather than return a
  // symbol.
  EXPECT_THROW(list.symbol_at(WhitelistIndex{1}), InternalFailure);
  EXPECT_THROW(Whitelist().symbol_at(WhitelistIndex{0}), InternalFailure);
}

TEST(WhitelistTest, StoredForms) {
  auto json = [](const auto& value) {
    testing::JsonTextWriter writer;
    value.serialise(writer);
    return writer.text();
  };
  // An index is written as a two-element array, its position then null. A list is written as an
  // array of its symbol texts in position order, and an empty list as [].
  EXPECT_EQ(json(WhitelistIndex{3}), "[3,null]");
  EXPECT_EQ(json(TokenIdPair{{0}, {1}}), R"({"base":[0,null],"quote":[1,null]})");
  EXPECT_EQ(json(listing({"ETH", "US DC"})), R"(["ETH","US DC"])");
  EXPECT_EQ(json(Whitelist()), "[]");
}

}  // namespace
}  // namespace vorelm
