/*
 * Answers a tree's reads from the SharedReads maps and goes to `inner` only the first time a key
 * is asked for, storing what it returns. Instant values, decoded series and recorded series are
 * keyed by the field's key text alone, because `by_key` drops the slot. Window reductions are
 * keyed by field key, mapping, values kernel and window bounds.
 */
#include "eval/shared_reads.h"

#include <functional>

namespace vorelm {

namespace {

// A field without a slot: the inner source is shared by trees whose slots differ.
FieldRef by_key(const FieldRef& field) { return FieldRef{FieldRef::kNoSlot, field.key}; }

// On a miss `read` runs, and VORELM_TRY returns a failure before `emplace`, so only successes are
// stored. Hits and misses both return a copy of the stored value.
template <class Map, class Read>
auto remembered(Map& map, std::string_view key, Read&& read) -> Result<typename Map::mapped_type> {
  const std::string text(key);
  if (auto found = map.find(text); found != map.end()) return found->second;
  auto value = VORELM_TRY(read());
  return map.emplace(text, std::move(value)).first->second;
}

}  // namespace

// Every field that the defaulted `==` compares feeds the hash, so equal Reductions hash alike.
// Mapping and kernel count by pointer identity.
size_t SharedReads::ReductionHash::operator()(const Reduction& r) const noexcept {
  size_t h = std::hash<std::string>()(r.key);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<const void*>()(reinterpret_cast<const void*>(r.mapping)));
  mix(std::hash<const void*>()(reinterpret_cast<const void*>(r.kernel)));
  mix(std::hash<int64_t>()(r.begin.seconds) ^ std::hash<int64_t>()(r.end.seconds));
  mix(std::hash<int64_t>()(r.begin.nanos) ^ (std::hash<int64_t>()(r.end.nanos) << 1));
  return h;
}

Result<Number> SharingDataSource::instant_value(const FieldRef& field) {
  return remembered(reads_.instants, field.key, [&] { return inner_.instant_value(by_key(field)); });
}

// The window is ignored: inner is asked for the whole series, so one decoded copy serves every
// window.
Result<TimeSeries> SharingDataSource::series_value(const FieldRef& field, const std::optional<SeriesWindow>&) {
  return remembered(reads_.decoded, field.key, [&] { return inner_.series_value(by_key(field), std::nullopt); });
}

Result<std::optional<RecordedSeriesView>> SharingDataSource::recorded_series(const FieldRef& field) {
  return remembered(reads_.recorded, field.key, [&] { return inner_.recorded_series(by_key(field)); });
}

// Daily functions are left to the default, which reads through the two above.
Result<double> SharingDataSource::reduce_window(const FieldRef& field, ScalarFunction mapping,
                                                const SeriesWindow& window, const SeriesFunction& function,
                                                const void* site) {
  // `site` is not part of the key, so calls from different sites with the same field, functions
  // and bounds share one result.
  SharedReads::Reduction key{std::string(field.key), mapping, function.values_kernel, window.begin, window.end};
  if (auto found = reads_.reductions.find(key); found != reads_.reductions.end()) return found->second;
  // The base implementation runs on this object, so its virtual reads go through the stored series
  // above.
  const double value = VORELM_TRY(EvaluationDataSource::reduce_window(field, mapping, window, function, site));
  reads_.reductions.emplace(std::move(key), value);
  return value;
}

}  // namespace vorelm
