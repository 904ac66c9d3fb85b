/*
 * Checks the value types that wrap validated text. Each factory (create or parse) returns either
 * the value or a report, and rejected input is checked against the report's exact text. Accepted
 * values keep their input text unchanged. Equality, hashing and the bytes fed to hash_into follow
 * each type's own rules, such as letter case being ignored for addresses. The last tests pass
 * values through the recording and JSON writers, then read the stored text back through the same
 * factory and expect an equal value.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <unordered_set>
#include <vector>

#include "testing_writers.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/identifier_or_addr.h"
#include "types/token_symbol.h"
#include "types/validation_report.h"

namespace vorelm::types {
namespace {

// Report for a rejected symbol: the path [0], then the pattern, then a line feed. The pair and
// whitelist tests reuse it when one side of a pair fails the symbol check.
const std::string kSymbolReport = "[0]: does not match pattern /^[^/]+$/\n";
const std::string kIdentifierReport = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n";
// Forty hex digits mixing lower- and upper-case letters, so that byte decoding and
// case-insensitive comparison are both exercised. substr(1) leaves 39 digits and substr(2) leaves
// 38.
const std::string kHex40 = "00112233445566778899aabbccddeeffAABBCCDD";

// One input text and whether its factory must accept it; a rejected text is also checked for its
// exact report.
struct PatternCase {
  std::string text;
  bool accepted;
};

TEST(TokenSymbolTest, AcceptsAnyNonEmptyTextWithoutSlashKeptAsWritten) {
  // Only an empty text or a slash rejects a symbol. Leading and trailing spaces, a line feed and a
  // two-byte UTF-8 letter all pass and come back unchanged from text().
  const std::vector<PatternCase> cases = {
      {"ETH", true},   {"wETH", true},      {"Wrapped ETH", true}, {"\xC3\xA9", true}, {" ETH ", true},
      {"a\nb", true},  {"", false},         {"ETH/USDC", false},   {"/", false},       {"ETH/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto symbol = TokenSymbol::create(c.text);
    ASSERT_EQ(symbol.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(symbol->text(), c.text);
    } else {
      EXPECT_EQ(symbol.error().text(), kSymbolReport);
      // to_error carries the same full report as its message, so a caller that only sees the error
      // loses nothing.
      EXPECT_EQ(symbol.error().to_error().message(), kSymbolReport);
    }
  }
}

TEST(TokenSymbolTest, ComparisonIsCaseSensitiveAndCopiesShareText) {
  auto lower = TokenSymbol::create("eth").value();
  auto upper = TokenSymbol::create("ETH").value();
  EXPECT_NE(lower, upper);
  EXPECT_EQ(upper, TokenSymbol::create("ETH").value());
  // Three inserts with one repeat leave two entries, so the hash agrees with equality and keeps
  // eth and ETH apart.
  EXPECT_EQ(std::unordered_set<TokenSymbol>({lower, upper, upper}).size(), 2u);

  TokenSymbol copy = upper;
  // A copy refers to the same stored text as its source, which shares_with confirms.
  EXPECT_TRUE(copy.shared_text().shares_with(upper.shared_text()));
}

TEST(IdentifierTest, MatchesTheWholeTextAgainstAsciiNamePattern) {
  // The pattern is anchored at both ends, so a trailing line feed fails. Its classes are ASCII
  // only, so a text made of accented letters fails too.
  const std::vector<PatternCase> cases = {
      {"_a1", true},  {"agent_7", true}, {"A", true},  {"_", true},      {"1a", false},         {"a-b", false},
      {"a.b", false}, {"", false},       {"a b", false}, {"abc\n", false}, {"\xC3\xA9t\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto identifier = Identifier::create(c.text);
    ASSERT_EQ(identifier.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(identifier->text(), c.text);
    } else {
      EXPECT_EQ(identifier.error().text(), kIdentifierReport);
    }
  }
}

TEST(ValidationReportTest, TextWritesPathsThenMessageEachFollowedByLineFeed) {
  using R = ValidationReport;
  // Each entry is a path of keys and indexes plus a message. Keys after the first are joined with
  // a dot and indexes are written in brackets, so {a, 0, b} gives "a[0].b: nested". An empty path
  // writes the message alone, and every entry ends with a line feed.
  const R report({
      R::Entry{{}, "bare"},
      R::Entry{{R::Key{"a"}, R::Index{0}, R::Key{"b"}}, "nested"},
      R::Entry{{R::Index{2}, R::Key{"c"}, R::Index{10}}, "indexed"},
  });
  EXPECT_EQ(report.text(), "bare\na[0].b: nested\n[2].c[10]: indexed\n");
  EXPECT_EQ(R().text(), "");
}

// error_index is the expected alternative of the pair error's variant: 0 for a text with no slash,
// 1 for the same symbol on both sides, 2 for a side that fails the symbol check.
struct PairCase {
  std::string text;
  int error_index;  // -1 when accepted
  std::string error_text;
};

TEST(TokenSymbolPairTest, ParsesAtTheFirstSlash) {
  // The split is at the first slash only, so "A/B/C" gets the quote "B/C", which fails the symbol
  // check. An empty side fails the same way. The sameness check is case-sensitive, so "eth/ETH" is
  // accepted.
  const std::vector<PairCase> cases = {
      {"ETH/USDC", -1, ""},
      {"eth/ETH", -1, ""},
      {"ETH", 0, "ETH is not a valid token pair"},
      {"", 0, " is not a valid token pair"},
      {"ETH/ETH", 1, "Tokens in token pair ETH/ETH cannot be the same"},
      {"A/B/C", 2, kSymbolReport},
      {"/B", 2, kSymbolReport},
      {"A/", 2, kSymbolReport},
      {"/", 2, kSymbolReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto pair = TokenSymbolPair::parse(c.text);
    if (c.error_index < 0) {
      ASSERT_TRUE(pair.has_value());
      EXPECT_EQ(pair->text(), c.text);
      // Base is the text before the first slash and quote the text after it; every accepted case
      // contains a slash, so find never returns npos here.
      EXPECT_EQ(pair->base().text(), c.text.substr(0, c.text.find('/')));
      EXPECT_EQ(pair->quote().text(), c.text.substr(c.text.find('/') + 1));
    } else {
      ASSERT_FALSE(pair.has_value());
      // error().value() is a variant, and index() tells which kind of failure was reported.
      EXPECT_EQ(static_cast<int>(pair.error().value().index()), c.error_index);
      EXPECT_EQ(pair.error().text(), c.error_text);
    }
  }
}

TEST(EthAddressTest, AcceptsOnlyLowerXAndFortyHexDigits) {
  // Only a lower-case 0x prefix is accepted, followed by exactly forty hex digits of either case.
  // Thirty-nine or forty-one digits, a non-hex letter, an upper-case X, a missing prefix or an
  // inner space all fail with the same message.
  const std::vector<PatternCase> cases = {
      {"0x" + kHex40, true},
      {"0x" + std::string(40, 'f'), true},
      {"0x" + std::string(40, 'F'), true},
      {"0X" + kHex40, false},
      {"0x" + kHex40.substr(1), false},
      {"0x" + kHex40 + "0", false},
      {"0x" + kHex40.substr(1) + "g", false},
      {"0x", false},
      {"0", false},
      {"", false},
      {"1x" + kHex40, false},
      {"0x" + kHex40.substr(2) + " 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = EthAddress::parse(c.text);
    ASSERT_EQ(address.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(address->text(), c.text);
    } else {
      EXPECT_EQ(address.error().text(),
                "The address " + c.text + " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
    }
  }
}

TEST(EthAddressTest, DecodesBytesAndComparesThemIgnoringLetterCase) {
  // Each pair of hex digits becomes one byte with the first digit as the high half, so "aa" and
  // "AA" both give 0xaa.
  auto mixed = EthAddress::parse("0x" + kHex40).value();
  const EthAddress::Bytes expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                      0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0xaa, 0xbb, 0xcc, 0xdd};
  EXPECT_EQ(mixed.bytes(), expected);

  std::string lower_text = "0x" + kHex40;
  // Lower-cases every character; the prefix x is already lower case, so the result still parses.
  for (char& c : lower_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto lower = EthAddress::parse(lower_text).value();
  // Addresses that differ only in letter case compare equal and hash alike, yet text() keeps the
  // spelling each was parsed from.
  EXPECT_EQ(lower, mixed);
  EXPECT_EQ(std::hash<EthAddress>()(lower), std::hash<EthAddress>()(mixed));
  EXPECT_EQ(lower.text(), lower_text);
  EXPECT_EQ(mixed.text(), "0x" + kHex40);
  EXPECT_NE(mixed, EthAddress::parse("0x" + std::string(40, '0')).value());
}

struct KeyCase {
  std::string text;
  int alternative;  // 0 address, 1 identifier
  bool accepted;
  std::string error_text;
};

TEST(IdentifierOrAddrTest, JudgesTextsStartingWith0xAsAddressesOnly) {
  const std::string bad_address = "The address %s should be a valid crypto address (^0x[0-9a-fA-F]{40}$)";
  // Fills the %s slot with the text to build the expected address message.
  auto address_error = [&](const std::string& text) {
    std::string out = bad_address;
    return out.replace(out.find("%s"), 2, text);
  };
  // A failing text that starts with 0x gets the address message and is_invalid_address. Every
  // other failing text gets the identifier report. A lone "0" or "x" does not count as the prefix.
  const std::vector<KeyCase> cases = {
      {"uniswap_pool", 1, true, ""},
      {"0x" + kHex40, 0, true, ""},
      {"0xabc", 0, false, address_error("0xabc")},
      {"0x", 0, false, address_error("0x")},
      {"0xAbC", 0, false, address_error("0xAbC")},
      {"0x_pool", 0, false, address_error("0x_pool")},
      {"1pool", 1, false, kIdentifierReport},
      {"0", 1, false, kIdentifierReport},
      {"x", 1, true, ""},
      {"", 1, false, kIdentifierReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto key = IdentifierOrAddr::parse(c.text);
    ASSERT_EQ(key.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(static_cast<int>(key->value().index()), c.alternative);
      EXPECT_EQ(key->text(), c.text);
    } else {
      EXPECT_EQ(key.error().is_invalid_address(), c.alternative == 0);
      EXPECT_EQ(key.error().text(), c.error_text);
    }
  }
}

TEST(IdentifierOrAddrTest, EqualityAndHashFollowAlternativeThenPayload) {
  auto upper = IdentifierOrAddr::parse("0x" + std::string(40, 'A')).value();
  auto lower = IdentifierOrAddr::parse("0x" + std::string(40, 'a')).value();
  auto name = IdentifierOrAddr::parse("pool").value();
  // Address keys match regardless of letter case, identifier keys are case-sensitive, and a key
  // never equals one of the other alternative.
  EXPECT_EQ(upper, lower);
  EXPECT_NE(upper, name);
  EXPECT_NE(name, IdentifierOrAddr::parse("Pool").value());

  std::unordered_set<IdentifierOrAddr> keys = {upper, name};
  // Looking up the lower-case address finds the upper-case element stored in the set.
  EXPECT_EQ(keys.count(lower), 1u);
  EXPECT_EQ(keys.find(lower)->text(), upper.text());  // the stored form keeps its case
}

TEST(StructuralBytesTest, ValuesFeedTheirFixedByteForms) {
  // hash_into feeds a ByteRecorder. Text values give their bytes followed by 0xFF, and a pair
  // gives base then quote, each ended that way. IdentifierOrAddr first writes its alternative
  // index as eight little-endian bytes; an address then adds its length 20 in the same form and
  // the twenty decoded bytes.
  auto bytes_of = [](const auto& value) {
    testing::ByteRecorder recorder;
    value.hash_into(recorder);
    return recorder.bytes;
  };
  using B = std::vector<unsigned char>;
  // Writes v least significant byte first, so 20 becomes 14 00 00 00 00 00 00 00.
  auto le64 = [](std::uint64_t v) {
    B out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
  };
  auto concat = [](std::initializer_list<B> parts) {
    B out;
    for (const B& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };

  EXPECT_EQ(bytes_of(TokenSymbol::create("ETH").value()), (B{'E', 'T', 'H', 0xFF}));
  EXPECT_EQ(bytes_of(Identifier::create("ab").value()), (B{'a', 'b', 0xFF}));
  EXPECT_EQ(bytes_of(TokenSymbolPair::parse("A/B").value()), (B{'A', 0xFF, 'B', 0xFF}));
  EXPECT_EQ(bytes_of(IdentifierOrAddr::parse("ab").value()), concat({le64(1), B{'a', 'b', 0xFF}}));
  EXPECT_EQ(bytes_of(IdentifierOrAddr::parse("0x" + std::string(40, 'F')).value()),
            concat({le64(0), le64(20), B(20, 0xFF)}));
}

TEST(StoredFormsTest, EveryValueIsItsTextAndReadsBackThroughItsChecker) {
  // serialise writes each value as its text in double quotes. Stripping the quotes and passing the
  // rest to the matching factory must give an equal value. The symbol starts with a space to show
  // that stored text is not trimmed.
  auto json = [](const auto& value) {
    testing::JsonTextWriter writer;
    value.serialise(writer);
    return writer.text();
  };
  auto round_trip = [&](const auto& value, auto read) {
    const std::string stored = json(value);
    EXPECT_EQ(stored, "\"" + std::string(value.text()) + "\"");
    // Drops the surrounding quotes; none of these texts holds a quote or backslash, so what
    // remains is the text itself.
    auto back = read(stored.substr(1, stored.size() - 2));
    ASSERT_TRUE(back.has_value()) << stored;
    EXPECT_EQ(*back, value);
  };
  round_trip(TokenSymbol::create(" Wrapped ETH").value(), [](std::string t) { return TokenSymbol::create(t); });
  round_trip(Identifier::create("alice").value(), [](std::string t) { return Identifier::create(t); });
  round_trip(TokenSymbolPair::parse("ETH/USDC").value(), [](std::string t) { return TokenSymbolPair::parse(t); });
  round_trip(EthAddress::parse("0x" + kHex40).value(), [](std::string t) { return EthAddress::parse(t); });
  round_trip(IdentifierOrAddr::parse("0x" + kHex40).value(), [](std::string t) { return IdentifierOrAddr::parse(t); });
  round_trip(IdentifierOrAddr::parse("pool").value(), [](std::string t) { return IdentifierOrAddr::parse(t); });

  // A failed pair parse also converts to an error whose message is the same text.
  EXPECT_EQ(TokenSymbolPair::parse("ETH").error().to_error().message(), "ETH is not a valid token pair");
}

}  // namespace
}  // namespace vorelm::types
