#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

// r[τ] = Σ_k a[k]·b[k+τ] for τ = 0..lags−1 (b read as zero past its end), through one
// zero-padded real FFT of each input (FFTW, double precision; plans cached per size).
std::vector<double> crossCorrelation(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                                     std::size_t lags);

}  // namespace ostinel::dsp::detail
