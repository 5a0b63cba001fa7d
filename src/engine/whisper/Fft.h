#pragma once

#include <complex>
#include <span>
#include <vector>

namespace whisper {

// Complex discrete Fourier transform of one fixed length, mixed radix (factors 4, 2, 3, 5
// and any other prime by a direct butterfly), so the 400-point frames of the front end
// need no zero padding. The plan is immutable after construction; transform() may run
// on several threads at once, each with its own scratch.
class Fft {
public:
    explicit Fft(int size);

    int size() const { return m_size; }

    // out[k] = sum_n in[n] * exp(-2*pi*i*k*n/size). in and out hold size() values
    // and must not overlap; scratch is resized as needed.
    void transform(std::span<const std::complex<float>> in, std::span<std::complex<float>> out,
                   std::vector<std::complex<float>>& scratch) const;

private:
    void recurse(const std::complex<float>* in, std::complex<float>* out, int n, int stride,
                 std::size_t factorIndex, std::complex<float>* scratch) const;

    int m_size;
    std::vector<int> m_factors;
    std::vector<std::complex<double>> m_twiddles; // exp(-2*pi*i*j/size), j < size
};

} // namespace whisper
