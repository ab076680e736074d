// Turns a run's result files into docs/performance.md and the chart's data.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

using Results = std::vector<Result>;

Results readResults(const std::string &path) {
    Results out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Result r;
        if (parseResult(line, r)) out.push_back(r);
    }
    return out;
}

std::map<std::string, std::string> readPairs(const std::string &path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string key, value;
    while (std::getline(in, key, '\t') && std::getline(in, value)) out[key] = value;
    return out;
}

// The introduction: where and how the figures were taken, from the facts the
// benchmark script recorded about the run.
void runNotes(std::ostream &o, const std::map<std::string, std::string> &run) {
    auto get = [&](const char *key) {
        const auto it = run.find(key);
        return it == run.end() ? std::string("?") : it->second;
    };
    o << "Run on " << get("date") << " at commit " << get("commit") << ".\n"
      << "x86-64: " << get("cpu") << ", " << get("cores") << " cores, shared with other work, so the GB/s are "
      << "indicative only; " << get("compiler") << ".\n"
      << "aarch64: " << get("cross compiler") << ", " << get("qemu") << ", `-cpu " << get("qemu cpu") << "`, ISA-L "
      << get("isa-l") << " (Debian, arm64 unpacked).\n\n"
      << "Each figure is checked in the same run: libzorv's parity is recomputed by its decode (all parities lost) "
         "and the worst pattern\nis rebuilt byte for byte; ISA-L's stripes are rebuilt by its own decode; both "
         "checksums are compared\nwith a bit-serial reference; copies are compared with their source; all before "
         "the measured calls and\nagain after them. ISA-L encodes with `gf_gen_cauchy1_matrix` + `ec_init_tables` "
         "(set-up once);\nits decode is what a user writes, counted per call: `gf_invert_matrix` of the surviving "
         "rows,\n`ec_init_tables`, `ec_encode_data`. The worst pattern is m lost data blocks spread over the stripe\n"
         "(with m > k: all data and the last parities). All stripes use 4,096-byte packets.\n\n"
      << "Counted iterations: N = 10 (and 2N = 20) for 4 KiB stripes and buffers, N = 1 (and 2) for 1 MiB ones\n"
         "and the load; the count is exact, so N only has to keep the argument's length equal. Under the\n"
         "counter every geometry runs at 4 KiB; 1 MiB stripes run for the geometries the goals name (their\n"
         "emulation costs 256 times more and, for encode, gives the same instructions per byte).\n"
         "Table bytes: heap growth across `dlopen` (`mallinfo2`, includes the loader's own few KiB) and the\n"
         "memory size of the library's loaded segments (`dl_iterate_phdr`).\n";
}

const Result *find(const Results &rs, const std::string &kind, const std::string &lib, unsigned k, unsigned m,
                   const std::string &type, uint64_t block) {
    for (const Result &r : rs) {
        const Job &s = r.job;
        if (s.kind == kind && s.lib == lib && s.k == k && s.m == m && s.blockBytes == block &&
            (type.empty() || s.type == type)) {
            return &r;
        }
    }
    return nullptr;
}

// The peer of a libzorv workload: the same work by the other library.
const Result *peerOf(const Results &rs, const Job &s) {
    for (const Result &r : rs) {
        if (r.job.lib != "zorv" && r.job.pairKey() == s.pairKey()) return &r;
    }
    return nullptr;
}

// The peer timed alternately with a native libzorv result, as a result of
// its own; otherwise the peer's own line.
std::optional<Result> pairedPeer(const Results &rs, const Result *z) {
    if (z == nullptr) return std::nullopt;
    const Result *p = peerOf(rs, z->job);
    if (p == nullptr) return std::nullopt;
    Result r = *p;
    if (z->partner > 0) r.value = z->partner;
    return r;
}

// The figure of a result in the unit of its table: GB/s natively; under the
// counter instructions per data byte (per call for the load and whole stripes).
std::optional<double> figure(const Result *r, bool counted, bool perCall = false) {
    if (r == nullptr || r->status != "ok") return std::nullopt;
    if (!counted || perCall || r->job.kind == "load") return r->value;
    return r->value / double(r->job.dataBytes());
}

std::string cell(const Result *r, std::optional<double> v, int digits = 3) {
    if (r == nullptr) return "–";
    if (r->status == "unserved") return "not served";
    if (r->status != "ok") return r->status;
    char buf[64];
    if (*v < 10000) {
        std::snprintf(buf, sizeof buf, "%.*f", digits, *v);
        return buf;
    }
    // Whole numbers with thousands separators: 10,559,958.
    std::snprintf(buf, sizeof buf, "%.0f", *v);
    std::string digitsOnly = buf, grouped;
    for (size_t i = 0; i < digitsOnly.size(); ++i) {
        if (i > 0 && (digitsOnly.size() - i) % 3 == 0) grouped += ',';
        grouped += digitsOnly[i];
    }
    return grouped;
}

std::string ratioCell(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b == 0) return "–";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2fx", *a / *b);
    return buf;
}

std::string geometryName(const Job &s) {
    if (s.type == "lrc") return "28+2+1";
    return std::to_string(s.k) + "+" + std::to_string(s.m);
}

std::string blockName(uint64_t b) { return b >= (uint64_t{1} << 20) ? "1 MiB" : std::to_string(b / 1024) + " KiB"; }

constexpr uint64_t kSmall = 4096;
constexpr uint64_t kLarge = uint64_t{1} << 20;

// Encode or decode of every geometry: one row per codec geometry, 4 KiB and
// 1 MiB blocks side by side.
void codeTable(std::ostream &o, const Results &rs, const std::string &kind, bool counted) {
    o << "| codec | k+m | type | 4 KiB libzorv | 4 KiB ISA-L | ratio | 1 MiB libzorv | 1 MiB ISA-L | ratio |\n"
      << "|---|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Result &r : rs) {
        const Job &s = r.job;
        if (s.kind != kind || s.lib != "zorv" || s.blockBytes != kSmall) continue;
        o << "| " << s.label << " | " << geometryName(s) << " | " << s.type;
        for (uint64_t block : {kSmall, kLarge}) {
            const Result *z = find(rs, kind, "zorv", s.k, s.m, s.type, block);
            const std::optional<Result> peer = pairedPeer(rs, z);
            const Result *p = peer ? &*peer : nullptr;
            const auto zv = figure(z, counted), pv = figure(p, counted);
            o << " | " << cell(z, zv) << " | " << cell(p, pv) << " | " << ratioCell(zv, pv);
        }
        o << " |\n";
    }
}

void otherTable(std::ostream &o, const Results &rs, bool counted) {
    o << "| work | bytes | libzorv | peer | peer figure | ratio |\n|---|---|---:|---|---:|---:|\n";
    for (const Result &r : rs) {
        const Job &s = r.job;
        if (s.lib != "zorv" || isStripeKind(s.kind) || s.kind == "load" || s.kind == kAfterPeerKind)
            continue;
        const std::optional<Result> peer = pairedPeer(rs, &r);
        const Result *p = peer ? &*peer : nullptr;
        const auto zv = figure(&r, counted), pv = figure(p, counted);
        o << "| " << s.label << " | " << blockName(s.blockBytes) << " | " << cell(&r, zv) << " | "
          << (p != nullptr ? p->job.label : "–") << " | " << cell(p, pv) << " | " << ratioCell(zv, pv) << " |\n";
    }
}

// The goals on aarch64. A goal is a bound on the ratio to ISA-L measured in the
// same run, or (peer ratio 0) an absolute bound on instructions per byte or per call.
struct Goal {
    const char *work;
    const char *kind;
    unsigned k, m;
    const char *type;
    uint64_t block;
    const char *published;  // ISA-L 2.30 as Debian ships it, measured the same way
    double maxRatio;        // 0: use maxAbsolute
    double maxAbsolute;
    bool perCall;
};

constexpr Goal kGoals[] = {
    {"encode, 3-4 parities", "encode", 8, 3, "0", kLarge, "1.18", 0.85, 0, false},
    {"encode, 3-4 parities", "encode", 10, 4, "0", kLarge, "1.47", 0.85, 0, false},
    {"encode, 3-4 parities", "encode", 12, 4, "0", kLarge, "1.46", 0.85, 0, false},
    {"encode, 3-4 parities", "encode", 25, 4, "0", kLarge, "1.43", 0.85, 0, false},
    {"encode, 2 parities", "encode", 4, 2, "0", kLarge, "0.80", 0.7, 0, false},
    {"encode, 2 parities", "encode", 8, 2, "0", kLarge, "0.77", 0.7, 0, false},
    {"encode, 2 parities", "encode", 12, 2, "0", kLarge, "–", 0.7, 0, false},
    {"encode, grouped", "encode", 12, 3, "0", kLarge, "1.16", 0.4, 0, false},
    {"encode, grouped", "encode", 20, 3, "0", kLarge, "1.15", 0.4, 0, false},
    {"encode, LRC", "encode", 28, 3, "lrc", kLarge, "1.14", 0.4, 0, false},
    {"encode, vector", "encode", 6, 2, "0", kLarge, "0.78", 0.4, 0, false},
    {"encode, vector", "encode", 6, 3, "2", kLarge, "–", 0.4, 0, false},
    {"encode, vector", "encode", 8, 2, "1", kLarge, "–", 0.4, 0, false},
    {"decode worst, 4 KiB, per stripe", "decode", 10, 4, "0", kSmall, "45,616 set-up", 0.5, 0, true},
    {"decode worst, 4 KiB, per stripe", "decode", 25, 4, "0", kSmall, "609,420 set-up", 0.5, 0, true},
    {"decode worst, 1 MiB", "decode", 8, 3, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 10, 4, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 12, 4, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 25, 4, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 4, 2, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 8, 2, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 12, 2, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 12, 3, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 20, 3, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 28, 3, "lrc", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 6, 2, "0", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 6, 3, "2", kLarge, "as encode", 1.0, 0, false},
    {"decode worst, 1 MiB", "decode", 8, 2, "1", kLarge, "as encode", 1.0, 0, false},
    {"update, one block", "update", 4, 2, "0", kLarge, "–", 1.0, 0, false},
    {"update, one block", "update", 8, 3, "0", kLarge, "–", 1.0, 0, false},
    {"update, one block", "update", 10, 4, "0", kLarge, "–", 1.0, 0, false},
    {"update, one block", "update", 12, 4, "0", kLarge, "–", 1.0, 0, false},
    {"update, one block", "update", 25, 4, "0", kLarge, "–", 1.0, 0, false},
    {"update, one block", "update", 6, 2, "0", kLarge, "–", 1.0, 0, false},
    {"update, one block", "update", 28, 3, "lrc", kLarge, "–", 1.0, 0, false},
    {"CRC-32C", "crc32c", 0, 0, "-", kLarge, "0.266", 0, 0.24, false},
    {"CRC-16 T10-DIF", "crc16", 0, 0, "-", kLarge, "0.563", 0, 0.45, false},
    {"memcpy", "memcpy", 0, 0, "-", kLarge, "0.125 (C library)", 0, 0.11, false},
    {"library load, instructions", "load", 0, 0, "-", 0, "–", 0, 20e6, true},
};

struct GoalCounts {
    int met = 0, missed = 0, open = 0;
};

// The goals on x86-64: libzorv's speed over its peer's, both timed in one
// run, alternately. The grouped, LRC and vector codes are held against
// ISA-L's Reed-Solomon of the same k + m.
struct X86Goal {
    const char *work;
    const char *kind;
    unsigned k, m;
    const char *type;
    uint64_t block;
    double minRatio;
};

constexpr X86Goal kX86Goals[] = {
    {"encode", "encode", 4, 2, "0", kLarge, 1.0},         {"encode", "encode", 8, 2, "0", kLarge, 1.0},
    {"encode", "encode", 8, 3, "0", kLarge, 1.0},         {"encode", "encode", 10, 4, "0", kLarge, 1.0},
    {"encode", "encode", 12, 4, "0", kLarge, 1.0},        {"encode", "encode", 25, 4, "0", kLarge, 1.0},
    {"decode worst", "decode", 4, 2, "0", kLarge, 1.0},   {"decode worst", "decode", 8, 2, "0", kLarge, 1.0},
    {"decode worst", "decode", 8, 3, "0", kLarge, 1.0},   {"decode worst", "decode", 10, 4, "0", kLarge, 1.0},
    {"decode worst", "decode", 12, 4, "0", kLarge, 1.0},  {"decode worst", "decode", 25, 4, "0", kLarge, 1.0},
    {"encode", "encode", 4, 2, "0", kSmall, 1.0},         {"encode", "encode", 8, 2, "0", kSmall, 1.0},
    {"encode", "encode", 8, 3, "0", kSmall, 1.0},         {"encode", "encode", 10, 4, "0", kSmall, 1.0},
    {"encode", "encode", 12, 4, "0", kSmall, 1.0},        {"encode", "encode", 25, 4, "0", kSmall, 1.0},
    {"decode worst", "decode", 4, 2, "0", kSmall, 1.0},   {"decode worst", "decode", 8, 2, "0", kSmall, 1.0},
    {"decode worst", "decode", 8, 3, "0", kSmall, 1.0},   {"decode worst", "decode", 10, 4, "0", kSmall, 1.0},
    {"decode worst", "decode", 12, 4, "0", kSmall, 1.0},  {"decode worst", "decode", 25, 4, "0", kSmall, 1.0},
    {"encode, grouped", "encode", 12, 3, "0", kLarge, 1.5}, {"encode, grouped", "encode", 20, 3, "0", kLarge, 1.5},
    {"encode, LRC", "encode", 28, 3, "lrc", kLarge, 1.5},   {"encode, vector", "encode", 6, 2, "0", kLarge, 1.5},
    {"encode, vector", "encode", 6, 3, "2", kLarge, 1.5},   {"encode, vector", "encode", 8, 2, "1", kLarge, 1.5},
    {"decode worst, grouped", "decode", 12, 3, "0", kLarge, 1.5},
    {"decode worst, grouped", "decode", 20, 3, "0", kLarge, 1.5},
    {"decode worst, LRC", "decode", 28, 3, "lrc", kLarge, 1.5},
    {"decode worst, vector", "decode", 6, 2, "0", kLarge, 1.5},
    {"decode worst, vector", "decode", 6, 3, "2", kLarge, 1.5},
    {"decode worst, vector", "decode", 8, 2, "1", kLarge, 1.5},
    {"update, one block", "update", 4, 2, "0", kLarge, 1.0},   {"update, one block", "update", 8, 3, "0", kLarge, 1.0},
    {"update, one block", "update", 10, 4, "0", kLarge, 1.0},  {"update, one block", "update", 12, 4, "0", kLarge, 1.0},
    {"update, one block", "update", 25, 4, "0", kLarge, 1.0},
    {"CRC-32C", "crc32c", 0, 0, "-", kLarge, 1.0},        {"CRC-32C", "crc32c", 0, 0, "-", kSmall, 1.0},
    {"CRC-16 T10-DIF", "crc16", 0, 0, "-", kLarge, 1.0},  {"CRC-16 T10-DIF", "crc16", 0, 0, "-", kSmall, 1.0},
    {"memcpy (widest copy, bound at load)", "memcpy", 0, 0, "-", kLarge, 1.0},
};

// libzorv over its peer of one goal in one target's results.
std::optional<double> goalRatio(const Results &rs, const X86Goal &g) {
    const Result *z = find(rs, g.kind, "zorv", g.k, g.m, g.type, g.block);
    const std::optional<Result> p = pairedPeer(rs, z);
    const auto zv = figure(z, false), pv = p ? figure(&*p, false) : std::nullopt;
    if (!zv || !pv || *pv == 0) return std::nullopt;
    return *zv / *pv;
}

std::string x86GeometryName(const X86Goal &g) {
    if (g.k == 0) return blockName(g.block);
    std::string name = std::string(g.type) == "lrc" ? "28+2+1" : std::to_string(g.k) + "+" + std::to_string(g.m);
    if (std::string(g.type) == "1" || std::string(g.type) == "2") name += " (type " + std::string(g.type) + ")";
    return name + ", " + blockName(g.block);
}

// One column per x86 target (results of that target by name); the verdict
// is the best target's.
GoalCounts x86GoalTable(std::ostream &o, const std::vector<std::pair<std::string, Results>> &targets) {
    GoalCounts n;
    o << "| work | geometry |";
    for (const auto &[name, rs] : targets) o << " " << name << " |";
    o << " goal | best target |\n|---|---|";
    for (std::size_t i = 0; i < targets.size(); ++i) o << "---:|";
    o << "---|---|\n";
    for (const X86Goal &g : kX86Goals) {
        o << "| " << g.work << " | " << x86GeometryName(g) << " |";
        for (const auto &[name, rs] : targets) o << " " << ratioCell(goalRatio(rs, g), 1.0) << " |";
        char goal[32];
        std::snprintf(goal, sizeof goal, "≥ %.1fx peer", g.minRatio);
        std::string verdict = "not measured";
        if (const auto best = goalRatio(targets.back().second, g)) {
            const bool ok = *best >= g.minRatio;
            verdict = ok ? "**met**" : "missed";
            (ok ? n.met : n.missed)++;
        } else {
            n.open++;
        }
        o << " " << goal << " | " << verdict << " |\n";
    }
    return n;
}

GoalCounts goalTable(std::ostream &o, const Results &rs) {
    GoalCounts n;
    o << "| work | geometry | unit | ISA-L 2.30 (published) | peer, this run | libzorv | libzorv / peer | goal | |\n"
      << "|---|---|---|---:|---:|---:|---:|---|---|\n";
    for (const Goal &g : kGoals) {
        const Result *z = find(rs, g.kind, "zorv", g.k, g.m, g.type, g.block);
        const Result *p = z != nullptr ? peerOf(rs, z->job) : nullptr;
        const auto zv = figure(z, true, g.perCall), pv = figure(p, true, g.perCall);
        std::string geometry = g.k == 0 ? (g.block != 0 ? blockName(g.block) : "–") : geometryName(z != nullptr ? z->job : Job{});
        if (g.k != 0 && z == nullptr) geometry = std::to_string(g.k) + "+" + std::to_string(g.m);
        if (g.k != 0 && std::string(g.type) != "0" && std::string(g.type) != "lrc") geometry += " (type " + std::string(g.type) + ")";
        char goal[64];
        if (g.maxRatio > 0) {
            std::snprintf(goal, sizeof goal, "≤ %.2fx peer", g.maxRatio);
        } else {
            std::snprintf(goal, sizeof goal, g.maxAbsolute >= 1e6 ? "< %.0f million" : "≤ %.2f",
                          g.maxAbsolute >= 1e6 ? g.maxAbsolute / 1e6 : g.maxAbsolute);
        }
        std::string verdict = "not measured";
        if (zv) {
            const bool ok = g.maxRatio > 0 ? (pv && *zv <= g.maxRatio * *pv) : *zv <= g.maxAbsolute;
            verdict = ok ? "**met**" : "missed";
            (ok ? n.met : n.missed)++;
        } else {
            if (z != nullptr && z->status == "unserved") verdict = "not served";
            n.open++;
        }
        o << "| " << g.work << " | " << geometry << " | " << (g.perCall ? "insns/call" : "insns/byte") << " | "
          << g.published << " | " << cell(p, pv) << " | " << cell(z, zv) << " | " << ratioCell(zv, pv) << " | " << goal
          << " | " << verdict << " |\n";
    }
    return n;
}

// The goals of the newer aarch64 targets: each target's instructions per
// data byte (counted on a qemu model that has it) over the NEON floor's on
// neoverse-n1, both counted in this run. 0: no goal, the figure is shown.
struct TargetGoal {
    const char *work;
    const char *kind;
    unsigned k, m;
    const char *type;
    double sha3Max, sveMax;
};

constexpr TargetGoal kTargetGoals[] = {
    {"Reed-Solomon, 3-4 parities", "encode", 8, 3, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "decode", 8, 3, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "encode", 10, 4, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "decode", 10, 4, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "encode", 12, 4, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "decode", 12, 4, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "encode", 25, 4, "0", 0.85, 0.55},
    {"Reed-Solomon, 3-4 parities", "decode", 25, 4, "0", 0.85, 0.55},
    {"Reed-Solomon, 2 parities", "encode", 4, 2, "0", 0.9, 0.55},
    {"Reed-Solomon, 2 parities", "decode", 4, 2, "0", 0.9, 0.55},
    {"Reed-Solomon, 2 parities", "encode", 8, 2, "0", 0.9, 0.55},
    {"Reed-Solomon, 2 parities", "decode", 8, 2, "0", 0.9, 0.55},
    {"Reed-Solomon, 2 parities", "encode", 12, 2, "0", 0.9, 0.55},
    {"Reed-Solomon, 2 parities", "decode", 12, 2, "0", 0.9, 0.55},
    {"vector", "encode", 6, 2, "0", 0.8, 0.55},
    {"vector", "decode", 6, 2, "0", 0.8, 0.55},
    {"vector", "encode", 6, 3, "2", 0.8, 0.55},
    {"vector", "decode", 6, 3, "2", 0.8, 0.55},
    {"vector", "encode", 8, 2, "1", 0.8, 0.55},
    {"vector", "decode", 8, 2, "1", 0.8, 0.55},
    {"grouped", "encode", 12, 3, "0", 0.8, 0.55},
    {"grouped", "decode", 12, 3, "0", 0.8, 0.55},
    {"grouped", "encode", 20, 3, "0", 0.8, 0.55},
    {"grouped", "decode", 20, 3, "0", 0.8, 0.55},
    {"LRC", "encode", 28, 3, "lrc", 0.8, 0.55},
    {"LRC", "decode", 28, 3, "lrc", 0.8, 0.55},
    {"CRC-32C", "crc32c", 0, 0, "-", 0, 0},
    {"CRC-16 T10-DIF", "crc16", 0, 0, "-", 0, 0},
};

// One target's column: its count, the ratio to neon's and the verdict.
std::string targetCells(const Result *t, std::optional<double> tv, std::optional<double> nv, double bound,
                        GoalCounts &n) {
    std::string out = cell(t, tv) + " | " + ratioCell(tv, nv) + " | ";
    if (bound == 0) return out + "– | ";
    char goal[32];
    std::snprintf(goal, sizeof goal, "≤ %.2fx", bound);
    out += goal;
    if (tv && nv) {
        const bool ok = *tv <= bound * *nv;
        (ok ? n.met : n.missed)++;
        return out + " | " + (ok ? "**met**" : "missed");
    }
    n.open++;
    return out + " | not measured";
}

GoalCounts targetGoalTable(std::ostream &o, const Results &neon, const Results &sha3, const Results &sve) {
    GoalCounts n;
    o << "| work | geometry | neon | neon-sha3 | / neon | goal | | sve256 | / neon | goal | | ISA-L, n1 | ISA-L, "
         "sve256 model |\n"
      << "|---|---|---:|---:|---:|---|---|---:|---:|---|---|---:|---:|\n";
    for (const TargetGoal &g : kTargetGoals) {
        const Result *z = find(neon, g.kind, "zorv", g.k, g.m, g.type, kLarge);
        const Result *h = find(sha3, g.kind, "zorv", g.k, g.m, g.type, kLarge);
        const Result *v = find(sve, g.kind, "zorv", g.k, g.m, g.type, kLarge);
        const Result *pn = z != nullptr ? peerOf(neon, z->job) : nullptr;
        const Result *pv = v != nullptr ? peerOf(sve, v->job) : nullptr;
        const auto zv = figure(z, true);
        std::string geometry = g.k == 0 ? "1 MiB" : std::to_string(g.k) + "+" + std::to_string(g.m);
        if (std::string(g.type) == "lrc") geometry = "28+2+1";
        else if (g.k != 0 && std::string(g.type) != "0") geometry += " (type " + std::string(g.type) + ")";
        const std::string work = g.k == 0 ? g.work : std::string(g.work) + ", " + g.kind;
        o << "| " << work << " | " << geometry << " | " << cell(z, zv) << " | "
          << targetCells(h, figure(h, true), zv, g.sha3Max, n) << " | "
          << targetCells(v, figure(v, true), zv, g.sveMax, n) << " | " << cell(pn, figure(pn, true)) << " | "
          << cell(pv, figure(pv, true)) << " |\n";
    }
    return n;
}

void tablesSection(std::ostream &o, const std::map<std::string, std::string> &t, const char *target) {
    auto get = [&](const char *key) {
        auto it = t.find(key);
        if (it == t.end()) return std::string("–");
        Result bytes;
        bytes.status = "ok";
        return cell(&bytes, std::strtod(it->second.c_str(), nullptr), 0);
    };
    o << "| " << target << " | libzorv | ISA-L |\n|---|---:|---:|\n"
      << "| heap held after load (malloc accounting around `dlopen`) | " << get("zorv_heap") << " | – |\n"
      << "| writable segments (data, bss: the GF tables) | " << get("zorv_writable") << " | " << get("isal_writable")
      << " |\n"
      << "| read-only segments (code and constant tables) | " << get("zorv_readonly") << " | "
      << get("isal_readonly") << " |\n";
}

// The update of one block against that block's share of a full encode: the
// encode's instructions per data byte are already per byte of one block's
// share (encode / k), the update's per byte of the changed block.
void updateShareTable(std::ostream &o, const Results &counted) {
    o << "| geometry | type | update | encode / k | update / (encode / k) | goal | ISA-L update | libzorv / ISA-L |\n"
      << "|---|---|---:|---:|---:|---|---:|---:|\n";
    for (const Goal &g : kGoals) {
        if (std::string(g.kind) != "update") continue;
        const Result *u = find(counted, "update", "zorv", g.k, g.m, g.type, g.block);
        const Result *e = find(counted, "encode", "zorv", g.k, g.m, g.type, g.block);
        const Result *p = u != nullptr ? peerOf(counted, u->job) : nullptr;
        const auto uv = figure(u, true), ev = figure(e, true), pv = figure(p, true);
        const bool met = uv && ev && *uv <= 1.3 * *ev;
        o << "| " << (u != nullptr ? geometryName(u->job) : std::to_string(g.k) + "+" + std::to_string(g.m)) << " | "
          << g.type << " | " << cell(u, uv) << " | " << cell(e, ev) << " | " << ratioCell(uv, ev) << " | ≤ 1.30x "
          << (uv && ev ? (met ? "met" : "missed") : "") << " | " << cell(p, pv) << " | " << ratioCell(uv, pv)
          << " |\n";
    }
}

// The chart's data: encode and decode of the goal geometries at 1 MiB,
// aarch64 instructions per byte and native GB/s, libzorv and ISA-L.
void chartData(std::ostream &o, const Results &counted, const Results &native) {
    o << "# work geometry zorv_insns isal_insns zorv_gbps isal_gbps\n";
    for (const Goal &g : kGoals) {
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

}  // namespace

bool x86GoalWorkload(const Job &s) {
    if (s.kind == kAfterPeerKind) return true;
    for (const X86Goal &g : kX86Goals) {
        if (s.kind == g.kind && s.k == g.k && s.m == g.m && s.blockBytes == g.block && s.type == g.type) return true;
    }
    return false;
}

bool goalGeometry(const Job &s) {
    for (const Goal &g : kGoals) {
        if (g.k == s.k && g.m == s.m && (s.lib != "zorv" || g.type == s.type)) return true;
    }
    return false;
}

int writeReport(const char *resultsDir, const char *docsDir) {
    const std::string dir = resultsDir;
    const Results native = readResults(dir + "/native.tsv");
    const Results counted = readResults(dir + "/counted.tsv");
    const auto tablesNative = readPairs(dir + "/tables-native.tsv");
    const auto tablesAarch64 = readPairs(dir + "/tables-aarch64.tsv");

    std::ofstream o(std::string(docsDir) + "/performance.md");
    o << "# Performance: libzorv against its peers\n\n"
      << "Generated by `scripts/bench.sh` (do not edit by hand). ";
    runNotes(o, readPairs(dir + "/run.tsv"));
    o << "\n![encode and decode at 1 MiB: aarch64 instructions per byte and x86-64 GB/s](performance.svg)\n\n";

    o << "## Goals on aarch64 (instructions, qemu `-cpu neoverse-n1`)\n\n";
    std::ostringstream goals;
    const GoalCounts n = goalTable(goals, counted);
    o << "Met " << n.met << ", missed " << n.missed << ", not measured or not served " << n.open
      << ". Lower is better; the ratio is libzorv's count over the peer's, both measured in this run.\n\n"
      << goals.str() << "\n";

    o << "## aarch64: instructions per data byte\n\n"
      << "Every count is the instructions of 2N calls minus those of N, over N (bench/insn_count under qemu): "
         "set-up, checks and start-up cancel. Data bytes are k blocks per stripe. Ratio below 1: libzorv executes "
         "fewer instructions.\n\n"
      << "### Encode\n\n";
    codeTable(o, counted, "encode", true);
    o << "\n### Decode of the worst pattern (m lost blocks, per call including set-up)\n\n";
    codeTable(o, counted, "decode", true);
    o << "\n### Parity update for one changed block (the last; per byte of that block)\n\n";
    codeTable(o, counted, "update", true);
    o << "\nThe update against the changed block's share of a full encode (1 MiB blocks):\n\n";
    updateShareTable(o, counted);
    o << "\n### Checksums and copy\n\n";
    otherTable(o, counted, true);
    const Results sha3 = readResults(dir + "/counted-neon-sha3.tsv");
    const Results sve = readResults(dir + "/counted-sve256.tsv");
    if (!sha3.empty() || !sve.empty()) {
        std::ostringstream t;
        const GoalCounts nt = targetGoalTable(t, counted, sha3, sve);
        o << "\n### The newer aarch64 targets (1 MiB blocks)\n\n"
          << "Instructions per data byte of each target on a qemu model that has it (`-cpu max` for neon-sha3, "
             "`-cpu max,sve256=on` for sve256, forced with `ZORV_TARGET`) beside the NEON floor's on "
             "`-cpu neoverse-n1`, and ISA-L on both models (its dispatch may choose other code where the model has "
             "more). Goals met "
          << nt.met << ", missed " << nt.missed << ", not measured " << nt.open << ".\n\n"
          << t.str();
    }
    const auto cycles = readPairs(dir + "/crc32c-cycles.tsv");
    if (!cycles.empty()) {
        o << "\nCRC-32C's hot loop on aarch64 (three CRC32C streams), cycles per byte by llvm-mca-19 (goal: at most "
             "0.15 on both):";
        for (const auto &[model, value] : cycles) o << " " << model << " " << value << ";";
        o << " one dependent chain would wait on each instruction's latency.\n";
    }
    const Result *load = find(counted, "load", "zorv", 0, 0, "", 0);
    o << "\n### Library load\n\n`dlopen` + `dlclose` of libzorv: " << cell(load, figure(load, true))
      << " instructions per load and unload (goal: below 20 million).\n\n";
    tablesSection(o, tablesAarch64, "bytes (aarch64)");

    const auto run = readPairs(dir + "/run.tsv");
    const auto best = run.find("best target");
    const std::string bestName = best != run.end() ? best->second : "best";
    std::vector<std::pair<std::string, Results>> targets;
    for (const char *name : {"sse", "avx2", "avx512"}) {
        if (name == bestName) break;
        Results rs = readResults(dir + "/native-" + name + ".tsv");
        if (!rs.empty()) targets.emplace_back(name, std::move(rs));
    }
    targets.emplace_back(bestName, native);
    o << "\n## Goals on x86-64 (speed over the peer's, both timed in this run)\n\n";
    std::ostringstream x86;
    const GoalCounts nx = x86GoalTable(x86, targets);
    o << "Met " << nx.met << ", missed " << nx.missed << ", not measured " << nx.open << " on the best target ("
      << bestName << ", the one the library chooses here; the other columns force a lower target with "
      << "`ZORV_TARGET`). Higher is better; each libzorv figure is timed alternately with its peer's, so "
         "that what else the machine does weighs on both alike.\n\n"
      << x86.str() << "\n";
    const Result *after = find(native, kAfterPeerKind, "zorv", 10, 4, "0", kLarge);
    if (after != nullptr && after->status == "ok" && after->partner > 0) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "Register state: libzorv's 10+4 encode of 1 MiB blocks runs at %.1f GB/s right after an "
                      "ISA-L call that leaves the upper vector registers in use, and at %.1f GB/s on its own "
                      "(%.2fx).\n",
                      after->value, after->partner, after->value / after->partner);
        o << line;
    }

    o << "\n## x86-64 (native, " << bestName
      << "): GB/s of data bytes, median of 9 samples of processor time\n\n"
      << "Against ISA-L's own x86 paths, each libzorv figure timed alternately with its peer's. Ratio above 1: "
         "libzorv is faster. The figures depend on the machine and on what else runs on it.\n\n### Encode\n\n";
    codeTable(o, native, "encode", false);
    o << "\n### Decode of the worst pattern (m lost blocks, per call including set-up)\n\n";
    codeTable(o, native, "decode", false);
    o << "\n### Parity update for one changed block (GB/s of that block)\n\n";
    codeTable(o, native, "update", false);
    o << "\n### Checksums and copy\n\n";
    otherTable(o, native, false);
    const Result *nload = find(native, "load", "zorv", 0, 0, "", 0);
    o << "\n### Library load\n\n`dlopen` + `dlclose` of libzorv: " << cell(nload, figure(nload, false), 1)
      << " µs per load and unload.\n\n";
    tablesSection(o, tablesNative, "bytes (x86-64)");

    std::ofstream chart(dir + "/chart.dat");
    chartData(chart, counted, native);
    return o.good() && chart.good() ? 0 : 1;
}

}  // namespace bench
