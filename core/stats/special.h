// Digamma ψ(x) = d/dx ln Γ(x) and trigamma ψ1(x) = d²/dx² ln Γ(x), for the empirical Bayes
// (MGPS) measure of the signal statistics.
//
// Two implementations with one interface:
//   - the library functions (Boost.Math, evaluated with a policy that never throws or sets errno);
//   - the built-in series: an upward shift by the recurrence until x ≥ 8, then the asymptotic
//     (Stirling) series truncated after the Bernoulli terms B2…B8 (error below 1e-11).
// `digamma` and `trigamma` are the ones the engine runs: the library functions. The series stay
// as a stand-in and as the tests' oracle.
//
// Special values, the same in both: NaN → NaN; +∞ → +∞ (digamma) and 0 (trigamma); 0 and the
// negative integers → −∞ (digamma) and +∞ (trigamma); −∞ → NaN. The series also return NaN for
// negative inputs below −1e6, where the shift would take too long (the library gives the function's
// value there). Pure functions; safe on any thread.
#pragma once

#include <span>
#include <vector>

namespace veltora::stats {

enum class SpecialFunctions { Library, Series };

// The implementation `digamma` and `trigamma` use (chosen at build time, the same for both).
SpecialFunctions specialFunctionsInUse();
const char* specialFunctionsName(SpecialFunctions which);  // "Boost.Math" or "built-in series"

double digamma(double x);
double trigamma(double x);
// Element by element, in order.
std::vector<double> digamma(std::span<const double> x);
std::vector<double> trigamma(std::span<const double> x);

// The library functions and the built-in series, one by one.
double digammaLibrary(double x);
double trigammaLibrary(double x);
double digammaSeries(double x);
double trigammaSeries(double x);

}  // namespace veltora::stats
