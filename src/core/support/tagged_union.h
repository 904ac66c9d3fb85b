// Names and indices of the alternatives of a tagged union, derived once from its variant.
//
// A tagged union here is a struct with a `using Variant = std::variant<...>` and a
// `Variant value` member, whose alternatives each declare
// `static constexpr std::string_view kName`. The stored forms write an alternative's name
// and the signature writes its index, so both are a compatibility contract: they come from
// the variant through these templates and nowhere else, and a new alternative only has to
// carry its name.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vorelm {

namespace tagged_union_detail {

template <class Variant>
struct Names;

template <class... Alternatives>
struct Names<std::variant<Alternatives...>> {
  static constexpr std::array<std::string_view, sizeof...(Alternatives)> value = {Alternatives::kName...};
};

template <class Alternative, class Variant>
struct IndexOf;

template <class Alternative, class... Alternatives>
struct IndexOf<Alternative, std::variant<Alternatives...>> {
  static constexpr std::size_t value = [] {
    constexpr bool matches[] = {std::is_same_v<Alternative, Alternatives>...};
    std::size_t found = sizeof...(Alternatives);
    for (std::size_t i = 0; i < sizeof...(Alternatives); ++i)
      if (matches[i]) found = i;
    return found;
  }();
  static_assert(value < sizeof...(Alternatives), "not an alternative of this union");
  static_assert((std::is_same_v<Alternative, Alternatives> + ...) == 1, "an alternative listed twice");
};

template <std::size_t N>
constexpr bool distinct(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (names[i] == names[j]) return false;
  return true;
}

template <std::size_t N>
constexpr bool same_names(const std::array<std::string_view, N>& names, const std::array<std::string_view, N>& expected) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] != expected[i]) return false;
  return true;
}

}  // namespace tagged_union_detail

// The alternative names of `Union` in variant order; a stored reader looks names up in it.
template <class Union>
inline constexpr auto kAlternativeNames = [] {
  constexpr auto names = tagged_union_detail::Names<typename Union::Variant>::value;
  // A reader finds an alternative by its name: two with one name could not be told apart.
  static_assert(tagged_union_detail::distinct(names), "two alternatives share a name");
  return names;
}();

// The index of `Alternative` in `Union`'s variant, usable as a case label.
template <class Union, class Alternative>
inline constexpr std::size_t kAlternativeIndex = tagged_union_detail::IndexOf<Alternative, typename Union::Variant>::value;

// The name of the alternative `node` holds.
template <class Union>
  requires requires(const Union& node) { kAlternativeNames<Union>[node.value.index()]; }
std::string_view alternative_name(const Union& node) {
  return kAlternativeNames<Union>[node.value.index()];
}

// True when `Union`'s alternatives are named `expected`, in this order. For a
// static_assert that pins a stored order: reordering the variant would change stored
// bytes, and the assertion makes that a build failure rather than a silent change.
template <class Union, std::size_t N>
consteval bool alternatives_are(const std::string_view (&expected)[N]) {
  constexpr auto names = kAlternativeNames<Union>;
  if constexpr (names.size() != N) {
    return false;
  } else {
    std::array<std::string_view, N> wanted{};
    for (std::size_t i = 0; i < N; ++i) wanted[i] = expected[i];
    return tagged_union_detail::same_names(names, wanted);
  }
}

}  // namespace vorelm
