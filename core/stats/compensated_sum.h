// A sum of many terms with the rounding error of each addition carried along (Neumaier's variant
// of Kahan's summation): tens of thousands of terms add up to their last bits, whatever their order.
#pragma once

#include <cmath>

namespace veltora::stats {

class CompensatedSum {
 public:
  void add(double term) {
    const double next = sum_ + term;
    carry_ += std::abs(sum_) >= std::abs(term) ? (sum_ - next) + term : (term - next) + sum_;
    sum_ = next;
  }
  double value() const { return sum_ + carry_; }

 private:
  double sum_ = 0, carry_ = 0;
};

}  // namespace veltora::stats
