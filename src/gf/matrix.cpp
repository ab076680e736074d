#include "gf/matrix.h"

#include "gf/gf_tables.h"
#include "gf/gf_vec.h"

namespace zorv {

using simd::Unit;

void invert2x2Gf11D(uint8_t* out, const uint8_t* in) {
    const uint8_t a = in[0], b = in[1], c = in[2], d = in[3];
    const uint8_t det = gfMul11D(a, d) ^ gfMul11D(b, c);
    out[0] = gfDiv11D(d, det);
    out[1] = gfDiv11D(b, det);
    out[2] = gfDiv11D(c, det);
    out[3] = gfDiv11D(a, det);
}

void invert3x3Gf11D(uint8_t* out, const uint8_t* p) {
    auto m = [](unsigned x, unsigned y) { return gfMul11D(x, y); };
    out[0] = m(p[4], p[8]) ^ m(p[5], p[7]);
    out[1] = m(p[2], p[7]) ^ m(p[1], p[8]);
    out[2] = m(p[1], p[5]) ^ m(p[2], p[4]);
    out[3] = m(p[5], p[6]) ^ m(p[3], p[8]);
    out[4] = m(p[0], p[8]) ^ m(p[2], p[6]);
    out[5] = m(p[2], p[3]) ^ m(p[0], p[5]);
    out[6] = m(p[3], p[7]) ^ m(p[4], p[6]);
    out[7] = m(p[1], p[6]) ^ m(p[0], p[7]);
    out[8] = m(p[0], p[4]) ^ m(p[1], p[3]);
    const uint8_t det = m(m(p[0], p[4]), p[8]) ^ m(m(p[1], p[5]), p[6]) ^ m(m(p[2], p[3]), p[7]) ^
                        m(m(p[2], p[4]), p[6]) ^ m(m(p[1], p[3]), p[8]) ^ m(m(p[0], p[5]), p[7]);
    for (int i = 0; i < 9; ++i) out[i] = gfDiv11D(out[i], det);
}

void invertNxNGf139(uint8_t* out, const uint8_t* in, int n) {
    if (n < 1 || n > kMaxInverseOrder) return;
    uint8_t work[kMaxInverseOrder * kMaxInverseOrder];
    const int size = n * n;
    for (int i = 0; i < size; ++i) {
        work[i] = in[i];
        out[i] = 0;
    }
    for (int i = 0; i < n; ++i) out[i * n + i] = 1;

    for (int p = 0; p < n; ++p) {
        if (work[p * n + p] == 0) {
            int r = p + 1;
            while (r < n && work[r * n + p] == 0) ++r;
            if (r == n) continue;  // no pivot: the column is skipped
            for (int x = 0; x < n; ++x) {
                uint8_t t = work[p * n + x];
                work[p * n + x] = work[r * n + x];
                work[r * n + x] = t;
                t = out[p * n + x];
                out[p * n + x] = out[r * n + x];
                out[r * n + x] = t;
            }
        }
        const uint8_t v = work[p * n + p];
        unsigned inv = 0;
        while (inv < 255 && gfMul139(v, inv) != 1) ++inv;
        for (int x = 0; x < n; ++x) {
            work[p * n + x] = gfMul139(work[p * n + x], inv);
            out[p * n + x] = gfMul139(out[p * n + x], inv);
        }
        for (int r = 0; r < n; ++r) {
            if (r == p) continue;
            const uint8_t f = work[r * n + p];
            for (int x = 0; x < n; ++x) {
                out[r * n + x] ^= gfMul139(f, out[p * n + x]);
                work[r * n + x] ^= gfMul139(f, work[p * n + x]);
            }
        }
    }
}

void expandElementBits(uint8_t* const* rows, int w, uint8_t e) {
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < w; ++j) rows[j][i] = static_cast<uint8_t>((e >> j) & 1u);
        e = gfMul11D(e, 2);
    }
}

void expandBitMatrix(uint8_t* out, int rows, int cols, int w, const uint8_t* elements) {
    const int stride = cols * w;
    uint8_t* blockRows[8];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            for (int j = 0; j < w && j < 8; ++j) blockRows[j] = out + (r * w + j) * stride + c * w;
            expandElementBits(blockRows, w < 8 ? w : 8, elements[r * cols + c]);
        }
    }
}

void apply2x2InPlace(uint8_t* const* blocks, std::size_t bytes, const uint8_t* coef) {
    uint8_t* a = blocks[0];
    uint8_t* b = blocks[1];
    const NibbleMul m0 = nibbleMul11D(coef[0]), m1 = nibbleMul11D(coef[1]);
    const NibbleMul m2 = nibbleMul11D(coef[2]), m3 = nibbleMul11D(coef[3]);
    for (std::size_t o = 0; o + 64 <= bytes; o += 64) {
        simd::prefetchL1Stream(a + o + 1024);
        simd::prefetchL1Stream(b + o + 1024);
        const Unit ua = simd::loadUnit(a + o), ub = simd::loadUnit(b + o);
        simd::storeUnit(a + o, gfMulUnit(m0, ua) ^ gfMulUnit(m1, ub));
        simd::storeUnit(b + o, gfMulUnit(m2, ua) ^ gfMulUnit(m3, ub));
    }
}

void apply3x3InPlace(uint8_t* const* blocks, std::size_t bytes, const uint8_t* coef) {
    uint8_t* a = blocks[0];
    uint8_t* b = blocks[1];
    uint8_t* c = blocks[2];
    NibbleMul m[9];
    for (int i = 0; i < 9; ++i) m[i] = nibbleMul11D(coef[i]);
    for (std::size_t o = 0; o + 64 <= bytes; o += 64) {
        simd::prefetchL1Stream(a + o + 1024);
        simd::prefetchL1Stream(b + o + 1024);
        simd::prefetchL1Stream(c + o + 1024);
        const Unit ua = simd::loadUnit(a + o), ub = simd::loadUnit(b + o), uc = simd::loadUnit(c + o);
        simd::storeUnit(a + o, gfMulUnit(m[0], ua) ^ gfMulUnit(m[1], ub) ^ gfMulUnit(m[2], uc));
        simd::storeUnit(b + o, gfMulUnit(m[3], ua) ^ gfMulUnit(m[4], ub) ^ gfMulUnit(m[5], uc));
        simd::storeUnit(c + o, gfMulUnit(m[6], ua) ^ gfMulUnit(m[7], ub) ^ gfMulUnit(m[8], uc));
    }
}

void sortAscendingU32(uint32_t* values, uint32_t count) {
    for (uint32_t pass = 1; pass < count; ++pass) {
        for (uint32_t i = 0; i + pass < count; ++i) {
            if (values[i] > values[i + 1]) {
                const uint32_t t = values[i];
                values[i] = values[i + 1];
                values[i + 1] = t;
            }
        }
    }
}

}  // namespace zorv
