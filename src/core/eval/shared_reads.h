// Several trees evaluated together over the same data (a set of metrics at one instant):
// what one of them has read, the others find without reading it again.
//
// Each field is looked up, checked and decoded once (by key text, since the trees' slot
// tables differ), and a plain function over a window of a field (the same mapping, the
// same bounds) is computed once. Results are those of the separate evaluations: reads
// are pure functions of the caller's data, which no evaluation changes. Errors are not
// kept: a read that failed is asked for again, and fails again in the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "eval/evaluation_context.h"

namespace vorelm {

// What has been read so far; lives as long as the evaluations that share it, and no longer
// than the source that the reads came from.
class SharedReads {
 public:
  struct Reduction {
    std::string key;
    ScalarFunction mapping;
    ValuesKernel kernel;
    UtcInstant begin;
    UtcInstant end;
    bool operator==(const Reduction&) const = default;
  };
  struct ReductionHash {
    size_t operator()(const Reduction& r) const noexcept;
  };

  std::unordered_map<std::string, Number> instants;
  std::unordered_map<std::string, std::optional<RecordedSeriesView>> recorded;
  std::unordered_map<std::string, TimeSeries> decoded;
  std::unordered_map<Reduction, double, ReductionHash> reductions;
};

// Reads through `inner`, keeping in `reads` what it found.
class SharingDataSource final : public EvaluationDataSource {
 public:
  SharingDataSource(EvaluationDataSource& inner, SharedReads& reads) : inner_(inner), reads_(reads) {}

  Result<Number> instant_value(const FieldRef& field) override;
  // The whole series, decoded once, whatever the window: a source may give more points
  // than the window holds.
  Result<TimeSeries> series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) override;
  Result<std::optional<RecordedSeriesView>> recorded_series(const FieldRef& field) override;
  Result<double> reduce_window(const FieldRef& field, ScalarFunction mapping, const SeriesWindow& window,
                               const SeriesFunction& function, const void* site) override;

 private:
  EvaluationDataSource& inner_;
  SharedReads& reads_;
};

}  // namespace vorelm
