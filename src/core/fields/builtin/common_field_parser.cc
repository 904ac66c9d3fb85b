/*
 * Parses and writes back the common.market_spot field. parse accepts only that metric, takes its
 * single pair option through OptionReader, and resolves both symbols to positions in the parser's
 * whitelist. check_field confirms that a stored field is a CommonField and that both of its
 * positions are in that whitelist. write_key turns the positions back into symbol text through the
 * same whitelist.
 */
#include "fields/builtin/common_field_parser.h"

#include "fields/builtin/option_reader.h"
#include "fields/field_errors.h"

namespace vorelm {

namespace {

constexpr std::string_view kMarketSpot = "market_spot";
constexpr std::string_view kPairOption = "pair";

// Joins the symbol texts with ", " inside brackets in whitelist order; an empty whitelist gives
// "[]".
std::string describe_whitelist(const Whitelist& whitelist) {
  std::string out = "[";
  for (std::size_t i = 0; i < whitelist.size(); ++i) {
    if (i > 0) out += ", ";
    out += whitelist.symbols()[i].text();
  }
  out += ']';
  return out;
}

}  // namespace

std::string CommonField::describe() const {
  // Shows positions rather than symbol texts, because the field does not hold the whitelist that
  // gives them meaning.
  return "CommonField::MarketSpot { base: " + std::to_string(spot_.pair.base.position) +
         ", quote: " + std::to_string(spot_.pair.quote.position) + " }";
}

void CommonField::serialise(types::ValueWriter& out) const {
  out.begin_variant("MarketSpot");
  out.begin_record(1);
  out.field("pair");
  spot_.pair.serialise(out);
  out.end_record();
  out.end_variant();
}

std::string CommonFieldParser::describe() const {
  return "CommonFieldParser { whitelist: " + describe_whitelist(whitelist_) + " }";
}

void CommonFieldParser::serialise(types::ValueWriter& out) const {
  out.begin_record(1);
  out.field("whitelist");
  whitelist_.serialise(out);
  out.end_record();
}

Result<DynField> CommonFieldParser::parse(std::string_view metric, const ComposedIdentifier& identifier) const {
  // Any other metric fails before the options are read, and the error names market_spot as the one
  // known metric.
  if (metric != kMarketSpot) return Unexpected(unknown_field_error(metric, {std::string(kMarketSpot)}));
  OptionReader options(identifier);
  // take_first has to run before finish, because finish counts position 0 as consumed only after
  // take_first has been called.
  const std::string text = VORELM_TRY(options.take_first(kPairOption));
  auto pair = whitelist_.pair_of(text);
  // A symbol missing from the whitelist or a malformed pair is reported under "Error in option
  // pair:".
  if (!pair) return Unexpected(option_conversion_error(kPairOption, whitelist_.lookup_error(pair.error())));
  // Runs after the conversion, so a bad pair is reported ahead of any leftover option.
  VORELM_TRY(options.finish());
  return DynField::make<CommonField>(CommonField::MarketSpot{*pair});
}

Result<void> CommonFieldParser::check_field(const Field& field) const {
  const CommonField* common = VORELM_TRY(stored_field_of_kind<CommonField>(field));
  VORELM_TRY(check_stored_position(common->market_spot().pair.base, &whitelist_));
  return check_stored_position(common->market_spot().pair.quote, &whitelist_);
}

void CommonFieldParser::write_key(const Field& field, std::string& out) const {
  const auto& spot = field_of_kind<CommonField>(field, "Parser was switched during runtime").market_spot();
  out += kMarketSpot;
  out += ":{";
  out += kPairOption;
  out += "=\"";
  // Example: with whitelist [ETH, USDC] and stored base 0, quote 1, this writes
  // market_spot:{pair="ETH/USDC"}.
  out += whitelist_.symbol_at(spot.pair.base).text();
  out += '/';
  out += whitelist_.symbol_at(spot.pair.quote).text();
  out += "\"}";
}

}  // namespace vorelm
