/*
 * Checks how compiled expressions, conditions and sealed parameters are stored in a MessagePack
 * binary state and in JSON, and read back. Expected bytes are assembled by hand with the bytes
 * helper and MsgpackWriter, then compared with encoder output or fed to the decoders. Decoder
 * results are an error or an optional value, and nil stands for no state. The binary decoder
 * accepts records as maps in any key order or as arrays and unions by name or index, skips unknown
 * keys and trailing bytes, and reports errors in the order a reader of the whole input meets them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/msgpack_writer.h"
#include "eval/scalar_functions.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"
#include "persist/format_writers.h"
#include "persist/stored_forms.h"
#include "persist/stored_values.h"

namespace vorelm {
namespace {

using persist::decode_condition_state;
using persist::decode_expression_state;
using persist::encode_expression_state;

// Each int is narrowed to one char, so values up to 0xFF give the raw byte. It spells out the
// markers around the readable key and variant names.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Dereferences the parsed number unchecked, so only valid literal texts may be passed.
NumExpr literal(std::string_view text) { return NumExpr(NumExpr::Literal{*Number::from_text(text)}); }

// The whole expected state for the tree Literal 1. The key tree comes first, with the literal's
// decimal stored as its text, then parameter_signature followed by the caller's encoded signature
// bytes.
std::string literal_one_state(std::string signature_bytes) {
  return bytes({0x82, 0xA4}) + "tree" + bytes({0x81, 0xA7}) + "Literal" + bytes({0xA1}) + "1" + bytes({0xB3}) +
         "parameter_signature" + signature_bytes;
}

struct SignatureCase {
  std::uint64_t signature;
  std::string encoded;
};

// The signature takes its shortest integer form: 127 fits one byte, 200 needs two and 1 << 32
// needs nine. The rest of the state stays the same byte for byte.
TEST(PersistState, LiteralExpressionStateIsByteExactWithShortestSignature) {
  const std::vector<SignatureCase> cases = {
      {127, bytes({0x7F})},
      {200, bytes({0xCC, 0xC8})},
      {std::uint64_t(1) << 32, bytes({0xCF, 0, 0, 0, 1, 0, 0, 0, 0})},
  };
  const NumExpr tree = literal("1");
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.signature);
    // With the third member left empty, the stored map holds only the two keys that
    // literal_one_state spells out.
    const CompiledExpression compiled{tree, Signature{c.signature}, std::nullopt};
    const auto state = encode_expression_state(&compiled);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, literal_one_state(c.encoded));
    // The outer result reports a decoding error; the inner optional tells whether any state was
    // stored.
    const auto decoded = decode_expression_state(*state);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ((*decoded)->tree, tree);
    EXPECT_EQ((*decoded)->parameter_signature.value, c.signature);
  }
}

// A variant without payload is stored as its bare name. One with a payload is stored as a one-key
// map from its name to the payload, nested as deep as the payload goes, here through Duration.
TEST(PersistState, BoundsAndOperatorsHaveTheirStoredShapes) {
  struct Case {
    BoundExpr bound;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {BoundExpr(BoundExpr::LastUpdate{}), bytes({0xAA}) + "LastUpdate"},
      {BoundExpr(BoundExpr::DelayedCurrentTime{Duration(Duration::Hours{2})}),
       bytes({0x81, 0xB2}) + "DelayedCurrentTime" + bytes({0x81, 0xA5}) + "Hours" + bytes({0x02})},
  };
  for (const Case& c : cases) {
    persist::MsgpackValueWriter out;
    persist::write_value(out, c.bound);
    EXPECT_EQ(out.take(), c.encoded);
  }
  persist::MsgpackValueWriter out;
  // Add's two operands become a two-element array under the key Add. Each literal keeps its
  // written scale, so 1.50 is stored as 1.50.
  persist::write_value(out, NumExpr(NumExpr::Add{literal("1"), literal("1.50"), {}}));
  EXPECT_EQ(out.take(), bytes({0x81, 0xA3}) + "Add" + bytes({0x92, 0x81, 0xA7}) + "Literal" + bytes({0xA1}) + "1" +
                            bytes({0x81, 0xA7}) + "Literal" + bytes({0xA4}) + "1.50");
}

// A stored tree names its functions; reading it back resolves the built-ins among them,
// so its evaluation looks no name up, and leaves a custom function to its name.
TEST(PersistState, CallsReadBackWithTheirBuiltinsResolved) {
  // A one-argument abs matches the built-in. The two-argument call of the same name does not, so
  // it stays a call resolved later by name.
  const NumExpr builtin(NumExpr::Call{"abs", {literal("-1")}, {}, {}});
  const NumExpr custom(NumExpr::Call{"abs", {literal("-1"), literal("2")}, {}, {}});
  const CompiledExpression compiled{NumExpr(NumExpr::Add{builtin, custom, {}}), Signature{1}, std::nullopt};
  const auto decoded = decode_expression_state(*encode_expression_state(&compiled));
  ASSERT_TRUE(decoded.has_value() && decoded->has_value());
  // std::get throws if the decoded root is not an Add, ending the test with an exception instead
  // of a failed expectation.
  const auto& add = std::get<NumExpr::Add>((*decoded)->tree.value);
  const BuiltinRef left = std::get<NumExpr::Call>(add.left->value).builtin;
  ASSERT_TRUE(left.resolved());
  EXPECT_EQ(scalar_function_at(left).name, "abs");
  EXPECT_FALSE(std::get<NumExpr::Call>(add.right->value).builtin.resolved());
}

// A null pointer for either kind of state encodes to the single nil marker. Decoding nil succeeds
// with an empty optional rather than an error.
TEST(PersistState, AbsentStateIsNil) {
  EXPECT_EQ(*encode_expression_state(nullptr), bytes({0xC0}));
  EXPECT_EQ(*persist::encode_sealed_state(nullptr), bytes({0xC0}));
  const auto decoded = decode_expression_state(bytes({0xC0}));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_FALSE(decoded->has_value());
}

TEST(PersistState, RecordsReadAsArraysInAnyOrderAndIgnoreTrailingBytes) {
  const NumExpr tree = literal("2.5");
  const CompiledExpression compiled{tree, Signature{7}, std::nullopt};
  const std::string map_form = *encode_expression_state(&compiled);

  // The array form gives the fields by position in declaration order and leaves out the optional
  // third one.
  MsgpackWriter array_form;
  array_form.write_array_header(2);
  array_form.write_map_header(1);
  array_form.write_str("Literal");
  array_form.write_str("2.5");
  array_form.write_uint(7);

  MsgpackWriter reordered;  // signature first, an unknown key, the union by index
  reordered.write_map_header(3);
  reordered.write_str("parameter_signature");
  reordered.write_uint(7);
  reordered.write_str("comment");
  // The unknown key's value, here an empty array, is skipped whole.
  reordered.write_array_header(0);
  reordered.write_str("tree");
  reordered.write_map_header(1);
  reordered.write_uint(0);
  // The decimal may also arrive as a float; 2.5 decodes to the same literal as the text 2.5.
  reordered.write_f64(2.5);

  // The map form with bytes appended still decodes: nothing after the complete top-level value is
  // read.
  for (const std::string& state : {array_form.take(), reordered.take(), map_form + "extra"}) {
    const auto decoded = decode_expression_state(state);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ((*decoded)->tree, tree);
    EXPECT_EQ((*decoded)->parameter_signature.value, 7u);
  }
}

// Wraps raw tree bytes in an otherwise valid two-key record with signature 1, so any error comes
// from the tree.
std::string state_with_tree(const std::string& tree) {
  return bytes({0x82, 0xA4}) + "tree" + tree + bytes({0xB3}) + "parameter_signature" + bytes({0x01});
}

// Each damaged state must fail with exactly its message. Empty or cut input fails while reading,
// and a negative or too-large variant index or an unknown name fails the union. A two-key union
// map or a one-element Add fails on length, and a missing or repeated key, an out-of-range
// signature, a short array record and invalid UTF-8 each have their own message.
TEST(PersistState, DecodingErrorsNameTheProblem) {
  const std::string literal_one = bytes({0x81, 0xA7}) + "Literal" + bytes({0xA1}) + "1";
  struct Case {
    std::string state;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "IO error while reading marker: failed to fill whole buffer"},
      {bytes({0x82, 0xA4}) + "tr", "IO error while reading data: failed to fill whole buffer"},
      {bytes({0xCD, 0x01}), "IO error while reading data: failed to fill whole buffer"},
      {state_with_tree(bytes({0xFF})), "invalid type: integer `-1`, expected enum NumExpr"},
      {state_with_tree(bytes({0x09})), "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {state_with_tree(bytes({0x81, 0xA5}) + "Bogus" + bytes({0xC0})),
       "unknown variant `Bogus`, expected one of `Literal`, `Identifier`, `Add`, `Sub`, `Mul`, `Div`, `Pow`, "
       "`Call`, `Aggregation`"},
      {state_with_tree(bytes({0x82, 0xA1}) + "a" + bytes({0x01, 0xA1}) + "b" + bytes({0x02})),
       "array had incorrect length, expected 2"},
      {state_with_tree(bytes({0x81, 0xA3}) + "Add" + bytes({0x91}) + literal_one),
       "invalid length 1, expected a tuple Add of 2 elements"},
      {bytes({0x81, 0xA4}) + "tree" + literal_one, "missing field `parameter_signature`"},
      {bytes({0x82, 0xA4}) + "tree" + literal_one + bytes({0xA4}) + "tree" + literal_one,
       "duplicate field `tree`"},
      {bytes({0x82, 0xA4}) + "tree" + literal_one + bytes({0xB3}) + "parameter_signature" + bytes({0xFF}),
       "numeric cast found out of range"},
      {bytes({0x91}) + literal_one, "invalid length 1, expected struct CompiledExpression with 2 elements"},
      {bytes({0xA2, 0xC3, 0x28}), "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_expression_state(c.state);
    ASSERT_FALSE(decoded.has_value()) << c.message;
    EXPECT_EQ(decoded.error().message(), c.message);
  }
}

// A damaged state reports the error a reader of the whole document meets first: the
// input's well-formedness, then a container's length and keys before its content, and a
// record's fields in declaration order, wherever the input puts them.
TEST(PersistState, ErrorsComeInTheOrderOfTheWholeState) {
  // Writes a text behind a one-byte header holding its length, which suffices for texts under 32
  // bytes, as every key and name here is.
  const auto text = [](std::string_view t) { return bytes({static_cast<int>(0xA0 + t.size())}) + std::string(t); };
  const std::string literal_one = bytes({0x81}) + text("Literal") + text("1");
  struct Case {
    std::string state;
    std::string message;
  };
  // The first case puts a bad signature before the tree, yet the tree's bare index naming Div
  // without its payload is reported, since tree is declared first. In the second, the missing key
  // wins over the tree's fault; in the third, the cut input wins over both. Four array elements
  // exceed the three fields, a string fingerprint fails its u64 type, and an unknown variant
  // nested inside Add is still found.
  const std::vector<Case> cases = {
      {bytes({0x82}) + text("parameter_signature") + text("x") + text("tree") + bytes({0x05}),
       "invalid type: unit variant, expected variant Div with a payload"},
      {bytes({0x81}) + text("tree") + bytes({0x05}), "missing field `parameter_signature`"},
      {bytes({0x82}) + text("tree") + bytes({0x05}) + text("parameter_signature") + bytes({0xCD, 0x01}),
       "IO error while reading data: failed to fill whole buffer"},
      {bytes({0x94}) + literal_one + bytes({0x07, 0xC0, 0xC0}),
       "invalid length 4, expected struct CompiledExpression with 3 elements"},
      {bytes({0x83}) + text("tree") + literal_one + text("parameter_signature") + bytes({0x07}) +
           text("field_fingerprint") + text("x"),
       "invalid type: string \"x\", expected u64"},
      {state_with_tree(bytes({0x81}) + text("Add") + bytes({0x92}) + literal_one + bytes({0x81}) + text("Bogus") +
                       bytes({0xC0})),
       "unknown variant `Bogus`, expected one of `Literal`, `Identifier`, `Add`, `Sub`, `Mul`, `Div`, `Pow`, "
       "`Call`, `Aggregation`"},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_expression_state(c.state);
    ASSERT_FALSE(decoded.has_value()) << c.message;
    EXPECT_EQ(decoded.error().message(), c.message);
  }
  // Three values fill the three fields, the fingerprint given as null.
  const auto with_null = decode_expression_state(bytes({0x93}) + literal_one + bytes({0x07, 0xC0}));
  ASSERT_TRUE(with_null.has_value()) << with_null.error().message();
  EXPECT_EQ((*with_null)->parameter_signature.value, 7u);
}

// A condition of `nots` nested Not around a literal: the record, each Not and the
// literal's map are one level each.
std::string not_chain_state(std::size_t nots) {
  MsgpackWriter out;
  out.write_map_header(2);
  out.write_str("tree");
  // Each Not is a one-key map wrapping the next level, so every iteration adds one level of
  // nesting.
  for (std::size_t i = 0; i < nots; ++i) {
    out.write_map_header(1);
    out.write_str("Not");
  }
  out.write_map_header(1);
  out.write_str("Literal");
  // The innermost condition is a boolean literal; the signature then closes the record.
  out.write_bool(true);
  out.write_str("parameter_signature");
  out.write_uint(3);
  return out.take();
}

// The record, 1021 Nots and the literal map make 1023 levels, the deepest accepted. One more Not
// gives 1024 and fails with the depth message.
TEST(PersistState, NestingLimitIs1023Levels) {
  const auto deepest = decode_condition_state(not_chain_state(1021));
  ASSERT_TRUE(deepest.has_value()) << deepest.error().message();
  const auto too_deep = decode_condition_state(not_chain_state(1022));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(), "depth limit exceeded");
}

// Nanoseconds default to zero, giving a whole-second instant.
UtcInstant instant(std::int64_t seconds, std::uint32_t nanos = 0) { return UtcInstant{seconds, nanos}; }

// The fraction is written only when nonzero, in groups of three digits: 250000000 ns gives .250,
// 1000 ns .000001 and 7 ns .000000007. Each text must read back to the same instant and signature,
// and writing it again must give the same JSON text.
TEST(PersistJson, StartDateFractionsAndRoundTrip) {
  struct Case {
    UtcInstant start;
    std::string text;
  };
  const std::vector<Case> cases = {
      {instant(1704067200), "2024-01-01T00:00:00Z"},
      {instant(1704067200, 250'000'000), "2024-01-01T00:00:00.250Z"},
      {instant(1704067200, 1'000), "2024-01-01T00:00:00.000001Z"},
      {instant(1704067200, 7), "2024-01-01T00:00:00.000000007Z"},
  };
  for (const Case& c : cases) {
    const SealedParameters sealed = SealedParameters::seal(Parameters(c.start));
    const auto json = persist::sealed_to_json(&sealed);
    ASSERT_TRUE(json.has_value());
    EXPECT_NE(json->find("\"start_date\":\"" + c.text + "\""), std::string::npos) << *json;
    const auto back = persist::sealed_from_json(*json);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ((*back)->parameters().start_date(), c.start);
    EXPECT_EQ((*back)->signature(), sealed.signature());
    EXPECT_EQ(*persist::sealed_to_json(&**back), *json);
  }
}

TEST(PersistJson, ToJsonRefusesWhatFromJsonCannotRead) {
  // Each Add adds an object and an array to the document.
  auto function_of_depth = [](int adds) {
    NumExpr body = literal("1");
    for (int i = 0; i < adds; ++i) body = NumExpr(NumExpr::Add{std::move(body), literal("1"), {}});
    CustomFunctions functions;
    functions.emplace("f", CustomFunction{"f", {}, {Statement(Statement::Return{std::move(body)})}, {}});
    return SealedParameters::seal(Parameters(instant(0), std::move(functions), SimulatorRegistry()));
  };
  // 50 Adds add about 100 levels inside the envelope and still read back. 70 add 140, over the 127
  // levels, so writing refuses up front instead of producing a document that cannot be read.
  const SealedParameters shallow = function_of_depth(50);
  const auto written = persist::sealed_to_json(&shallow);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(persist::sealed_from_json(*written).has_value());

  const SealedParameters deep = function_of_depth(70);
  const auto refused = persist::sealed_to_json(&deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("more than the 127 levels"), std::string::npos);
  // The binary state has room for it.
  const auto state = persist::encode_sealed_state(&deep);
  ASSERT_TRUE(state.has_value());
  const auto decoded = persist::decode_sealed_state(*state);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ((*decoded)->parameters().custom_functions().at("f"), deep.parameters().custom_functions().at("f"));
}

// Positions give the line and column of the faulty character; the trailing x is the 18th character
// of the first case.
TEST(PersistJson, ReaderErrorsCarryPositions) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"internal":null}x)", "trailing characters at line 1 column 18"},
      {R"({"internal":{"internal":{"start_date":"2024-13-01T00:00:00Z","custom_functions":{},"registry":null},"signature":1}})",
       "input is out of range at line 1 column 60"},
      {R"({"internal":{"internal":{"start_date":5,"custom_functions":{},"registry":null},"signature":1}})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 39"},
  };
  for (const Case& c : cases) {
    const auto read = persist::sealed_from_json(c.text);
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_EQ(read.error().message(), c.message);
  }
}

// Sealed parameters with one custom function returning `body`, and the given registry
// and start date.
std::string sealed_json(std::string_view body,
                        std::string_view registry = R"({"base_parser":{"GlobalFieldParser":{}},"agents":[],"parsers":{}})",
                        std::string_view start = R"("2024-01-01T00:00:00Z")") {
  // The outer internal holds the sealed record, whose own internal holds the parameters, and f
  // takes one argument x. The expected columns count characters of exactly this layout, so any
  // change to the text shifts them.
  return R"({"internal":{"internal":{"start_date":)" + std::string(start) +
         R"(,"custom_functions":{"f":{"name":"f","args":["x"],"statements":[{"Return":)" + std::string(body) +
         R"(}]}},"registry":)" + std::string(registry) + R"(},"signature":1}})";
}

// Errors follow the declared structure, not the text's order. A union map must hold one key and a
// tuple its exact length before contents are looked at, so a three-element Add fails on length
// even though its first element 5 is also wrong.
TEST(PersistJson, ErrorsComeInTheOrderOfTheWholeDocument) {
  const std::string literal = R"({"Literal":"1"})";
  struct Case {
    std::string text;
    std::string message;
  };
  // A missing registry is reported before the bad start date. With every key present, start_date
  // is checked first even when written last. Syntax faults anywhere in the text come before all of
  // these.
  const std::vector<Case> cases = {
      // A union's and a tuple's length come before what they hold.
      {sealed_json(R"({"Bogus":1,"Literal":"1"})"), "invalid length 2, expected map with a single key at line 1 column 159"},
      {sealed_json(R"({"Literal":[]})"), "invalid type: sequence, expected a decimal at line 1 column 147"},
      {sealed_json(R"({"Add":[5,{"Literal":"1"},{"Literal":"2"}]})"),
       "invalid length 3, expected a tuple Add of 2 elements at line 1 column 176"},
      {sealed_json(R"({"Add":[5]})"), "invalid length 1, expected a tuple Add of 2 elements at line 1 column 144"},
      {sealed_json(literal, R"({"base_parser":{"Nope":{},"GlobalFieldParser":{}},"agents":[],"parsers":{}})"),
       "invalid length 2, expected externally tagged dyn FieldParser at line 1 column 214"},
      // A record's keys before its values, and its values in declaration order.
      {R"({"internal":{"internal":{"start_date":5,"custom_functions":{}},"signature":1}})",
       "missing field `registry` at line 1 column 62"},
      {R"({"internal":{"internal":{"registry":5,"custom_functions":{},"start_date":7},"signature":1}})",
       "invalid type: integer `7`, expected an RFC 3339 formatted date and time string at line 1 column 74"},
      {R"({"internal":{"internal":{"start_date":5,"start_date":6,"custom_functions":{},"registry":5},"signature":1}})",
       "duplicate field `start_date` at line 1 column 52"},
      {R"({"internal":[5,1,2]})", "invalid length 3, expected struct SealedParameters with 2 elements at line 1 column 19"},
      // The text's own faults before anything it means, wherever they are.
      {sealed_json(literal, R"({"base_parser":{"GlobalFieldParser":{}},"agents":[],"parsers":{}})", "5") + "x",
       "trailing characters at line 1 column 227"},
      {R"({"internal":{"internal":{"start_date":5,"custom_functions":{},"registry":[1,]},"signature":1}})",
       "trailing comma at line 1 column 77"},
      // Agents listed before the base parser are read once it is there.
      {sealed_json(literal, R"({"agents":["alice","9x"],"parsers":{},"base_parser":{"GlobalFieldParser":{}}})"),
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n at line 1 column 188"},
  };
  for (const Case& c : cases) {
    const auto read = persist::sealed_from_json(c.text);
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_EQ(read.error().message(), c.message);
  }
  // Agents listed ahead of the base parser are held until it is read and then validated, as the 9x
  // case shows. A JSON escape inside the date string is unescaped before the date is parsed.
  const auto reordered =
      persist::sealed_from_json(sealed_json(literal, R"({"agents":["alice"],"parsers":{},"base_parser":{"GlobalFieldParser":{}}})",
                                            R"("2024-01-01T00:00:00\u005a")"));
  ASSERT_TRUE(reordered.has_value()) << reordered.error().message();
  ASSERT_TRUE(reordered->has_value());
  EXPECT_EQ((*reordered)->parameters().registry().agents().size(), 1u);
  EXPECT_EQ((*reordered)->parameters().start_date(), instant(1704067200));
}

}  // namespace
}  // namespace vorelm
