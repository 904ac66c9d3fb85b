// Shared fixture of the analysis and evaluator tests: parameters with one protocol
// "pool" read by a small test parser, an agent alice, common tokens, and a data source
// over a plain map that records what the evaluator asked for.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/custom_function_registration.h"
#include "eval/evaluation_context.h"
#include "fields/field.h"
#include "fields/field_errors.h"
#include "language/composed_identifier.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"
#include "support/time.h"

namespace vorelm::evaluation_test {

// pool.<metric> (price, volume, x, missing) with an optional token option, e.g. pool.volume:{token="ETH"}.
class TestMetric final : public FieldBase<TestMetric> {
 public:
  static constexpr std::string_view kTypeName = "TestMetric";
  TestMetric(std::string metric, std::optional<std::string> token) : metric(std::move(metric)), token(std::move(token)) {}

  std::string describe() const override { return "TestMetric(" + metric + ")"; }
  void serialise(types::ValueWriter& out) const override { out.text(metric); }
  void hash(types::HashSink& sink) const override {
    sink.write_text(metric);
    sink.write_text(token.value_or(""));
  }
  bool operator==(const TestMetric& other) const { return metric == other.metric && token == other.token; }

  std::string metric;
  std::optional<std::string> token;
};

class TestMetricParser final : public FieldParserBase<TestMetricParser> {
 public:
  static constexpr std::string_view kTypeName = "TestMetricParser";

  std::string describe() const override { return "TestMetricParser"; }
  void serialise(types::ValueWriter& out) const override { out.unit_record(); }
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override {
    if (metric != "price" && metric != "volume" && metric != "x" && metric != "missing")
      return Unexpected(unknown_field_error(metric));
    std::optional<std::string> token;
    if (!identifier.positional.empty()) token = identifier.positional.front();
    for (const auto& [name, value] : identifier.named)
      if (name == "token") token = value;
    return DynField::make<TestMetric>(std::string(metric), token);
  }
  void write_key(const Field& field, std::string& out) const override {
    const TestMetric& typed = field_of_kind<TestMetric>(field, "Parser was switched during runtime");
    out += typed.metric;
    if (typed.token) out += ":{token=\"" + *typed.token + "\"}";
  }
  Result<void> check_field(const Field& field) const override {
    VORELM_TRY(stored_field_of_kind<TestMetric>(field));
    return {};
  }
};

inline UtcInstant instant(int32_t year, uint32_t month, uint32_t day, uint32_t hour = 0) {
  return *from_civil(CivilDateTime{year, month, day, hour, 0, 0, 0});
}

inline UtcInstant kStart = instant(2024, 1, 1);

// A builder with agent alice, tokens ETH and USDC, and the protocol pool (unless
// `with_pool` is false), then the custom functions in order.
inline Parameters make_parameters(const std::vector<std::string>& functions = {}, bool with_pool = true) {
  Parameters parameters(kStart);
  const std::vector<std::string> agents = {"alice"};
  const std::vector<std::string> tokens = {"ETH", "USDC"};
  if (!parameters.add_agents(agents)) throw std::runtime_error("add_agents");
  if (!parameters.add_common(tokens)) throw std::runtime_error("add_common");
  if (with_pool &&
      !parameters.registry().add_protocol(
          "pool", ProtocolRegistryEntry(std::make_unique<TestMetricParser>(), std::make_unique<TestMetricParser>())))
    throw std::runtime_error("add_protocol");
  for (const std::string& function : functions) {
    Result<void> added = add_custom_function(parameters, function);
    if (!added) throw std::runtime_error("add_custom_function: " + added.error().full_text());
  }
  return parameters;
}

inline SealedParameters make_sealed(const std::vector<std::string>& functions = {}, bool with_pool = true) {
  return SealedParameters::seal(make_parameters(functions, with_pool));
}

// Key text → an instant value, a series, or the error to report.
class FakeDataSource final : public EvaluationDataSource {
 public:
  using Entry = std::variant<Number, TimeSeries, Error>;

  struct Request {
    bool series = false;
    size_t slot = FieldRef::kNoSlot;
    std::string key;
    std::optional<SeriesWindow> window;
  };

  Result<Number> instant_value(const FieldRef& field) override {
    requests.push_back(Request{false, field.slot, std::string(field.key), std::nullopt});
    const Entry* entry = find(field.key);
    if (entry == nullptr) return Unexpected(missing(field.key));
    if (const Error* error = std::get_if<Error>(entry)) return Unexpected(*error);
    if (const Number* number = std::get_if<Number>(entry)) return *number;
    return Number::from_double(std::get<TimeSeries>(*entry).values().back());
  }

  Result<TimeSeries> series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) override {
    requests.push_back(Request{true, field.slot, std::string(field.key), window});
    const Entry* entry = find(field.key);
    if (entry == nullptr) return Unexpected(missing(field.key));
    if (const Error* error = std::get_if<Error>(entry)) return Unexpected(*error);
    if (const TimeSeries* series = std::get_if<TimeSeries>(entry)) return *series;
    return fail("Cannot extract timeseries on key " + std::string(field.key));
  }

  static Error missing(std::string_view key) { return Error("Undefined key '" + std::string(key) + "'"); }

  std::map<std::string, Entry, std::less<>> entries;
  std::vector<Request> requests;

 private:
  const Entry* find(std::string_view key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }
};

}  // namespace vorelm::evaluation_test
