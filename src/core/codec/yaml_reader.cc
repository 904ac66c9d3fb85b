/*
 * Builds a document value from YAML text by pulling libyaml events one at a time and assembling
 * containers on a stack of open nodes. Scalars are resolved by their tag or, when plain and
 * untagged, by resolve_plain. Each finished scalar, alias copy or closed container is attached to
 * the innermost open container, as an array item or alternately as a map key and then its value;
 * with no container open it becomes the root. Anchors keep a copy of their finished node with its
 * height and byte size, aliases attach that copy, and both count against one byte budget set from
 * the text's length. Without libyaml, read_yaml only fails.
 */
#include "codec/yaml_reader.h"

#ifdef VORELM_HAVE_YAML

#include <yaml.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/float_text.h"

namespace vorelm {

namespace {

// libyaml gives standard tags with the "!!" handle expanded, so "!!str" arrives as this prefix
// followed by "str".
constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// libyaml marks are 0-based; adding one gives the 1-based " at line L column C" suffix that every
// error ends with.
std::string at_mark(const yaml_mark_t& mark) {
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// The mark's index becomes the offset, and line and column are made 1-based as in at_mark.
SourcePosition position_of(const yaml_mark_t& mark) {
  return {static_cast<std::uint64_t>(mark.index), static_cast<std::uint32_t>(mark.line + 1),
          static_cast<std::uint32_t>(mark.column + 1)};
}

// For a container start event this end is later replaced by the end event's mark when the
// container closes.
DocOrigin origin_of(const yaml_event_t& event) {
  DocOrigin origin;
  origin.format = SourceFormat::Yaml;
  origin.start = position_of(event.start_mark);
  origin.end = position_of(event.end_mark);
  return origin;
}

std::string copy_limit_message(std::size_t limit) {
  return "YAML anchors and aliases copy more than " + std::to_string(limit) + " bytes";
}

// A null pointer, as for an absent tag or anchor, becomes an empty view, so callers only need to
// test empty().
std::string_view text_of(const yaml_char_t* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An empty text is rejected, so a lone "+" or "-" is never taken for a number.
bool all_of(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!accept(c)) return false;
  }
  return true;
}

// Callers pass only digits already checked for the base: any character that is not 0-9 or a-f is
// taken as an uppercase hex digit.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, unsigned base) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      digit = static_cast<unsigned>(c - 'A' + 10);
    }
    // Stops before value * base + digit passes the maximum; in base 10, value 1844674407370955161
    // with digit 6 exceeds (max - 6) / 10 = 1844674407370955160, so nullopt.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Optional sign, digits with an optional fraction needing a digit on at least one side of the
// point ("5." and ".5" pass, "." fails), then an optional exponent that needs a digit ("1e5"
// passes, "1e" fails); nothing may follow.
bool is_float_form(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t integer_digits = 0, fraction_digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++integer_digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) ++fraction_digits;
  }
  if (integer_digits + fraction_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// The core schema's reading of a plain scalar.
DocValue::Data resolve_plain(std::string_view text) {
  // The empty text is handled first, which also keeps every later text[0] in range.
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return DocNull{};
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  const bool signed_form = text[0] == '+' || text[0] == '-';
  const std::string_view unsigned_text = signed_form ? text.substr(1) : text;
  // Only digits after an optional sign: a decimal integer.
  if (all_of(unsigned_text, is_digit)) {
    const bool negative = text[0] == '-';
    if (const auto magnitude = parse_unsigned(unsigned_text, 10)) {
      if (!negative) return *magnitude;
      // "-0" gives unsigned zero, since Int holds only negative integers.
      if (*magnitude == 0) return std::uint64_t{0};
      // Magnitudes up to 2^63 fit as negatives: 0 - magnitude wraps in unsigned arithmetic and the
      // cast yields the negative value, so 9223372036854775808 with a minus sign becomes the
      // smallest int64.
      if (*magnitude <= std::uint64_t{1} << 63) return static_cast<std::int64_t>(0 - *magnitude);
    }
    // Too large for 64 bits: the nearest double, as for any other long decimal.
    if (const auto value = float_from_text(negative ? text : unsigned_text)) return *value;
    // When float_from_text gives no value, the result is an infinity with the text's sign.
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The 0o and 0x prefixes are lowercase only, take no sign and need at least one digit after
  // them.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'x')) {
    const std::string_view digits = text.substr(2);
    const bool octal = text[1] == 'o';
    const bool ok = octal ? all_of(digits, [](char c) { return c >= '0' && c <= '7'; })
                          : all_of(digits, [](char c) {
                              return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                            });
    if (ok) {
      if (const auto value = parse_unsigned(digits, octal ? 8 : 16)) return *value;
    }
    // A prefixed text with wrong digits or too large for 64 bits stays a string, unlike a long
    // decimal, which becomes a double.
    return std::string(text);
  }
  if (is_float_form(text)) {
    // A leading "+" is dropped before float_from_text; a "-" is kept.
    const std::string_view body = text[0] == '+' ? text.substr(1) : text;
    if (const auto value = float_from_text(body)) return *value;
    return body[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // .inf takes either sign, but .nan only unsigned: "-.nan" falls through to a string.
  const std::string_view special = signed_form ? text.substr(1) : text;
  if (special == ".inf" || special == ".Inf" || special == ".INF") {
    return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (!signed_form && (text == ".nan" || text == ".NaN" || text == ".NAN")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Everything else, such as "yes", "1_000" or "0b101", is a string.
  return std::string(text);
}

// The event is freed only once a successful parse has set owned, so a failed parse deletes nothing
// and an early return still frees the current event.
struct Event {
  yaml_event_t raw{};
  bool owned = false;
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (owned) yaml_event_delete(&raw);
  }
};

// What an anchor keeps: a copy of its node, the node's height for the depth check on aliases, and
// its byte size, charged again on each alias.
struct Anchored {
  DocValue value;
  std::size_t height = 0;
  std::size_t bytes = 0;
};

// A container still being filled; key holds a map key until its value arrives, and anchor is
// recorded only when the container closes.
struct OpenNode {
  DocValue container;
  std::optional<DocValue> key;
  std::string anchor;
};

class YamlBuilder {
 public:
  // The budget is 4 bytes per text byte plus 1 MiB: a 1,000-byte text allows 4,000 + 1,048,576 =
  // 1,052,576 bytes of anchor and alias copies.
  explicit YamlBuilder(std::string_view text)
      : copy_bytes_limit_(text.size() * kYamlCopyBytesPerTextByte + kYamlCopyBytesAllowance) {
    if (!yaml_parser_initialize(&parser_)) internal_failure("cannot initialise the YAML parser");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~YamlBuilder() { yaml_parser_delete(&parser_); }
  YamlBuilder(const YamlBuilder&) = delete;
  YamlBuilder& operator=(const YamlBuilder&) = delete;

  // Each event is freed at the end of its iteration, so everything kept from it is copied out
  // first, such as the scalar text and the anchor name.
  Result<DocValue> run() {
    std::size_t documents = 0;
    while (true) {
      Event event;
      if (!yaml_parser_parse(&parser_, &event.raw)) return fail(parser_error());
      event.owned = true;
      const yaml_event_t& e = event.raw;
      switch (e.type) {
        case YAML_NO_EVENT:
        case YAML_STREAM_START_EVENT:
        case YAML_DOCUMENT_END_EVENT: break;
        case YAML_STREAM_END_EVENT: {
          // The root is returned at stream end rather than document end, so a second document is
          // still caught by the count below.
          if (root_) return std::move(*root_);
          DocOrigin origin;
          origin.format = SourceFormat::Yaml;
          // With no root value, the result is null placed, start and end, at the stream end mark.
          origin.start = origin.end = position_of(e.start_mark);
          if (origin.start.line == 0) origin.start.line = origin.end.line = 1;
          return DocValue(DocNull{}, origin);
        }
        case YAML_DOCUMENT_START_EVENT:
          // One document start is allowed; the second fails at its own start mark.
          if (++documents > 1) return fail("expected a single YAML document, found another" + at_mark(e.start_mark));
          break;
        case YAML_SCALAR_EVENT: {
          // The scalar is remembered under its anchor before it is attached, so a later alias can
          // copy it.
          DocValue value = VORELM_TRY(scalar(e));
          VORELM_TRY(remember(text_of(e.data.scalar.anchor), value, e.start_mark));
          VORELM_TRY(attach(std::move(value)));
          break;
        }
        case YAML_ALIAS_EVENT: VORELM_TRY(alias(e)); break;
        case YAML_SEQUENCE_START_EVENT:
          VORELM_TRY(open(e, text_of(e.data.sequence_start.tag), text_of(e.data.sequence_start.anchor), false));
          break;
        case YAML_MAPPING_START_EVENT:
          VORELM_TRY(open(e, text_of(e.data.mapping_start.tag), text_of(e.data.mapping_start.anchor), true));
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          // The matching start event pushed this node; its end is set from the end mark, and its
          // anchor is stored only now that it is complete.
          OpenNode node = std::move(open_.back());
          open_.pop_back();
          node.container.origin().end = position_of(e.end_mark);
          VORELM_TRY(remember(node.anchor, node.container, e.end_mark));
          VORELM_TRY(attach(std::move(node.container)));
          break;
        }
      }
    }
  }

 private:
  // Reader errors give a byte offset; scanner and parser errors give the problem's mark and, when
  // libyaml names one, the context with its mark.
  std::string parser_error() const {
    const std::string problem = parser_.problem ? parser_.problem : "unknown problem";
    switch (parser_.error) {
      case YAML_MEMORY_ERROR: return "out of memory while reading YAML";
      case YAML_READER_ERROR: return problem + " at byte " + std::to_string(parser_.problem_offset);
      default: {
        std::string text = problem + at_mark(parser_.problem_mark);
        if (parser_.context) text += ", " + std::string(parser_.context) + at_mark(parser_.context_mark);
        return text;
      }
    }
  }

  // Untagged plain scalars go through the core schema and untagged quoted or block ones stay
  // strings; "!" and !!str force a string; any other tag resolves the text as plain and then
  // requires the result's kind to fit the tag.
  Result<DocValue> scalar(const yaml_event_t& e) {
    const std::string_view text(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    const std::string_view tag = text_of(e.data.scalar.tag);
    const bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    DocValue::Data data;
    if (tag.empty()) {
      data = plain ? resolve_plain(text) : DocValue::Data(std::string(text));
    } else if (tag == "!" || tag == std::string(kTagPrefix) + "str") {
      data = std::string(text);
    } else {
      // A tag without the standard prefix, such as a local "!thing", has an empty name and fails
      // as unsupported.
      const std::string_view name = tag.starts_with(kTagPrefix) ? tag.substr(kTagPrefix.size()) : std::string_view();
      data = resolve_plain(text);
      // The alternative's index is taken as its DocKind, so Data's alternatives stand in DocKind's
      // order.
      const auto kind = static_cast<DocKind>(data.index());
      bool fits;
      if (name == "null") {
        fits = kind == DocKind::Null;
      } else if (name == "bool") {
        fits = kind == DocKind::Bool;
      } else if (name == "int") {
        fits = kind == DocKind::Int || kind == DocKind::UInt;
      } else if (name == "float") {
        // !!float also takes integer forms, turned into a double: "!!float 3" gives 3.0.
        fits = kind == DocKind::Float || kind == DocKind::Int || kind == DocKind::UInt;
        if (const auto* u = std::get_if<std::uint64_t>(&data)) data = static_cast<double>(*u);
        if (const auto* i = std::get_if<std::int64_t>(&data)) data = static_cast<double>(*i);
      } else {
        return fail("unsupported YAML tag `" + std::string(tag) + "`" + at_mark(e.start_mark));
      }
      // For example "!!int 1.5" or "!!bool 1" fails here.
      if (!fits) {
        return fail("invalid value `" + std::string(text) + "` for YAML tag `" + std::string(tag) + "`" +
                    at_mark(e.start_mark));
      }
    }
    return DocValue(std::move(data), origin_of(e));
  }

  // A container may carry no tag, the non-specific "!", or its own standard tag; !!seq on a
  // mapping fails.
  Result<void> open(const yaml_event_t& e, std::string_view tag, std::string_view anchor, bool is_map) {
    const std::string expected = std::string(kTagPrefix) + (is_map ? "map" : "seq");
    if (!tag.empty() && tag != expected && tag != "!") {
      return fail("unsupported YAML tag `" + std::string(tag) + "`" + at_mark(e.start_mark));
    }
    // open_.size() + 1 is the new container's level, so level 127 opens and level 128 fails.
    if (open_.size() + 1 > kYamlMaxDepth) return fail("recursion limit exceeded" + at_mark(e.start_mark));
    OpenNode node;
    node.container = DocValue(is_map ? DocValue::Data(DocMap{}) : DocValue::Data(DocArray{}), origin_of(e));
    node.anchor = std::string(anchor);
    open_.push_back(std::move(node));
    return {};
  }

  Result<void> alias(const yaml_event_t& e) {
    const std::string name(text_of(e.data.alias.anchor));
    const auto found = anchors_.find(name);
    // An anchor is known once its node is complete, so an alias inside its own
    // anchored node (a cycle) is unknown too.
    if (found == anchors_.end()) return fail("unknown YAML anchor `" + name + "`" + at_mark(e.start_mark));
    const Anchored& anchored = found->second;
    // The copy's depth is the open count where it lands plus the anchored node's height, checked
    // against the same limit as open().
    if (open_.size() + anchored.height > kYamlMaxDepth) {
      return fail("recursion limit exceeded" + at_mark(e.start_mark));
    }
    // The full size of the anchored node is charged before the copy is made, so a run of aliases
    // stops before the memory is spent.
    VORELM_TRY(count_copy(anchored.bytes, e.start_mark));
    DocValue copy = anchored.value;
    // Only the copy's own origin moves to the alias; values inside it keep the places of the
    // anchored node.
    copy.origin() = origin_of(e);
    return attach(std::move(copy));
  }

  // The anchor's copy counts against the same budget as the aliases' copies: nested
  // anchors would otherwise keep one copy of a long text per level.
  Result<void> remember(std::string_view anchor, const DocValue& value, const yaml_mark_t& mark) {
    // Without an anchor nothing is stored and nothing charged.
    if (anchor.empty()) return {};
    const std::size_t bytes = doc_bytes(value);
    VORELM_TRY(count_copy(bytes, mark));
    // A later anchor with the same name replaces the earlier one, so aliases copy the most recent
    // node of that name; the replaced node's bytes stay charged.
    anchors_[std::string(anchor)] = Anchored{value, doc_height(value), bytes};
    return {};
  }

  // The total only grows during a read, so the limit bounds all copies together, not each one.
  Result<void> count_copy(std::size_t bytes, const yaml_mark_t& mark) {
    copy_bytes_ += bytes;
    if (copy_bytes_ <= copy_bytes_limit_) return {};
    return fail(copy_limit_message(copy_bytes_limit_) + at_mark(mark));
  }

  Result<void> attach(DocValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return {};
    }
    OpenNode& top = open_.back();
    // A container that is not an array is a map: the first value waiting is its key, the next one
    // pairs with it.
    if (auto* items = std::get_if<DocArray>(&top.container.data())) {
      items->push_back(std::move(value));
    } else if (!top.key) {
      top.key = std::move(value);
    } else {
      // Entries keep text order and a repeated key is appended like any other.
      std::get<DocMap>(top.container.data()).push_back(DocEntry{std::move(*top.key), std::move(value)});
      top.key.reset();
    }
    return {};
  }

  yaml_parser_t parser_{};
  std::vector<OpenNode> open_;
  std::optional<DocValue> root_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::size_t copy_bytes_ = 0;
  std::size_t copy_bytes_limit_;
};

}  // namespace

// The builder, with the parser reading the text in place, lives only for this call.
Result<DocValue> read_yaml(std::string_view text) { return YamlBuilder(text).run(); }

}  // namespace vorelm

#else  // no libyaml

namespace vorelm {

// Built without libyaml, every text fails, the empty one included.
Result<DocValue> read_yaml(std::string_view) { return fail("YAML support is not built into this module"); }

}  // namespace vorelm

#endif
