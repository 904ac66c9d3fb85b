// Immutable text shared by every copy of a value: copying a validated value never
// copies its characters.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorelm::types {

class SharedText {
 public:
  explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

  std::string_view view() const { return *text_; }
  const std::string& str() const { return *text_; }
  // True when both hold the very same buffer (a copy of one another).
  bool shares_with(const SharedText& other) const { return text_ == other.text_; }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace vorelm::types
