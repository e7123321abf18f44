// A dirty field: the value a camera should have and its shadow, the value it was last given.
// The shadow starts at a value no wanted value takes (all ones; the lowest value of a signed
// type; NaN), so the first update sends everything, and a caller that wants nothing sent before
// a value exists starts both at the same value. Not synchronised: the owner's lock covers it.
#pragma once

#include <concepts>
#include <limits>
#include <type_traits>

namespace zv {

template <typename T>
  requires std::is_arithmetic_v<T>
class Shadowed {
 public:
  static constexpr T unset() {
    if constexpr (std::floating_point<T>) {
      return std::numeric_limits<T>::quiet_NaN();
    } else if constexpr (std::is_signed_v<T>) {
      return std::numeric_limits<T>::min();
    } else {
      return std::numeric_limits<T>::max();
    }
  }

  constexpr Shadowed() = default;
  constexpr explicit Shadowed(T wanted, T shadow = unset()) : wanted_(wanted), shadow_(shadow) {}

  constexpr void set(T value) { wanted_ = value; }
  constexpr T get() const { return wanted_; }
  constexpr T shadow() const { return shadow_; }

  // Two NaNs count as the same value, so a NaN once committed is not sent at every update.
  constexpr bool changed() const {
    if constexpr (std::floating_point<T>) {
      if (wanted_ != wanted_ && shadow_ != shadow_) return false;
    }
    return !(wanted_ == shadow_);
  }
  // Records the wanted value as sent and returns it.
  constexpr T commit() {
    shadow_ = wanted_;
    return wanted_;
  }
  // The next update sends the value again.
  constexpr void invalidate() { shadow_ = unset(); }

 private:
  T wanted_{};
  T shadow_ = unset();
};

}  // namespace zv
