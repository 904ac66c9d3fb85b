/*
 * Renders a bound option value in four forms: key text, hash input, stored form and debugging
 * text. Each method dispatches on the variant with std::visit, and write_text also needs the
 * parser's whitelist to turn stored positions back into symbols.
 */
#include "fields/config/parameter_value.h"

#include <array>
#include <string_view>
#include <type_traits>

namespace vorelm {

namespace {

// A position only means something within a whitelist, so a null one here is an internal failure,
// not a user error.
const Whitelist& whitelist_for_position(const Whitelist* whitelist) {
  if (whitelist == nullptr) internal_failure("A token position was bound without a whitelist");
  return *whitelist;
}

}  // namespace

void ConfigFieldParameterValue::write_text(const Whitelist* whitelist, std::string& out) const {
  struct Writer {
    const Whitelist* whitelist;
    std::string& out;
    void operator()(const types::TokenSymbol& symbol) const { out += symbol.text(); }
    // A position is written as the symbol listed there, so a key reads the same whether the token
    // was stored by position or by symbol.
    void operator()(const WhitelistIndex& index) const { out += whitelist_for_position(whitelist).symbol_at(index).text(); }
    void operator()(const types::TokenSymbolPair& pair) const { out += pair.text(); }
    // Example: with a whitelist A, B, C, base at position 0 and quote at position 2 give the text
    // A/C.
    void operator()(const TokenIdPair& pair) const {
      const Whitelist& list = whitelist_for_position(whitelist);
      out += list.symbol_at(pair.base).text();
      out += '/';
      out += list.symbol_at(pair.quote).text();
    }
    void operator()(const types::Identifier& identifier) const { out += identifier.text(); }
    void operator()(const types::IdentifierOrAddr& name) const { out += name.text(); }
    void operator()(const types::EthAddress& address) const { out += address.text(); }
    void operator()(const std::string& text) const { out += text; }
    void operator()(const None&) const { internal_failure("An omitted option has no text"); }
  };
  std::visit(Writer{whitelist, out}, value_);
}

void ConfigFieldParameterValue::hash_into(types::HashSink& sink) const {
  // The index goes first, so two alternatives whose payloads feed the same bytes still hash apart;
  // None feeds only its index.
  sink.write_index(value_.index());
  std::visit(
      [&sink](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, std::string>) {
          sink.write_text(payload);
        } else if constexpr (!std::is_same_v<T, None>) {
          payload.hash_into(sink);
        }
      },
      value_);
}

void ConfigFieldParameterValue::serialise(types::ValueWriter& out) const {
  const std::string_view name = kAlternativeNames[value_.index()];
  // None has no payload, so it is written as a bare name rather than a one-entry map.
  if (is_none()) {
    out.unit_variant(name);
    return;
  }
  out.begin_variant(name);
  std::visit(
      [&out](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, std::string>) {
          out.text(payload);
        } else if constexpr (!std::is_same_v<T, None>) {
          payload.serialise(out);
        }
      },
      value_);
  out.end_variant();
}

std::string ConfigFieldParameterValue::describe() const {
  // Example: a TokenId at position 3 gives TokenId(3), a TokenIdPair gives TokenIdPair(1, 2), and
  // None gives just None.
  std::string out(kAlternativeNames[value_.index()]);
  std::visit(
      [&out](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, WhitelistIndex>) {
          out += "(" + std::to_string(payload.position) + ")";
        } else if constexpr (std::is_same_v<T, TokenIdPair>) {
          out += "(" + std::to_string(payload.base.position) + ", " + std::to_string(payload.quote.position) + ")";
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += "(" + payload + ")";
        } else if constexpr (std::is_same_v<T, types::TokenSymbolPair>) {
          out += "(" + payload.text() + ")";
        } else if constexpr (!std::is_same_v<T, None>) {
          out += "(" + std::string(payload.text()) + ")";
        }
      },
      value_);
  return out;
}

}  // namespace vorelm
