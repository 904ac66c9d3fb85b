/*
 * Tests the type-erased field layer: DynField equality, hashing, sharing and cloning, plus tagged
 * serialisation. It also covers parsers that key only their own field kind, the EmptyFieldParser,
 * and the keys, stored form, equality and hash bytes of SimulationField. Lookup error messages are
 * checked as well. Two local field kinds share one payload shape, and CountParser builds one of
 * them. json_of and bytes_of run serialise and hash_into through the testing writers so results
 * can be compared as text or bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "fields/empty_field_parser.h"
#include "fields/field.h"
#include "fields/field_errors.h"
#include "fields/simulation_field.h"
#include "language/composed_identifier.h"
#include "testing_writers.h"

namespace vorelm {
namespace {

// Two field kinds with the same payload shape: equality must tell them apart by kind,
// while hashing sees only the payload.
struct CountField final : FieldBase<CountField> {
  static constexpr std::string_view kTypeName = "CountField";
  explicit CountField(std::uint64_t n) : count(n) {}
  std::uint64_t count;
  // Compares only the count; whether two fields are of the same kind is left to DynField.
  bool operator==(const CountField& other) const { return count == other.count; }
  std::string describe() const override { return "CountField(" + std::to_string(count) + ")"; }
  void serialise(types::ValueWriter& out) const override { out.unsigned_integer(count); }
  // Writes only the count and no kind, so it yields the same bytes as OtherCountField with the
  // same count.
  void hash(types::HashSink& sink) const override { sink.write_u64(count); }
};

struct OtherCountField final : FieldBase<OtherCountField> {
  static constexpr std::string_view kTypeName = "OtherCountField";
  explicit OtherCountField(std::uint64_t n) : count(n) {}
  std::uint64_t count;
  bool operator==(const OtherCountField& other) const { return count == other.count; }
  // Same payload as CountField, but a different kind, so equality must tell the two apart.
  std::string describe() const override { return "OtherCountField"; }
  void serialise(types::ValueWriter& out) const override { out.unsigned_integer(count); }
  void hash(types::HashSink& sink) const override { sink.write_u64(count); }
};

// Makes "count" with one option per positional value; its key shows the option when set.
class CountParser final : public FieldParserBase<CountParser> {
 public:
  static constexpr std::string_view kTypeName = "CountParser";
  std::string describe() const override { return "CountParser"; }
  // An empty record, which the tagged output shows as {}.
  void serialise(types::ValueWriter& out) const override {
    out.begin_record(0);
    out.end_record();
  }
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override {
    if (metric != "count") return Unexpected(unknown_field_error(metric));
    // The count is the number of positional options, and named options are ignored: {"x", "y"}
    // gives 2.
    return DynField::make<CountField>(identifier.positional.size());
  }
  void write_key(const Field& field, std::string& out) const override {
    const auto& count = field_of_kind<CountField>(field, "Parser was switched during runtime");
    out += "count";
    // With count 0 the key is plain count; with 2 it is count:{n="2"}.
    if (count.count > 0) out += ":{n=\"" + std::to_string(count.count) + "\"}";
  }
  Result<void> check_field(const Field& field) const override {
    VORELM_TRY(stored_field_of_kind<CountField>(field));
    return {};
  }
};

// Works on any value that has serialise, such as DynField, SimulationField or a parser.
std::string json_of(const auto& value) {
  testing::JsonTextWriter writer;
  value.serialise(writer);
  return writer.text();
}

// Uses hash_into, so the bytes include whatever structure the value adds around the payload
// hashes.
std::vector<unsigned char> bytes_of(const auto& value) {
  testing::ByteRecorder recorder;
  value.hash_into(recorder);
  return recorder.bytes;
}

// value() throws on invalid text, so a bad literal fails the test at once.
types::IdentifierOrAddr key(const std::string& text) { return types::IdentifierOrAddr::parse(text).value(); }
types::Identifier name(const std::string& text) { return types::Identifier::create(text).value(); }

// Two addresses that differ only in letter case.
const std::string kUpperAddress = "0x" + std::string(20, 'A') + std::string(20, '0');
const std::string kLowerAddress = "0x" + std::string(20, 'a') + std::string(20, '0');

TEST(DynFieldTest, EqualityComparesKindThenPayloadWhileHashSeesPayloadOnly) {
  const DynField three = DynField::make<CountField>(3);
  const DynField other_three = DynField::make<CountField>(3);
  const DynField four = DynField::make<CountField>(4);
  const DynField other_kind = DynField::make<OtherCountField>(3);

  EXPECT_EQ(three, other_three);
  EXPECT_NE(three, four);
  EXPECT_NE(three, other_kind);
  EXPECT_NE(other_kind, three);
  // Same payload, different kind: the hash bytes match, but the earlier checks show the two are
  // not equal.
  EXPECT_EQ(bytes_of(three), bytes_of(other_kind));
  EXPECT_EQ(std::hash<DynField>()(three), std::hash<DynField>()(other_kind));
  // three and other_three count as one entry; other_kind collides in hash but stays separate,
  // giving 3.
  EXPECT_EQ(std::unordered_set<DynField>({three, other_three, four, other_kind}).size(), 3u);

  const DynField copy = three;
  // Copies share one pointee, while clone below makes a new object that compares equal.
  EXPECT_EQ(copy.shared().get(), three.shared().get());
  EXPECT_NE(three.as<CountField>(), nullptr);
  EXPECT_EQ(three.as<OtherCountField>(), nullptr);

  std::unique_ptr<Field> clone = three->clone();
  EXPECT_NE(clone.get(), &three.get());
  EXPECT_TRUE(clone->equals(*three));
  EXPECT_EQ(clone->type_identity(), typeid(CountField));
}

TEST(DynFieldTest, IsExternallyTaggedAndNeverNull) {
  // Tagged externally with kTypeName; the payload is what serialise writes.
  EXPECT_EQ(json_of(DynField::make<CountField>(7)), R"({"CountField":7})");
  EXPECT_EQ(json_of(DynField::make<OtherCountField>(0)), R"({"OtherCountField":0})");
  // A null pointer is rejected when the DynField is built, which is what keeps every DynField
  // non-null.
  EXPECT_THROW(DynField(std::shared_ptr<const Field>()), InternalFailure);
}

TEST(FieldParserTest, KeysOnlyItsOwnKindAndCopiesKeepTheKind) {
  const CountParser parser;
  // Path p.count with positional options x and y, so the count is 2.
  ComposedIdentifier identifier{{"p", "count"}, {"x", "y"}, {}};
  const DynField field = parser.parse("count", identifier).value();
  EXPECT_EQ(parser.key(field), "count:{n=\"2\"}");
  std::string out = "prefix.";
  parser.write_key(*field, out);
  // write_key appends to text already present, while key returns the key alone.
  EXPECT_EQ(out, "prefix.count:{n=\"2\"}");

  try {
    // Keying another kind throws InternalFailure with the message passed to field_of_kind.
    parser.key(DynField::make<OtherCountField>(2));
    ADD_FAILURE() << "a field of another kind was keyed";
  } catch (const InternalFailure& failure) {
    EXPECT_STREQ(failure.what(), "Parser was switched during runtime");
  }

  // The clone keeps its concrete kind and its type name, and produces the same key.
  std::unique_ptr<FieldParser> copy = parser.clone();
  EXPECT_NE(copy->as<CountParser>(), nullptr);
  EXPECT_EQ(copy->as<EmptyFieldParser>(), nullptr);
  EXPECT_EQ(copy->type_name(), "CountParser");
  EXPECT_EQ(copy->key(field), parser.key(field));
  EXPECT_EQ(parser.parse("size", identifier).error().message(), "Unknown field size");
}

TEST(EmptyFieldParserTest, RejectsEveryMetricAndMakesNoKeys) {
  const EmptyFieldParser parser;
  ComposedIdentifier identifier{{"all", "wallet_holdings"}, {"USDC"}, {{"token", "ETH"}}};
  // Every metric is rejected, including the empty name, each with a single error that has no
  // causes.
  for (const std::string metric : {"wallet_holdings", "market_spot", "", "x"}) {
    auto result = parser.parse(metric, identifier);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Unknown field " + metric);
    EXPECT_FALSE(result.error().has_causes());
  }
  // No field kind can be keyed, so key always throws.
  EXPECT_THROW(parser.key(DynField::make<CountField>(1)), InternalFailure);

  testing::JsonTextWriter writer;
  // EmptyFieldParser serialises as null, while CountParser's empty record becomes {}.
  serialise_tagged(*parser.clone(), writer);
  EXPECT_EQ(writer.text(), R"({"EmptyFieldParser":null})");
  testing::JsonTextWriter count_writer;
  serialise_tagged(CountParser(), count_writer);
  EXPECT_EQ(count_writer.text(), R"({"CountParser":{}})");
}

struct KeyCase {
  SimulationField field;
  std::string key_text;
  std::string stored;
};

TEST(SimulationFieldTest, KeyTextPrefixesAgentAndRegisteredProtocol) {
  const DynField plain = DynField::make<CountField>(0);
  const DynField optioned = DynField::make<CountField>(1);
  const std::vector<KeyCase> cases = {
      {BaseField{plain}, "count", R"({"BaseField":{"field":{"CountField":0}}})"},
      {ProtocolField{optioned, key("pool")}, "pool.count:{n=\"1\"}",
       R"({"ProtocolField":{"field":{"CountField":1},"protocol":"pool"}})"},
      {AgentProtocolField{plain, key("pool"), name("alice")}, "alice.pool.count",
       R"({"AgentProtocolField":{"field":{"CountField":0},"protocol":"pool","agent":"alice"}})"},
      {ProtocolField{plain, key(kUpperAddress)}, kUpperAddress + ".count",
       R"({"ProtocolField":{"field":{"CountField":0},"protocol":")" + kUpperAddress + R"("}})"},
  };
  const CountParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_text);
    EXPECT_EQ(simulation_field_key(c.field, parser), c.key_text);
    EXPECT_EQ(json_of(c.field), c.stored);
  }
}

TEST(SimulationFieldTest, EqualityAndHashCompareAlternativeThenFields) {
  const DynField field = DynField::make<CountField>(0);
  const SimulationField upper = ProtocolField{field, key(kUpperAddress)};
  const SimulationField lower = ProtocolField{DynField::make<CountField>(0), key(kLowerAddress)};
  // Addresses that differ only in case compare equal and hash equal, although the key text above
  // keeps the case as written.
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(std::hash<SimulationField>()(upper), std::hash<SimulationField>()(lower));

  // Seven values that differ in alternative, protocol, agent, field kind or count.
  const std::vector<SimulationField> distinct = {
      BaseField{field},
      ProtocolField{field, key("pool")},
      ProtocolField{field, key("pool2")},
      ProtocolField{DynField::make<OtherCountField>(0), key("pool")},
      ProtocolField{DynField::make<CountField>(1), key("pool")},
      AgentProtocolField{field, key("pool"), name("alice")},
      AgentProtocolField{field, key("pool"), name("bob")},
  };
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    // Every pair is compared, so each value must equal only itself.
    for (std::size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << "," << j;
  }
  // protocol() is null for a BaseField, and agent() is null for a ProtocolField.
  EXPECT_EQ(distinct[0].protocol(), nullptr);
  EXPECT_EQ(distinct[1].agent(), nullptr);
  EXPECT_EQ(distinct[5].agent()->text(), "alice");
}

TEST(SimulationFieldTest, StructuralBytesAreIndexFieldProtocolAgent) {
  using B = std::vector<unsigned char>;
  // Little-endian: the lowest byte comes first.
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
  const DynField field = DynField::make<CountField>(5);
  // A BaseField gives its alternative index 0, then the CountField payload 5.
  EXPECT_EQ(bytes_of(SimulationField(BaseField{field})), concat({le64(0), le64(5)}));
  // An AgentProtocolField gives index 2, count 5 and the word 1, then the protocol and the agent
  // names, each followed by a 0xFF byte.
  EXPECT_EQ(bytes_of(SimulationField(AgentProtocolField{field, key("p"), name("a")})),
            concat({le64(2), le64(5), le64(1), B{'p', 0xFF}, B{'a', 0xFF}}));
}

struct LookupCase {
  FieldLookupError error;
  std::string message;
};

TEST(FieldLookupErrorTest, Messages) {
  const std::vector<std::string> four = {"a", "b", "c", "d"};
  // Options print positional values first, then named ones sorted by name with equal names kept in
  // order; "B" sorts before "b", and an empty positional value prints as "". A parse error shows
  // only its outermost message.
  const std::vector<LookupCase> cases = {
      {FieldLookupError::unknown_protocol("nosuch"), "Unknown protocol nosuch"},
      {FieldLookupError::unknown_protocol(kLowerAddress), "Unknown protocol " + kLowerAddress},
      {FieldLookupError::unknown_agent("bob"), "Unknown agent bob"},
      {FieldLookupError::parse_error(Error("inner cause").context("Error in option pair:")),
       "Error parsing field: Error in option pair:"},
      {FieldLookupError::invalid_identifier(ComposedIdentifier{four, {}, {}}), "Invalid identifier a.b.c.d"},
      {FieldLookupError::invalid_identifier(ComposedIdentifier{four, {"p"}, {{"z", "1"}, {"a", "2"}}}),
       "Invalid identifier a.b.c.d:{\"p\", a=\"2\", z=\"1\"}"},
      {FieldLookupError::invalid_identifier(ComposedIdentifier{four, {"x", ""}, {}}),
       "Invalid identifier a.b.c.d:{\"x\", \"\"}"},
      {FieldLookupError::invalid_identifier(ComposedIdentifier{four, {}, {{"b", "2"}, {"B", "1"}, {"b", "0"}}}),
       "Invalid identifier a.b.c.d:{B=\"1\", b=\"2\", b=\"0\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // Wrapping in FieldError keeps the message and adds no causes.
    EXPECT_EQ(FieldError(c.error).message(), c.message);
    EXPECT_FALSE(FieldError(c.error).to_error().has_causes());
  }
  // An InvalidIdentifier built from syntax text gets the "Syntax Error: " prefix.
  EXPECT_EQ(FieldError(FieldError::InvalidIdentifier{"error at 1:5: expected EOF"}).message(),
            "Syntax Error: error at 1:5: expected EOF");
}

}  // namespace
}  // namespace vorelm
