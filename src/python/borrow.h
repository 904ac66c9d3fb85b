// The exclusive or shared hold that a method takes on an object for the length of a
// call. Everything runs under the interpreter lock, so the flag only has to catch
// re-entry: a callback (for example a sequence's iteration) calling back into an
// object that is already in a call.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "support/error.h"

namespace vorelm {

inline std::string already_borrowed_message() { return "Already borrowed"; }
inline std::string already_mutably_borrowed_message() { return "Already mutably borrowed"; }

class BorrowFlag {
 public:
  // Both fail with a library error that reaches Python as RuntimeError.
  Result<void> acquire_shared() {
    if (state_ < 0) return fail(already_mutably_borrowed_message());
    ++state_;
    return {};
  }
  void release_shared() { --state_; }
  Result<void> acquire_exclusive() {
    if (state_ != 0) return fail(already_borrowed_message());
    state_ = -1;
    return {};
  }
  void release_exclusive() { state_ = 0; }

 private:
  int32_t state_ = 0;  // > 0: that many shared holds; -1: one exclusive hold
};

// A hold on an object whose `body` has a BorrowFlag named `borrow`; released when the
// hold goes out of scope.
template <class Object, bool Exclusive>
class Hold {
 public:
  static Result<Hold> take(Object* object) {
    auto& flag = object->body.borrow;
    VORELM_TRY(Exclusive ? flag.acquire_exclusive() : flag.acquire_shared());
    return Hold(object);
  }
  Hold(Hold&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Hold& operator=(Hold&&) = delete;
  ~Hold() {
    if (object_ == nullptr) return;
    if constexpr (Exclusive) {
      object_->body.borrow.release_exclusive();
    } else {
      object_->body.borrow.release_shared();
    }
  }

  Object* object() const { return object_; }
  auto& body() const { return object_->body; }
  auto* operator->() const { return &object_->body; }

 private:
  explicit Hold(Object* object) : object_(object) {}
  Object* object_ = nullptr;
};

template <class Object>
using SharedHold = Hold<Object, false>;
template <class Object>
using ExclusiveHold = Hold<Object, true>;

template <class Object>
Result<SharedHold<Object>> hold_shared(Object* object) {
  return SharedHold<Object>::take(object);
}
template <class Object>
Result<ExclusiveHold<Object>> hold_exclusive(Object* object) {
  return ExclusiveHold<Object>::take(object);
}

}  // namespace vorelm
