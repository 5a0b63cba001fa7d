// The bodies of vectormath::multiply() and vectormath::panelProduct(), written once over
// a small vector interface and compiled once per instruction-set level. Include inside an
// anonymous namespace after defining `Simd`:
//   using V = <vector of kWidth floats>;  kRows, kCols (register tile: kRows × kCols vectors)
//   load(const float*), store(float*, V), broadcast(float), zero(), fma(a, b, acc) = a * b + acc,
//   add(a, b), gelu(V)
// No standard-library templates in here: a template instantiated with wide
// instructions could be merged by the linker into code that runs on any processor.

// Inner-dimension steps per pass over C: a pass's [kDepth × kCols vectors] slice of B
// and its kDepth columns of A stay in the first-level cache while the tiles reuse them.
constexpr std::size_t kDepth = 64;

#define PRODUCT_UNROLL _Pragma("GCC unroll 16")

// What a tile does to its sums before storing them: adds a bias per column (null for
// none), then applies GELU.
struct Finish {
    const float* bias;
    bool gelu;
};

// C [R × C vectors] (+)= alpha · A [R × depth] · B [depth × C vectors], finished; adds to C
// when accumulate.
template <std::size_t R, std::size_t C>
void tile(std::size_t depth, float alpha, const float* a, std::size_t lda, const float* b, std::size_t ldb, float* c,
          std::size_t ldc, bool accumulate, Finish finish)
{
    Simd::V acc[R][C];
    PRODUCT_UNROLL for (std::size_t r = 0; r < R; ++r)
        PRODUCT_UNROLL for (std::size_t j = 0; j < C; ++j)
            acc[r][j] = Simd::zero();
    for (std::size_t p = 0; p < depth; ++p) {
        Simd::V row[C];
        PRODUCT_UNROLL for (std::size_t j = 0; j < C; ++j)
            row[j] = Simd::load(b + p * ldb + j * Simd::kWidth);
        PRODUCT_UNROLL for (std::size_t r = 0; r < R; ++r) {
            const Simd::V x = Simd::broadcast(a[r * lda + p]);
            PRODUCT_UNROLL for (std::size_t j = 0; j < C; ++j)
                acc[r][j] = Simd::fma(x, row[j], acc[r][j]);
        }
    }
    const Simd::V scale = Simd::broadcast(alpha);
    Simd::V bias[C];
    PRODUCT_UNROLL for (std::size_t j = 0; j < C; ++j)
        bias[j] = finish.bias ? Simd::load(finish.bias + j * Simd::kWidth) : Simd::zero();
    PRODUCT_UNROLL for (std::size_t r = 0; r < R; ++r) {
        PRODUCT_UNROLL for (std::size_t j = 0; j < C; ++j) {
            float* out = c + r * ldc + j * Simd::kWidth;
            const Simd::V start = accumulate ? Simd::add(Simd::load(out), bias[j]) : bias[j];
            const Simd::V sum = Simd::fma(acc[r][j], scale, start);
            Simd::store(out, finish.gelu ? Simd::gelu(sum) : sum);
        }
    }
}

// Every row of one column block, kRows at a time, the last R < kRows through tile<R, C>.
template <std::size_t C, std::size_t R = Simd::kRows>
void rows(std::size_t m, std::size_t depth, float alpha, const float* a, std::size_t lda, const float* b, std::size_t ldb,
          float* c, std::size_t ldc, bool accumulate, Finish finish)
{
    if constexpr (R == Simd::kRows) {
        std::size_t i = 0;
        for (; i + R <= m; i += R)
            tile<R, C>(depth, alpha, a + i * lda, lda, b, ldb, c + i * ldc, ldc, accumulate, finish);
        if (i < m)
            rows<C, R - 1>(m - i, depth, alpha, a + i * lda, lda, b, ldb, c + i * ldc, ldc, accumulate, finish);
    } else if constexpr (R > 0) {
        if (m == R)
            tile<R, C>(depth, alpha, a, lda, b, ldb, c, ldc, accumulate, finish);
        else
            rows<C, R - 1>(m, depth, alpha, a, lda, b, ldb, c, ldc, accumulate, finish);
    }
}

void multiplyBody(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
                  std::size_t ldb, float* c, std::size_t ldc)
{
    constexpr std::size_t w = Simd::kWidth, wide = Simd::kCols * w;
    const std::size_t vectorColumns = n - n % w;
    for (std::size_t p = 0; p < k; p += kDepth) {
        const std::size_t depth = k - p < kDepth ? k - p : kDepth;
        const float* aSlice = a + p;
        const float* bSlice = b + p * ldb;
        std::size_t j = 0;
        for (; j + wide <= vectorColumns; j += wide)
            rows<Simd::kCols>(m, depth, alpha, aSlice, lda, bSlice + j, ldb, c + j, ldc, p > 0, {nullptr, false});
        for (; j < vectorColumns; j += w)
            rows<1>(m, depth, alpha, aSlice, lda, bSlice + j, ldb, c + j, ldc, p > 0, {nullptr, false});
    }
    // Columns past the last whole vector.
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = vectorColumns; j < n; ++j) {
            float sum = 0;
            for (std::size_t p = 0; p < k; ++p)
                sum += a[i * lda + p] * b[p * ldb + j];
            c[i * ldc + j] = alpha * sum;
        }
    }
}

// The panel's columns in strips of the register tile's width, each over every row.
void panelProductBody(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                      std::size_t ldc, bool accumulate, const float* bias, bool gelu)
{
    constexpr std::size_t wide = Simd::kCols * Simd::kWidth;
    static_assert(kPanelColumns % wide == 0, "a panel holds whole register tiles");
    for (std::size_t j = 0; j < kPanelColumns; j += wide)
        rows<Simd::kCols>(m, depth, 1.0f, a, lda, panel + j, kPanelColumns, c + j, ldc, accumulate, {bias ? bias + j : nullptr, gelu});
}

#undef PRODUCT_UNROLL
