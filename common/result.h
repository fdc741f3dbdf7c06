// What a call that can fail gives back: its value, or a Problem that says
// why in words a sysop can act on (and the errno behind it, when there is
// one). Marked [[nodiscard]], so a failure cannot be dropped unseen. No
// exception is thrown for an expected failure; the caller reports the
// Problem once, where it knows who should read it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace glidran {

struct Problem {
  std::string message;
  int error_number = 0;  // errno, 0 when none applies
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that a function returns its value or a Problem as it is.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Problem problem) : state_(std::in_place_index<1>, std::move(problem)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  [[nodiscard]] T& value() { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const { return std::get<0>(state_); }
  [[nodiscard]] T& operator*() { return value(); }
  [[nodiscard]] const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  [[nodiscard]] const Problem& problem() const { return std::get<1>(state_); }

 private:
  std::variant<T, Problem> state_;
};

// A call that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem)), ok_(false) {}

  [[nodiscard]] bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Only when !ok().
  [[nodiscard]] const Problem& problem() const { return problem_; }

 private:
  Problem problem_;
  bool ok_ = true;
};

}  // namespace glidran
