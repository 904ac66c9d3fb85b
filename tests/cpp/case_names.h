// Names and printed values for the cases of parameterised tests, so that
// --gtest_list_tests and failure reports say which case ran (the default name is a bare
// index, and gtest's byte dump of a struct holds pointers that change from build to
// build). Both come from the first member the case type has among the usual ones (its
// input text, label, ...): the name cuts it to [A-Za-z0-9_], shortens it and makes it
// unique by the case's index; the printed value is the whole text, quoted and escaped.
// The printer serves every case type declared in the test file's anonymous namespace
// inside vorelm, where gtest finds it by argument-dependent lookup.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace case_names_detail {

inline constexpr std::size_t kMaxLength = 40;

template <class T>
std::string label_of(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_arithmetic_v<T>) {
    std::ostringstream out;
    out << value;
    return out.str();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (requires { value.has_value(); *value; }) {
    return value.has_value() ? label_of(*value) : std::string("none");
  } else {
    return {};
  }
}

// What a case type without any of the members below has.
struct NoLabel {};

template <class Case>
auto member_label(const Case& c) {
  if constexpr (requires { c.label; }) {
    return label_of(c.label);
  } else if constexpr (requires { c.name; }) {
    return label_of(c.name);
  } else if constexpr (requires { c.text; }) {
    return label_of(c.text);
  } else if constexpr (requires { c.input; }) {
    return label_of(c.input);
  } else if constexpr (requires { c.steps; }) {
    return label_of(c.steps);
  } else if constexpr (requires { c.filter; }) {
    return label_of(c.filter);
  } else if constexpr (requires { c.window; }) {
    return label_of(c.window);
  } else if constexpr (requires { c.values; }) {
    return label_of(c.values);
  } else if constexpr (requires { c.decimal; }) {
    return label_of(c.decimal);
  } else if constexpr (requires { c.a; c.op; c.b; }) {
    return label_of(c.a) + " " + label_of(c.op) + " " + label_of(c.b);
  } else if constexpr (requires { c.x; c.y; }) {
    return label_of(c.x) + " " + label_of(c.y);
  } else if constexpr (requires { c.x; }) {
    return label_of(c.x);
  } else if constexpr (requires { c.value; }) {
    return label_of(c.value);
  } else if constexpr (requires { c.size; }) {
    return label_of(c.size);
  } else if constexpr (requires { c.signature; }) {
    return label_of(c.signature);
  } else if constexpr (requires { c.key_text; }) {
    return label_of(c.key_text);
  } else if constexpr (requires { c.message; }) {
    return label_of(c.message);
  } else {
    return NoLabel{};
  }
}

template <class Case>
std::string label_of_case(const Case& c) {
  if constexpr (std::is_arithmetic_v<Case> || std::is_convertible_v<const Case&, std::string_view>) {
    return label_of(c);
  } else if constexpr (std::is_same_v<decltype(member_label(c)), NoLabel>) {
    return {};
  } else {
    return member_label(c);
  }
}

// A case struct that gtest would print as bytes: one with a label member and no printer
// of its own.
template <class Case>
concept PrintedByLabel = std::is_class_v<Case> && !std::is_convertible_v<const Case&, std::string_view> &&
                         !std::is_same_v<decltype(member_label(std::declval<const Case&>())), NoLabel> &&
                         !requires(std::ostream& out, const Case& c) { out << c; };

inline std::string sanitise(std::string_view text, std::size_t index) {
  std::string out;
  bool gap = false;
  for (const char& ch : text) {
    if (out.size() >= kMaxLength) break;
    const bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (ch == '-' && &ch + 1 != text.data() + text.size() && (&ch)[1] >= '0' && (&ch)[1] <= '9') {
      // Keeps -1 and 1 apart in the name.
      if (!out.empty()) out += '_';
      out += "minus";
      gap = true;
    } else if (word) {
      if (gap && !out.empty()) out += '_';
      out += ch;
      gap = false;
    } else {
      gap = true;
    }
  }
  // Inputs made of bytes or punctuation only (a codec's raw input) are named by their hex.
  if (out.empty() && !text.empty()) {
    static constexpr char kHex[] = "0123456789abcdef";
    out = "x";
    for (std::size_t i = 0; i < text.size() && out.size() < kMaxLength; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  if (out.empty()) out = "empty";
  return out + "_" + std::to_string(index);
}

}  // namespace case_names_detail

// The fourth argument of INSTANTIATE_TEST_SUITE_P.
struct ReadableCaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return case_names_detail::sanitise(case_names_detail::label_of_case(info.param), info.index);
  }
};

namespace vorelm {
namespace {

// gtest's printer of parameters and failure values, for the case structs of one test file.
template <class Case>
  requires case_names_detail::PrintedByLabel<Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << testing::PrintToString(case_names_detail::member_label(c));
}

}  // namespace
}  // namespace vorelm
