#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

// FFTW's planner is not thread-safe: every plan of the program is made and destroyed under
// this one lock (the tuner and the tempo detector may plan at the same time).
std::mutex& fftwPlannerMutex();

// r[τ] = Σ_k a[k]·b[k+τ] for τ = 0..lags−1 (b read as zero past its end), through one
// zero-padded real FFT of each input (FFTW, double precision; plans cached per size).
std::vector<double> crossCorrelation(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                                     std::size_t lags);

}  // namespace ostinel::dsp::detail
