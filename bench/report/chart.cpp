// The chart's data, drawn by bench/performance.gp.
#include <string>

#include "report.h"

namespace bench::report {

// The chart's data: encode and decode of the goal geometries at 1 MiB,
// aarch64 instructions per byte and native GB/s, libzorv and ISA-L.
void chartData(std::ostream &o, const Results &counted, const Results &native) {
    o << "# work geometry zorv_insns isal_insns zorv_gbps isal_gbps\n";
    for (const Goal &g : aarch64Goals()) {
        if (g.k == 0 || g.block != kLarge || std::string(g.kind) == "update") continue;
        const Result *zc = find(counted, g.kind, "zorv", g.k, g.m, g.type, g.block);
        const Result *zn = find(native, g.kind, "zorv", g.k, g.m, g.type, g.block);
        const Result *pc = zc != nullptr ? peerOf(counted, zc->job) : nullptr;
        const Result *pn = zn != nullptr ? peerOf(native, zn->job) : nullptr;
        auto num = [](std::optional<double> v) { return v ? std::to_string(*v) : std::string("NaN"); };
        const std::string verb = std::string(g.kind) == "encode" ? "enc" : "dec";
        std::string geometry = std::to_string(g.k) + "+" + std::to_string(g.m);
        if (std::string(g.type) == "lrc") geometry = "LRC";
        if (std::string(g.type) == "1" || std::string(g.type) == "2") geometry += "/t" + std::string(g.type);
        o << verb << ' ' << geometry << ' ' << num(figure(zc, true)) << ' ' << num(figure(pc, true)) << ' '
          << num(figure(zn, false)) << ' ' << num(figure(pn, false)) << '\n';
    }
}

}  // namespace bench::report
