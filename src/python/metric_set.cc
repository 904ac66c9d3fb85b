/*
 * Evaluates or replays several compiled Expression and Condition objects over one set of inputs
 * and returns their results as a list. evaluate_together builds one DictDataSource and one
 * SharedReads behind a SharingDataSource, so every member reads through the same shared reads.
 * replay_together builds one DictReplayEntries and gives each member its own MemberReplayEntries
 * over it. for_each_member walks the members and dispatches on type to with_member, which runs the
 * member's checks before calling the body with its tree, sealed parameters and key table.
 */
#include "metric_set.h"

#include <memory>
#include <type_traits>
#include <vector>

#include "compiled_object.h"
#include "condition.h"
#include "eval/shared_reads.h"
#include "expression.h"
#include "module_state.h"
#include "table_input.h"
#include "utc_datetime.h"

namespace vorelm {

namespace {

// One member's view of entries decoded for all: its slots map to entries found by key
// text, since the members' slot tables differ. Entries of the shared table never move.
class MemberReplayEntries final : public ReplayEntries {
 public:
  // Only a reference is kept, so `shared` must outlive this view; in replay_together it is
  // declared before for_each_member runs and each view lasts for one member's replay.
  explicit MemberReplayEntries(ReplayEntries& shared) : shared_(shared) {}

  // Kind 0 picks the instant cache in by_slot_ and kind 1 the series cache, so the two lookups
  // never share a slot table.
  const ReplayEntry& instant_entry(const FieldRef& field) override { return entry(field, 0); }
  const ReplayEntry& series_entry(const FieldRef& field) override { return entry(field, 1); }
  // Errors are not cached: each one goes to the shared table by key.
  Error no_point_error(const FieldRef& field) override { return shared_.no_point_error(by_key(field)); }

 private:
  // The slot is dropped so the shared table finds the entry by key text alone, since a member's
  // slot number has no meaning in the shared table.
  static FieldRef by_key(const FieldRef& field) { return FieldRef{FieldRef::kNoSlot, field.key}; }

  // A slotless field goes to the shared table on every call. A slotted one is looked up once and
  // its pointer kept: slot 3 on an empty cache grows it to four nulls, fills index 3, and later
  // calls read the pointer directly, which relies on shared entries staying put.
  const ReplayEntry& entry(const FieldRef& field, size_t kind) {
    auto read = [&]() -> const ReplayEntry& {
      return kind == 0 ? shared_.instant_entry(by_key(field)) : shared_.series_entry(by_key(field));
    };
    if (field.slot == FieldRef::kNoSlot) return read();
    std::vector<const ReplayEntry*>& slots = by_slot_[kind];
    if (slots.size() <= field.slot) slots.resize(field.slot + 1, nullptr);
    if (slots[field.slot] == nullptr) slots[field.slot] = &read();
    return *slots[field.slot];
  }

  ReplayEntries& shared_;
  // One pointer cache per kind, indexed by the member's own slot numbers.
  std::vector<const ReplayEntry*> by_slot_[2];
};

// Arrow gives "arrow", Pandas and PandasDecimal give "pandas", and Decimal and Float leave the
// switch for "numpy".
const char* condition_output_name(ReplayOutput output) {
  switch (output) {
    case ReplayOutput::Arrow:
      return "arrow";
    case ReplayOutput::Pandas:
    case ReplayOutput::PandasDecimal:
      return "pandas";
    case ReplayOutput::Decimal:
    case ReplayOutput::Float:
      break;
  }
  return "numpy";
}

// The member's checks, as its own eval and replay make them, then `body(compiled tree,
// sealed, keys)`.
template <class Traits, class Body>
Result<PyRef> with_member(PyObject* member, const SharedHold<SealedParametersObject>& parameters, Body&& body) {
  using Methods = CompiledMethods<Traits>;
  // Every later check reads through hold.body(), and the hold stays in scope until `body` returns.
  auto hold = VORELM_TRY(hold_shared(Methods::as_object(member)));
  const auto* compiled = VORELM_TRY(Methods::initialised(hold.body()));
  // A member compiled against other parameters fails here, and the whole call fails before its
  // body runs.
  const SealedParameters* sealed = VORELM_TRY(Methods::matching_parameters(hold.body(), *compiled, parameters));
  std::shared_ptr<const FieldKeyTable> keys = VORELM_TRY(Methods::field_keys(hold.body(), *compiled, parameters.body()));
  return body(Traits{}, compiled->tree, *sealed, *keys);
}

// Runs `body` on each member of the sequence `members`, the results in a list.
template <class Body>
Result<PyRef> for_each_member(PyObject* members, const SharedHold<SealedParametersObject>& parameters, Body&& body) {
  // A list or tuple comes back as is; anything that is not a sequence fails with this message.
  PyRef sequence = PyRef::steal(PySequence_Fast(members, "members must be a sequence of Expression and Condition"));
  if (!sequence) return Unexpected(fetch_python_error());
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence.get());
  // Slots start empty and each is filled with PyList_SET_ITEM, which takes over the result's
  // reference. On an early return the partly filled list is dropped and no partial result is
  // returned.
  PyRef results = PyRef::steal(PyList_New(count));
  if (!results) return Unexpected(fetch_python_error());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* member = PySequence_Fast_GET_ITEM(sequence.get(), i);
    PyRef result;
    // An object of neither type ends the whole call with a conversion error naming the types
    // expected.
    if (PyObject_TypeCheck(member, module_state().expression_type)) {
      result = VORELM_TRY(with_member<ExpressionTraits>(member, parameters, body));
    } else if (PyObject_TypeCheck(member, module_state().condition_type)) {
      result = VORELM_TRY(with_member<ConditionTraits>(member, parameters, body));
    } else {
      return Unexpected(conversion_error(member, "Expression or Condition"));
    }
    PyList_SET_ITEM(results.get(), i, result.release());
  }
  return results;
}

}  // namespace

// Argument positions follow kEvaluateTogetherDoc: 0 members, 1 parameters, 2 timeseries, 3
// last_update_time, 4 current_time, 5 decimals, which goes to TimeseriesInput::from.
PyObject* evaluate_together(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kEvaluateTogetherDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto parameters = VORELM_TRY(bound.convert(1, to_instance<SealedParametersObject>));
    const TimeseriesInput timeseries = VORELM_TRY(
        bound.convert(2, [&](PyObject* object) { return TimeseriesInput::from(object, bound.get(5)); }));
    const std::optional<UtcInstant> last_update_time = VORELM_TRY(bound.convert(3, to_optional_utc_datetime));
    const UtcInstant current_time = VORELM_TRY(bound.convert(4, to_utc_datetime));
    // These three are built once, outside the per-member body, so every member reads through the
    // same shared reads.
    DictDataSource dict(timeseries, nullptr);
    SharedReads reads;
    SharingDataSource source(dict, reads);
    return for_each_member(bound.get(0), parameters, [&](auto traits, const auto& tree, const SealedParameters& sealed,
                                                         const FieldKeyTable& keys) {
      // Each member gets its own start date from its sealed parameters and its own key slots;
      // current_time and last_update_time are the same for all.
      EvaluationContext context{source, sealed, sealed.parameters().start_date(), current_time, last_update_time,
                                &keys.slots};
      return decltype(traits)::evaluate(tree, context);
    });
  });
}

PyObject* replay_together(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kReplayTogetherDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
    const TimeseriesInput timeseries = VORELM_TRY(
        bound.convert(1, [&](PyObject* object) { return TimeseriesInput::from(object, bound.get(6)); }));
    // Instants (index 3) are converted before last_update_times (index 2), because that conversion
    // checks against instants.size().
    const std::vector<UtcInstant> instants = VORELM_TRY(bound.convert(3, to_replay_instants));
    const std::vector<std::optional<UtcInstant>> last_update_times = VORELM_TRY(
        bound.convert(2, [&](PyObject* object) { return to_replay_last_update_times(object, instants.size()); }));
    const BeforeData before_data = VORELM_TRY(bound.convert(4, to_before_data));
    const ReplayOutput output = VORELM_TRY(bound.convert(5, to_replay_output));
    // The conditions' arguments: the same, with their form of the output in its place.
    PyObject* condition_output = VORELM_TRY(interned_text(condition_output_name(output)));
    // Arguments 0 to 6 are kept in order with the output at index 5 replaced. members is left out,
    // so it takes its default.
    PyObject* for_conditions[7] = {bound.get(0), bound.get(1), bound.get(2), bound.get(3),
                                   bound.get(4), condition_output, bound.get(6)};
    const BoundArguments condition_bound = VORELM_TRY(bind_arguments(signature, for_conditions, 7, nullptr));
    // One entry table for all members, so each entry is decoded once.
    DictReplayEntries shared(timeseries, nullptr);
    const ReplayTimes times{instants, last_update_times};
    return for_each_member(bound.get(7), parameters, [&](auto traits, const auto& tree, const SealedParameters& sealed,
                                                         const FieldKeyTable& keys) {
      // A fresh view for each member, because each member's slot numbering differs.
      MemberReplayEntries entries(shared);
      // Conditions replay with condition_bound and expressions with the caller's own arguments.
      const bool condition = std::is_same_v<decltype(traits), ConditionTraits>;
      return decltype(traits)::replay(tree, condition ? condition_bound : bound, entries, sealed, keys.slots, times,
                                      before_data);
    });
  });
}

}  // namespace vorelm
