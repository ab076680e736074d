// Every codec record: its name, the tables it builds at load (the
// table-driven codecs) and the slots that reach its kernels on the target
// the library chose. The registry places these records; the kernels live in
// each family's folder, compiled once per target.
#include "codecs/codecs.h"
#include "codecs/rs_fixed/fixed_rs_codes.h"
#include "codecs/rs_fixed/inverse_tables.h"
#include "codecs/vector_fixed/grouped_codes.h"
#include "interface/targets.h"

namespace zorv {

namespace {

using table_scheme::finiInverseTables;
using table_scheme::initInverseTables;

template <CodecId C>
constexpr CodecOps recordOf(const char* name) {
    return {encodeOnTarget<C>, prepareDecodeOnTarget<C>, updateOnTarget<C>, nullptr, nullptr, name};
}

template <CodecId C, class Code>
constexpr CodecOps recordWithTables(const char* name) {
    return {encodeOnTarget<C>, prepareDecodeOnTarget<C>, updateOnTarget<C>, initInverseTables<Code>,
            finiInverseTables<Code>, name};
}

}  // namespace

constinit const CodecOps qrs1Codec = recordOf<CodecId::qrs1>("qrs_1");
constinit const std::array<CodecOps, 5> singleLossCodecs = {
    recordOf<CodecId::qrs2_1>("qrs_2_1"), recordOf<CodecId::qrs3_1>("qrs_3_1"), recordOf<CodecId::qrs4_1>("qrs_4_1"),
    recordOf<CodecId::qrs5_1>("qrs_5_1"), recordOf<CodecId::qrs6_1>("qrs_6_1"),
};

constinit const CodecOps qrsShort2Codec = recordOf<CodecId::qrsShort2>("qrs_short_2");
constinit const CodecOps qrsShort3Codec = recordOf<CodecId::qrsShort3>("qrs_short_3");
constinit const CodecOps qrsShort4Codec = recordOf<CodecId::qrsShort4>("qrs_short_4");
constinit const CodecOps qrs2Codec = recordOf<CodecId::qrs2>("qrs_2");
constinit const CodecOps qrs3Codec = recordOf<CodecId::qrs3>("qrs_3");
constinit const CodecOps qrs4Codec = recordOf<CodecId::qrs4>("qrs_4");

constinit const CodecOps qrs4_2Codec = recordWithTables<CodecId::qrs4_2, fixed_rs::Qrs4_2>("qrs_4_2");
constinit const CodecOps qrs8_2Codec = recordWithTables<CodecId::qrs8_2, fixed_rs::Qrs8_2>("qrs_8_2");
constinit const CodecOps qrs8_3Codec = recordWithTables<CodecId::qrs8_3, fixed_rs::Qrs8_3>("qrs_8_3");
constinit const CodecOps qrs25_4Codec = recordWithTables<CodecId::qrs25_4, fixed_rs::Qrs25_4>("qrs_25_4");

// "vecotr": two labels as callers and stored records spell them.
constinit const CodecOps qecVector22Codec = recordOf<CodecId::qecVector22>("qec_vecotr_2_2");
constinit const CodecOps qecVector62Codec = recordOf<CodecId::qecVector62>("qec_vecotr_6_2");
constinit const CodecOps qecVector63Codec = recordOf<CodecId::qecVector63>("qec_vector_6_3");
constinit const CodecOps qecVector82Codec = recordOf<CodecId::qecVector82>("qec_vector_8_2");

// "vecotr" in two labels: as callers and stored records spell them.
constinit const CodecOps qecVector8_3Codec =
    recordWithTables<CodecId::qecVector8_3, grouped::Qec8_3>("qec_vector_8_3");
constinit const CodecOps qecVector12_3Codec =
    recordWithTables<CodecId::qecVector12_3, grouped::Qec12_3>("qec_vecotr_12_3");
constinit const CodecOps qecVector20_3Codec =
    recordWithTables<CodecId::qecVector20_3, grouped::Qec20_3>("qec_vecotr_20_3");

constinit const CodecOps qlrc2821Codec = recordOf<CodecId::qlrc2821>("qlrc_28_2_1");

}  // namespace zorv
