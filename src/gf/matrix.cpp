/*
 * Inverts small matrices over the two fields, expands elements into bit matrices and sorts indices
 * in place. Everything but the sort multiplies through the process-wide product tables, so those
 * must be built before a call. Results go to caller-owned arrays, and nothing is kept between
 * calls.
 */
#include "gf/matrix.h"

#include <utility>

#include "gf/gf_tables.h"

namespace zorv {

void invert2x2Gf11D(uint8_t* out, const uint8_t* in) {
    // All four elements are copied out first, so out may be the same array as in.
    const uint8_t a = in[0], b = in[1], c = in[2], d = in[3];
    const uint8_t det = gfMul11D(a, d) ^ gfMul11D(b, c);
    out[0] = gfDiv11D(d, det);
    out[1] = gfDiv11D(b, det);
    out[2] = gfDiv11D(c, det);
    out[3] = gfDiv11D(a, det);
}

// The cofactors are written to out while p is still being read, so the two arrays must not
// overlap.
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
    // The six permutation products are simply XORed, since signs vanish in characteristic 2.
    const uint8_t det = m(m(p[0], p[4]), p[8]) ^ m(m(p[1], p[5]), p[6]) ^ m(m(p[2], p[3]), p[7]) ^
                        m(m(p[2], p[4]), p[6]) ^ m(m(p[1], p[3]), p[8]) ^ m(m(p[0], p[5]), p[7]);
    for (int i = 0; i < 9; ++i) out[i] = gfDiv11D(out[i], det);
}

bool invert2x2Gf139(uint8_t* out, const uint8_t* m) {
    const uint8_t det = gfMul139(m[0], m[3]) ^ gfMul139(m[1], m[2]);
    if (det == 0) return false;
    // For [2 0; 0 1], det is 2 and inv is 0x9C, so out becomes [0x9C 0; 0 1].
    const uint8_t inv = kInverses139.of[det];
    out[0] = gfMul139(m[3], inv);
    out[1] = gfMul139(m[1], inv);
    out[2] = gfMul139(m[2], inv);
    out[3] = gfMul139(m[0], inv);
    return true;
}

void invertNxNGf139(uint8_t* out, const uint8_t* in, int n) {
    if (n < 1 || n > kMaxInverseOrder) return;
    uint8_t work[kMaxInverseOrder * kMaxInverseOrder];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            work[r * n + c] = in[r * n + c];
            out[r * n + c] = r == c ? 1 : 0;
        }
    for (int p = 0; p < n; ++p) {
        if (work[p * n + p] == 0) {
            // Only rows below p are searched; those above already served earlier columns. The swap
            // covers both matrices so that they keep undergoing the same row operations.
            int r = p + 1;
            while (r < n && work[r * n + p] == 0) ++r;
            if (r == n) continue;  // no pivot: the column is skipped
            for (int c = 0; c < n; ++c) {
                std::swap(work[p * n + c], work[r * n + c]);
                std::swap(out[p * n + c], out[r * n + c]);
            }
        }
        const uint8_t inv = kInverses139.of[work[p * n + p]];
        for (int c = 0; c < n; ++c) {
            work[p * n + c] = gfMul139(work[p * n + c], inv);
            out[p * n + c] = gfMul139(out[p * n + c], inv);
        }
        for (int r = 0; r < n; ++r) {
            // Copied before the loop, which turns this very element into f ^ f * 1 = 0 at c == p.
            const uint8_t f = work[r * n + p];
            if (r == p || f == 0) continue;
            for (int c = 0; c < n; ++c) {
                work[r * n + c] ^= gfMul139(f, work[p * n + c]);
                out[r * n + c] ^= gfMul139(f, out[p * n + c]);
            }
        }
    }
}

void expandElementBits(uint8_t* const* rows, int w, uint8_t e) {
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < w; ++j) rows[j][i] = static_cast<uint8_t>((e >> j) & 1u);
        // Doubling wraps under 0x11D: a column of 0x80 is followed by 0x1D.
        e = gfMul11D(e, 2);
    }
}

void expandBitMatrix(uint8_t* out, int rows, int cols, int w, const uint8_t* elements) {
    const int stride = cols * w;
    uint8_t* blockRows[8];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // With w = 8 and cols = 3 the stride is 24, so bit row 3 of element (1, 2) starts at
            // 11 * 24 + 16 = 280.
            for (int j = 0; j < w && j < 8; ++j) blockRows[j] = out + (r * w + j) * stride + c * w;
            expandElementBits(blockRows, w < 8 ? w : 8, elements[r * cols + c]);
        }
    }
}

void sortAscendingU32(uint32_t* values, uint32_t count) {
    for (uint32_t pass = 1; pass < count; ++pass) {
        // Each pass settles the largest remaining value at the end, so the range shrinks by one; i
        // + 1 stays below count.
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
