#pragma once
// The explorers' random numbers: splitmix64, small, fast, and the same
// everywhere (the standard library's distributions are not), so that a seed
// gives the same scenario on every machine.
#include <cmath>
#include <cstdint>
#include <vector>

namespace orv::explore {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
  bool Chance(double p) { return Unit() < p; }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Evenly on a log scale between lo and hi.
  double LogBetween(double lo, double hi) { return lo * std::pow(hi / lo, Unit()); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  std::uint64_t state_;
};

}  // namespace orv::explore
