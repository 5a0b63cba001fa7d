/*
 * Builds a mixed-radix FFT plan and runs it recursively. The constructor splits the size into
 * factors (fours first, then 2, 3, 5, then odd divisors from 7) and tabulates every twiddle of the
 * full size in double precision. transform() checks the lengths and calls recurse(), which takes
 * one factor per level and writes that level's butterflies into the shared scratch before copying
 * them back into out.
 */
#include "Fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace whisper {

Fft::Fft(int size)
    : m_size(size)
{
    if (size < 1)
        throw std::invalid_argument("FFT size must be positive");
    int rest = size;
    // Fours come before twos, so 400 splits as 4·4·5·5 with no radix-2 stage.
    for (int factor : {4, 2, 3, 5}) {
        while (rest % factor == 0) {
            m_factors.push_back(factor);
            rest /= factor;
        }
    }
    // Only odd divisors are tried; a composite one never divides, because its prime factors are
    // already gone, so each factor found here is prime.
    for (int factor = 7; rest > 1; factor += 2) {
        while (rest % factor == 0) {
            m_factors.push_back(factor);
            rest /= factor;
        }
    }
    m_twiddles.resize(static_cast<std::size_t>(size));
    for (int j = 0; j < size; ++j)
        m_twiddles[static_cast<std::size_t>(j)] = std::polar(1.0, -2.0 * std::numbers::pi * j / size);
}

void Fft::transform(std::span<const std::complex<float>> in, std::span<std::complex<float>> out,
                    std::vector<std::complex<float>>& scratch) const
{
    if (static_cast<int>(in.size()) != m_size || static_cast<int>(out.size()) != m_size)
        throw std::invalid_argument("FFT input and output must hold size() values");
    scratch.resize(static_cast<std::size_t>(m_size));
    recurse(in.data(), out.data(), m_size, 1, 0, scratch.data());
}

// Decimation in time: the n outputs are p interleaved sub-transforms of length n/p,
// combined by radix-p butterflies with twiddles exp(-2*pi*i*q*k/n).
void Fft::recurse(const std::complex<float>* in, std::complex<float>* out, int n, int stride,
                  std::size_t factorIndex, std::complex<float>* scratch) const
{
    // A transform of length 1 is its input; a plan of size 1 has no factors and stops here at
    // once.
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    const int p = m_factors[factorIndex];
    const int m = n / p;
    // Each sub-transform finishes and copies its result back before this level writes scratch, so
    // one buffer of m_size serves every level.
    for (int q = 0; q < p; ++q)
        recurse(in + q * stride, out + q * m, m, stride * p, factorIndex + 1, scratch);

    // n divides m_size, so the step is whole: for size 400, the second level has n = 100 and a
    // step of 4.
    const int twiddleStep = m_size / n; // exp(-2*pi*i/n) = m_twiddles[twiddleStep]
    for (int k = 0; k < m; ++k) {
        // Stack space covers radices up to 64; a larger prime factor uses a heap vector.
        std::complex<double> terms[64];
        std::vector<std::complex<double>> bigTerms;
        std::complex<double>* t = terms;
        if (p > 64) {
            bigTerms.resize(static_cast<std::size_t>(p));
            t = bigTerms.data();
        }
        for (int q = 0; q < p; ++q) {
            const std::size_t w = static_cast<std::size_t>((q * k * twiddleStep) % m_size);
            t[q] = std::complex<double>(out[q * m + k]) * m_twiddles[w];
        }
        for (int u = 0; u < p; ++u) {
            std::complex<double> sum = 0;
            for (int q = 0; q < p; ++q) {
                // exp(-2*pi*i*q*u/p) is a twiddle of the full size.
                const std::size_t w = static_cast<std::size_t>((static_cast<long long>(q) * u * (m_size / p)) % m_size);
                sum += t[q] * m_twiddles[w];
            }
            scratch[u * m + k] = std::complex<float>(sum);
        }
    }
    for (int i = 0; i < n; ++i)
        out[i] = scratch[i];
}

} // namespace whisper
