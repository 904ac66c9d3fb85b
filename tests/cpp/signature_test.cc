// The parameter signature: the start date's date code and its twelve bytes, the
// structural bytes of custom functions, and which changes move the signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/siphash.h"
#include "fields/builtin/global_field_parser.h"
#include "language/parser.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"
#include "params/signature.h"
#include "params/tree_structure.h"

namespace vorelm {
namespace {

// Builds a UTC instant from civil fields through from_civil. An invalid date records a test
// failure and returns a default UtcInstant, so the test keeps running and fails on its own
// expectations.
UtcInstant at(int32_t year, uint32_t month, uint32_t day, uint32_t hour = 0, uint32_t minute = 0,
              uint32_t second = 0, uint32_t nanos = 0) {
  auto instant = from_civil(CivilDateTime{year, month, day, hour, minute, second, nanos});
  if (!instant) ADD_FAILURE() << "bad test date";
  return instant.value_or(UtcInstant{});
}

// Checks start_date_code against hand-computed codes, and each case names the weekday that sets
// its class. For 2024-03-01 the ordinal is 31 + 29 + 1 = 61, no 8 is added because the year is
// leap, and 2023-12-31 is a Sunday, so the code is 2024 * 8192 + 61 * 16 + 6. The 23:59:59 case
// and the last-nanosecond case show that the time of day leaves the code unchanged.
TEST(Signature, DateCode) {
  struct Case {
    UtcInstant date;
    std::uint32_t code;
    const char* why;
  };
  // code = year * 8192 + ordinal * 16 + class; class = 8 for a common year | weekday of
  // the previous 31 December (Monday 7, Tuesday 1 ... Sunday 6).
  const std::vector<Case> cases = {
      {at(2023, 1, 1), 2023u * 8192 + 1 * 16 + 13, "common year, 2022-12-31 a Saturday"},
      {at(2023, 3, 1, 23, 59, 59), 2023u * 8192 + 60 * 16 + 13, "common year after February"},
      {at(2024, 3, 1), 2024u * 8192 + 61 * 16 + 6, "leap year, 2023-12-31 a Sunday"},
      {at(2024, 12, 31, 12), 2024u * 8192 + 366 * 16 + 6, "last day of a leap year"},
      {at(2000, 1, 1), 2000u * 8192 + 1 * 16 + 4, "leap century, 1999-12-31 a Friday"},
      {at(1900, 1, 1), 1900u * 8192 + 1 * 16 + 14, "common century, 1899-12-31 a Sunday"},
      {at(2019, 7, 4), 2019u * 8192 + 185 * 16 + 15, "2018-12-31 a Monday gives 7"},
      {at(1970, 1, 1), 1970u * 8192 + 1 * 16 + 8 + 2, "the epoch, 1969-12-31 a Wednesday"},
      {at(1969, 12, 31, 23, 59, 59, 999'999'999), 1969u * 8192 + 365 * 16 + 8 + 1,
       "just before the epoch, 1968-12-31 a Tuesday"},
      // Negative years in two's complement: year -1 has 1999's calendar, -4 has 1996's.
      {at(-1, 1, 1), static_cast<std::uint32_t>(-1 * 8192 + 1 * 16 + 8 + 3), "year -1"},
      {at(-4, 12, 31), static_cast<std::uint32_t>(-4 * 8192 + 366 * 16 + 6), "leap year -4"},
  };
  // For negative years the expected codes are computed in signed arithmetic and then cast. So year
  // -1 expects 2^32 - 8165, from -8192 + 16 + 11, and start_date_code must produce the same
  // wrapped value.
  for (const Case& c : cases) EXPECT_EQ(start_date_code(c.date), c.code) << c.why;
}

// Collects every byte written through the HashSink, in order, so a test can compare the exact
// structural stream. view() hands the same bytes to siphash13 as text.
struct ByteSink final : types::HashSink {
  std::vector<unsigned char> bytes;
  void write_bytes(const unsigned char* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// Splits a 32-bit value into four bytes, least significant first: le32(0x01020304) gives 04 03 02
// 01.
std::vector<unsigned char> le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

// Uses the same little-endian order over eight bytes, taking byte i from bits 8i to 8i+7.
std::vector<unsigned char> le64(std::uint64_t v) {
  std::vector<unsigned char> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

// Gives the expected bytes of a written text: its bytes, then a 0xFF end marker. Because of the
// marker, "a" then "bc" gives a different stream from "ab" then "c".
std::vector<unsigned char> text(std::string_view s) {
  std::vector<unsigned char> out(s.begin(), s.end());
  out.push_back(0xFF);
  return out;
}

// Joins the expected pieces, in the given order, into one byte vector.
std::vector<unsigned char> concat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// With no custom functions, the signature is the SipHash-1-3 of the start date's twelve bytes
// alone, with nothing appended.
TEST(Signature, StartDateAloneHashesItsTwelveBytes) {
  const UtcInstant start = at(2024, 3, 1, 12, 34, 56, 789'000'000);
  ByteSink sink;
  write_start_date(sink, start);
  // The twelve bytes are the date code, the seconds since midnight (12 * 3600 + 34 * 60 + 56 =
  // 45296) and the nanoseconds, each as four little-endian bytes.
  EXPECT_EQ(sink.bytes, concat({le32(2024u * 8192 + 61 * 16 + 6), le32(12 * 3600 + 34 * 60 + 56), le32(789'000'000)}));
  EXPECT_EQ(compute_signature(start, {}).value, siphash13(sink.view()));
}

// Dereferences the parse result without checking it, so callers pass only literals that parse.
Number number(std::string_view literal) { return *Number::from_text(literal); }

NumExpr literal(std::string_view value) { return NumExpr(NumExpr::Literal{number(value)}); }

NumExpr local(std::string name) { return NumExpr(NumExpr::Identifier{Identifier(Identifier::Local{std::move(name)})}); }

// Gives the expected bytes of a decimal as four little-endian words: the low 32 bits of the
// unscaled value, two zero words, then a flags word with the scale from bit 16 and the sign in the
// top bit. Only unscaled values below 2^32 can be expressed this way. For example, -2.5e-3 is 25
// with scale 4 and the sign set.
std::vector<unsigned char> decimal_words(std::uint32_t low, std::uint32_t scale, bool negative) {
  return concat({le32(low), le32(0), le32(0), le32((scale << 16) | (negative ? 0x8000'0000u : 0))});
}

// Each case lists the exact bytes write_structure emits for one expression. Every stream begins
// with a le64 that differs between kinds of expression, lists are preceded by their length, and
// texts end in 0xFF.
TEST(Signature, StructuralBytesOfTrees) {
  struct Case {
    std::string name;
    NumExpr expr;
    std::vector<unsigned char> bytes;
  };
  // A NaN exact-time bound. Its bytes close the aggregation case, after the bytes of the
  // two-hours-back bound.
  const auto nan_bound = BoundExpr(BoundExpr::ExactTime{Number::nan()});
  std::vector<Case> cases;
  // "1.50" is written as 15 with scale 1, the same as "1.5". This is why WhatMovesIt expects equal
  // signatures for the two.
  cases.push_back({"trailing zeros are dropped", literal("1.50"), concat({le64(0), le64(1), decimal_words(15, 1, false)})});
  // Negative zero, whatever its scale, becomes unscaled 0 with scale 0 and no sign bit.
  cases.push_back({"negative zero is zero", literal("-0.000"), concat({le64(0), le64(1), decimal_words(0, 0, false)})});
  cases.push_back({"negative", literal("-2.5e-3"), concat({le64(0), le64(1), decimal_words(25, 4, true)})});
  cases.push_back({"local", local("a"), concat({le64(1), le64(2), text("a")})});
  cases.push_back({"pow", NumExpr(NumExpr::Pow{local("x"), literal("2"), {}}),
                   concat({le64(6), le64(1), le64(2), text("x"), le64(0), le64(1), decimal_words(2, 0, false)})});
  // An empty argument list still writes its zero count after the name.
  cases.push_back({"call without arguments", NumExpr(NumExpr::Call{"now", {}, {}, {}}), concat({le64(7), text("now"), le64(0)})});
  cases.push_back({"call", NumExpr(NumExpr::Call{"max", {local("a"), local("b")}, {}, {}}),
                   concat({le64(7), text("max"), le64(2), le64(1), le64(2), text("a"), le64(1), le64(2), text("b")})});
  {
    // Unchecked identifier: name, options (positional: index only; named: index and
    // name; the value has one alternative, so no index), position.
    RawIdentifier raw{"p.m",
                      {{OptionName(OptionName::Positional{}), OptionValue(OptionValue::String{"v"})},
                       {OptionName(OptionName::Named{"k"}), OptionValue(OptionValue::String{"w"})}},
                      7};
    // The window's lower bound is two hours before the current time. The -2 appears in the
    // expected bytes as the 64-bit two's complement of -2.
    NumExpr::Aggregation aggregation{
        "mean", VecExpr(VecExpr::Identifier{Identifier(Identifier::Unchecked{raw})}),
        Window{BoundExpr(BoundExpr::DelayedCurrentTime{Duration(Duration::Hours{-2})}), nan_bound}, {}, {}};
    cases.push_back({"aggregation", NumExpr(std::move(aggregation)),
                     concat({le64(8), text("mean"), le64(0), le64(0), text("p.m"), le64(2), le64(0), text("v"),
                             le64(1), text("k"), text("w"), le64(7), le64(2), le64(2),
                             le64(static_cast<std::uint64_t>(-2)), le64(3), le64(0)})});
  }
  {
    // A resolved field: its alternative, the field value's bytes alone, no kind marker.
    SimulationField field(BaseField{DynField::make<GlobalField>(GlobalField::Kind::LastUpdate)});
    cases.push_back({"resolved field", NumExpr(NumExpr::Identifier{Identifier(Identifier::Field{field})}),
                     concat({le64(1), le64(1), le64(0), le64(1)})});
  }
  // A fresh sink for each case means the comparison covers only that expression's bytes.
  for (const Case& c : cases) {
    ByteSink sink;
    write_structure(sink, c.expr);
    EXPECT_EQ(sink.bytes, c.bytes) << c.name;
  }
}

// Checks a whole function: its name, then argument count and names, then statement count, then
// each statement with its nested expressions written depth first.
TEST(Signature, StructuralBytesOfAFunction) {
  // f(a): if (NOT true) < ... { b = a } else {} return b
  BoolExpr condition(BoolExpr::And{BoolExpr(BoolExpr::Not{BoolExpr(BoolExpr::Literal{true})}),
                                   BoolExpr(BoolExpr::Lt{local("a"), literal("1")})});
  std::vector<Statement> then_branch;
  then_branch.push_back(Statement(Statement::Assign{"b", local("a")}));
  // Two arguments are declared although the body uses only a, and both names appear in the bytes.
  CustomFunction function{"f", {"a", "c"}, {}, {}};
  function.statements.push_back(Statement(Statement::IfElse{std::move(condition), std::move(then_branch), {}}));
  function.statements.push_back(Statement(Statement::Return{local("b")}));

  // The expected bytes of a local identifier, the same as in the local case above.
  const auto local_bytes = [](std::string_view name) { return concat({le64(1), le64(2), text(name)}); };
  // The boolean literal true is written as the single byte 1, not as a le64.
  const auto expected = concat({
      text("f"), le64(2), text("a"), text("c"),  // name, args
      le64(2),                                   // two statements
      le64(1),                                   // IfElse
      le64(6), le64(8), le64(9), std::vector<unsigned char>{1},  // And(Not(Literal true), ...
      le64(2), local_bytes("a"), le64(0), le64(1), decimal_words(1, 0, false),  // Lt(a, 1)
      le64(1), le64(0), text("b"), local_bytes("a"),  // then: [Assign b = a]
      le64(0),                                        // else: []
      le64(2), local_bytes("b"),                      // Return b
  });
  ByteSink sink;
  write_structure(sink, function);
  EXPECT_EQ(sink.bytes, expected);
}

// Parses a function's source. On a parse error it records the full error text as a failure and
// returns an empty CustomFunction, so the test goes on.
CustomFunction function_from(std::string_view text) {
  auto parsed = parse_custom_function(text);
  if (!parsed) ADD_FAILURE() << text << ": " << parsed.error().full_text();
  return parsed ? std::move(*parsed) : CustomFunction{};
}

// Builds parameters with the given start and adds the functions in the given order through the
// checked path, then seals them and returns the sealed signature. A rejected function only records
// a failure.
Signature signature_of(UtcInstant start, const std::vector<std::string>& function_texts) {
  Parameters parameters(start);
  for (const std::string& text : function_texts) {
    auto added = parameters.add_checked_custom_function(function_from(text));
    if (!added) ADD_FAILURE() << added.error().full_text();
  }
  return SealedParameters::seal(parameters).signature();
}

// Compares signatures against a base holding f and g. The equal cases show what the signature
// ignores: insertion order and trailing zeros. The unequal cases show what it covers: literal
// values, argument names, the set of functions, and the start down to its nanoseconds.
TEST(Signature, WhatMovesIt) {
  const UtcInstant start = at(2024, 1, 1);
  const std::string f = "function f(a) { return a * 1.5 }";
  const std::string g = "function g() { return 2 }";
  const Signature base = signature_of(start, {f, g});

  struct Case {
    std::string why;
    UtcInstant start;
    std::vector<std::string> functions;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"functions added in the other order", start, {g, f}, true},
      {"1.50 instead of 1.5", start, {"function f(a) { return a * 1.50 }", g}, true},
      {"1.6 instead of 1.5", start, {"function f(a) { return a * 1.6 }", g}, false},
      {"another argument name", start, {"function f(b) { return b * 1.5 }", g}, false},
      {"one function fewer", start, {f}, false},
      {"one nanosecond later", UtcInstant{start.seconds, 1}, {f, g}, false},
      {"one day later", UtcInstant{start.seconds + 86'400, 0}, {f, g}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signature_of(c.start, c.functions) == base, c.equal) << c.why;
  }
}

TEST(Signature, NamesAreSortedBytewise) {
  // "a" before "ab" before "b": a prefix sorts first, so the same functions in any
  // insertion order hash alike, while swapping two bodies between names does not.
  const UtcInstant start = at(2024, 1, 1);
  const std::string a = "function a() { return 1 }";
  const std::string ab = "function ab() { return 2 }";
  const std::string b = "function b() { return 3 }";
  EXPECT_EQ(signature_of(start, {b, ab, a}), signature_of(start, {a, ab, b}));
  // Both sides use the same names and the same bodies, only paired differently. Unequal signatures
  // show that each name is hashed together with its own body.
  EXPECT_NE(signature_of(start, {a, ab}), signature_of(start, {"function a() { return 2 }", "function ab() { return 1 }"}));
}

// Hex output has no leading zeros, and 0 gives the single digit "0".
TEST(Signature, HexIsUpperCase) {
  EXPECT_EQ((Signature{0xABCDEF0123456789ull}).hex(), "ABCDEF0123456789");
  EXPECT_EQ((Signature{0x1Full}).hex(), "1F");
  EXPECT_EQ((Signature{0}).hex(), "0");
}

}  // namespace
}  // namespace vorelm
