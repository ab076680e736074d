#include "interface/registry.h"

#include <initializer_list>

#include "codecs/codecs.h"

namespace zorv {

namespace {

constexpr void place(CodecTable& t, std::initializer_list<uint32_t> codeTypes, uint32_t parityNum,
                     uint32_t firstData, uint32_t lastData, const CodecOps* codec) {
    for (uint32_t type : codeTypes)
        for (uint32_t k = firstData; k <= lastData; ++k) t[type][parityNum][k] = codec;
}

constexpr CodecTable buildCodecTable() {
    CodecTable t{};
    place(t, {0, 1}, 1, 2, 25, &qrs1Codec);
    for (uint32_t k : {3u, 5u, 7u, 9u, 10u}) place(t, {0, 1}, 2, k, k, &qrsShort2Codec);
    place(t, {0}, 2, 11, 11, &qrsShort2Codec);
    place(t, {0}, 2, 12, 25, &qrs2Codec);
    place(t, {1}, 2, 11, 25, &qrs2Codec);
    place(t, {0, 1}, 3, 2, 7, &qrsShort3Codec);
    place(t, {0, 1}, 3, 9, 11, &qrsShort3Codec);
    place(t, {0, 1}, 3, 13, 19, &qrs3Codec);
    place(t, {0, 1}, 3, 21, 25, &qrs3Codec);
    place(t, {0, 1}, 4, 2, 11, &qrsShort4Codec);
    place(t, {0, 1}, 4, 12, 24, &qrs4Codec);
    place(t, {0, 1}, 3, 28, 28, &qlrc2821Codec);
    place(t, {0, 1}, 2, 2, 2, &qecVector22Codec);
    place(t, {0, 1}, 2, 6, 6, &qecVector62Codec);
    place(t, {1}, 2, 8, 8, &qecVector82Codec);
    place(t, {2}, 3, 6, 6, &qecVector63Codec);
    place(t, {0, 1}, 2, 4, 4, &qrs4_2Codec);
    place(t, {0}, 2, 8, 8, &qrs8_2Codec);
    place(t, {0}, 3, 8, 8, &qrs8_3Codec);
    place(t, {1}, 3, 8, 8, &qecVector8_3Codec);
    place(t, {0, 1}, 3, 12, 12, &qecVector12_3Codec);
    place(t, {0, 1}, 3, 20, 20, &qecVector20_3Codec);
    place(t, {0, 1}, 4, 25, 25, &qrs25_4Codec);
    return t;
}

}  // namespace

constinit const CodecTable codecTable = buildCodecTable();

constinit const std::array<const CodecOps*, 7> singleLossTable = {
    nullptr,
    nullptr,
    &singleLossCodecs[0],
    &singleLossCodecs[1],
    &singleLossCodecs[2],
    &singleLossCodecs[3],
    &singleLossCodecs[4],
};

namespace {

// Calls f on every record the load and unload walks visit, in their order:
// parity count, then data count, then code type. A record is visited once
// per place it holds, so every init must leave exactly one live state when
// called again.
template <class F>
bool walkCodecs(F&& f) {
    for (uint32_t m = 0; m <= kMaxParityBlocks; ++m)
        for (uint32_t k = 0; k < kMaxDataBlocks; ++k)
            for (uint32_t type = 0; type < kCodeTypes; ++type) {
                const CodecOps* codec = codecTable[type][m][k];
                if (codec != nullptr && visitedByCodecWalks(type, k) && !f(*codec)) return false;
            }
    return true;
}

}  // namespace

int initAllCodecs() {
    int rc = 0;
    walkCodecs([&](const CodecOps& codec) {
        if (codec.init != nullptr) rc = codec.init();
        return rc == 0;
    });
    return rc;
}

void finiAllCodecs() {
    walkCodecs([](const CodecOps& codec) {
        if (codec.fini != nullptr) codec.fini();
        return true;
    });
}

}  // namespace zorv
