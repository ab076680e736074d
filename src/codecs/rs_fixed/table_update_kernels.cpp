// The parity update of the table-driven codes: the weights are the data
// columns of each check matrix (its parity columns are the identity), solved
// all the same. Apart from the codes' encoders and decoders, whose code the
// update's kernels would otherwise share a file and its inlining choices with.
#include "codecs/rs_fixed/table_update.h"

#include "codecs/common/update_kernels.h"
#include "codecs/rs_fixed/fixed_rs_codes.h"
#include "codecs/vector_fixed/grouped_codes.h"

namespace zorv::ZORV_TARGET_NS::table_scheme {

namespace {

template <class Scheme>
constexpr CheckRows checkRowsOf() {
    CheckRows h{};
    for (uint32_t r = 0; r < Scheme::kParity; ++r)
        for (uint32_t c = 0; c < Scheme::kData + Scheme::kParity; ++c) h[r][c] = Scheme::checkMatrix[r][c];
    return h;
}

template <class Scheme>
constexpr auto kUpdateTable = makeUpdateTable<Scheme::kData>(Scheme::kData, Scheme::kParity, Scheme::kLowPoly,
                                                             [](uint32_t) { return checkRowsOf<Scheme>(); });

}  // namespace

template <class Scheme>
int tableUpdate(uint32_t k, uint32_t dataIndex, uint32_t bytes, const uint8_t* delta, uint8_t* const* parity) {
    return weightedUpdate<kUpdateTable<Scheme>, Scheme::kLowPoly>(k, dataIndex, bytes, delta, parity);
}

template int tableUpdate<fixed_rs::Qrs4_2>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);
template int tableUpdate<fixed_rs::Qrs8_2>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);
template int tableUpdate<fixed_rs::Qrs8_3>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);
template int tableUpdate<fixed_rs::Qrs25_4>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);
template int tableUpdate<grouped::Qec8_3>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);
template int tableUpdate<grouped::Qec12_3>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);
template int tableUpdate<grouped::Qec20_3>(uint32_t, uint32_t, uint32_t, const uint8_t*, uint8_t* const*);

}  // namespace zorv::ZORV_TARGET_NS::table_scheme
