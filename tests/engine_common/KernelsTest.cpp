#include "KernelTesting.h"
#include "common/Error.h"
#include "common/Half.h"
#include "common/Kernels.h"
#include "common/Safetensors.h"
#include "common/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Float sums in a different order differ from the exact sum by a few ulps of the
// magnitudes involved; for these sizes the normalised error stays far below this.
constexpr double kTolerance = 1e-5;

// Random weights in one storage type, with their exact f32 values for the reference.
struct Weights {
    DType dtype;
    std::vector<float> f32;
    std::vector<std::uint16_t> half;

    Weights(DType type, std::size_t count, std::mt19937& random)
        : dtype(type)
    {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (std::size_t i = 0; i < count; ++i) {
            float value = uniform(random);
            if (type == DType::F16) {
                half.push_back(f32ToF16(value));
                value = f16ToF32(half.back());
            } else if (type == DType::BF16) {
                half.push_back(f32ToBf16(value));
                value = bf16ToF32(half.back());
            }
            f32.push_back(value);
        }
    }

    const void* data() const { return dtype == DType::F32 ? static_cast<const void*>(f32.data()) : half.data(); }
};

std::vector<float> randomInputs(std::size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& value : values)
        value = uniform(random);
    return values;
}

} // namespace

TEST(Kernels, DotProductsMatchTheDoubleReference)
{
    std::mt19937 random(11);
    for (KernelLevel level : enginetest::availableLevels()) {
        for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
            for (std::size_t n : {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 129, 1000}) {
                const Weights a(dtype, n, random);
                const std::vector<float> b = randomInputs(n, random);
                double expected = 0.0;
                double magnitude = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    expected += double(a.f32[i]) * b[i];
                    magnitude += std::abs(double(a.f32[i]) * b[i]);
                }
                const float actual = dtype == DType::F32 ? dotF32(a.f32.data(), b.data(), n, level)
                    : dtype == DType::F16                ? dotF16(a.half.data(), b.data(), n, level)
                                                         : dotBf16(a.half.data(), b.data(), n, level);
                EXPECT_LE(std::abs(actual - expected), kTolerance * std::max(magnitude, 1.0))
                    << kernelLevelName(level) << " " << dtypeName(dtype) << " n=" << n;
            }
        }
    }
}

TEST(Kernels, MatrixProductsMatchTheDoubleReference)
{
    struct Shape {
        std::size_t inputs; // rows of X; 1 is the matrix-vector product
        std::size_t outputs;
        std::size_t width;
    };
    // Odd sizes leave remainders in every loop: the vector width, the register tile and
    // the blocks of the threaded split.
    const Shape shapes[] = {
        {1, 1, 1}, {1, 37, 67}, {1, 200, 33}, {2, 5, 9}, {3, 3, 17}, {5, 50, 131}, {67, 49, 33}, {130, 97, 300},
    };
    ThreadPool pool(3);
    std::mt19937 random(5);
    for (KernelLevel level : enginetest::availableLevels()) {
        for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
            for (const Shape& shape : shapes) {
                const Weights weights(dtype, shape.outputs * shape.width, random);
                const std::vector<float> x = randomInputs(shape.inputs * shape.width, random);
                std::vector<double> expected(shape.inputs * shape.outputs);
                for (std::size_t i = 0; i < shape.inputs; ++i) {
                    for (std::size_t o = 0; o < shape.outputs; ++o) {
                        double total = 0.0;
                        for (std::size_t k = 0; k < shape.width; ++k)
                            total += double(x[i * shape.width + k]) * weights.f32[o * shape.width + k];
                        expected[i * shape.outputs + o] = total;
                    }
                }

                const WeightMatrix matrix{dtype, weights.data(), shape.outputs, shape.width};
                // One spare value after the outputs catches writes past the end.
                std::vector<float> y(expected.size() + 1, 1234.0f);
                if (shape.inputs == 1)
                    gemv(matrix, x.data(), y.data(), pool, level);
                else
                    gemm(matrix, x.data(), shape.inputs, y.data(), pool, level);

                const std::string what = std::string(kernelLevelName(level)) + " " + std::string(dtypeName(dtype)) + " "
                    + std::to_string(shape.inputs) + "x" + std::to_string(shape.outputs) + "x"
                    + std::to_string(shape.width);
                EXPECT_EQ(y.back(), 1234.0f) << what;
                y.pop_back();
                EXPECT_LE(enginetest::normalisedError(y, expected), kTolerance) << what;
            }
        }
    }
}

TEST(Kernels, UnalignedWeightsGiveTheSameResults)
{
    // A tensor after an odd-sized one in a file starts at an odd address.
    const std::size_t outputs = 7, width = 37, inputs = 5;
    ThreadPool pool(2);
    std::mt19937 random(9);
    for (KernelLevel level : enginetest::availableLevels()) {
        for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
            const Weights weights(dtype, outputs * width, random);
            const std::size_t bytes = outputs * width * dtypeSize(dtype);
            std::vector<std::byte> shifted(bytes + 1);
            std::memcpy(shifted.data() + 1, weights.data(), bytes);
            const std::vector<float> x = randomInputs(inputs * width, random);

            std::vector<float> aligned(inputs * outputs), unaligned(inputs * outputs);
            gemm({dtype, weights.data(), outputs, width}, x.data(), inputs, aligned.data(), pool, level);
            gemm({dtype, shifted.data() + 1, outputs, width}, x.data(), inputs, unaligned.data(), pool, level);
            EXPECT_EQ(aligned, unaligned) << kernelLevelName(level) << " " << dtypeName(dtype);
        }
    }
}

TEST(Kernels, WeightMatrixFromTensorChecksShapeAndType)
{
    const std::vector<std::uint16_t> data(6);
    TensorView view;
    view.name = "proj.weight";
    view.file = "model.safetensors";
    view.dtype = DType::BF16;
    view.shape = {2, 3};
    view.data = reinterpret_cast<const std::byte*>(data.data());
    view.byteSize = 12;
    const WeightMatrix matrix = WeightMatrix::fromTensor(view);
    EXPECT_EQ(matrix.dtype, DType::BF16);
    EXPECT_EQ(matrix.rows, 2u);
    EXPECT_EQ(matrix.cols, 3u);
    EXPECT_EQ(matrix.data, data.data());

    view.shape = {6};
    EXPECT_THROW(WeightMatrix::fromTensor(view), Error);
    view.shape = {2, 3};
    view.dtype = DType::I16;
    try {
        WeightMatrix::fromTensor(view);
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "model.safetensors: tensor 'proj.weight' has dtype I16, expected F32, F16 or BF16");
    }
}

TEST(KernelLevels, ForcedLevelIsUsedUpToWhatTheProcessorRuns)
{
    const KernelLevel fastest = engine::chooseKernelLevel(nullptr);
    EXPECT_TRUE(engine::kernelLevelAvailable(fastest));
    EXPECT_EQ(fastest, enginetest::availableLevels().back());
    for (const char* unknown : {"", "AVX2", "sse"})
        EXPECT_EQ(engine::chooseKernelLevel(unknown), fastest) << unknown;
    for (KernelLevel level : enginetest::availableLevels())
        EXPECT_EQ(engine::chooseKernelLevel(engine::kernelLevelName(level)), level);
    EXPECT_EQ(engine::chooseKernelLevel("avx512vnni"), fastest); // no faster than the processor runs

    // The default of every kernel call follows the environment (CTest runs this test once
    // more with QUORVELLA_KERNELS=portable).
    EXPECT_EQ(engine::bestKernelLevel(), engine::chooseKernelLevel(std::getenv("QUORVELLA_KERNELS")));
}
