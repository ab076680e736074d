// zorv_bench: libzorv against the peer a user would pick instead.
//
//   zorv_bench encode|decode|update zorv|isal K M TYPE BLOCKBYTES ITER
//   zorv_bench crc32c|crc16 zorv|isal BYTES ITER
//   zorv_bench memcpy zorv|libc BYTES ITER
//   zorv_bench load zorv ITER
//       set up and check once, then run the measured call ITER times (for
//       the instruction counter); prints "ok", or "unserved" when libzorv has no codec
//   zorv_bench check       every 4 KiB workload once, bytes checked (a test)
//   zorv_bench list        every workload: ITER for the counter, then its arguments
//   zorv_bench native [F]  times every workload (median GB/s), each libzorv one
//                          alternately with its peer, and prints result lines
//   zorv_bench goals       the same for the workloads of the x86 goals only
//   zorv_bench target      the target libzorv chose (ZorvTargetName)
//   zorv_bench tables      the bytes libzorv holds once loaded
//   zorv_bench report RESULTS DOCSDIR   writes DOCSDIR/performance.md from a run's results
//
// libzorv is opened with dlopen so that the load itself can be measured.
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/erasure_code.h>

#include "bench.h"
#include "simd/cpu_features.h"
#include "tests/support/crc_reference.h"
#include "zorv.h"

namespace bench {
namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "zorv_bench: %s\n", what);
    std::exit(2);
}

// The processor time of this thread: on a machine shared with other work the
// time the thread waits for a core does not count against the workload.
double seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---- the peers' register state --------------------------------------------

// A peer built for AVX may return with the upper halves of the vector
// registers in use; legacy SSE code that runs next then pays for every
// instruction. Each side is timed on its own: after every call into a peer
// the upper state is cleared, as a VEX-encoded caller would find it.
void clearUpperState() {
#if defined(__x86_64__)
    static const bool kHasAvx = zorv::cpuFeatures().avx2;
    if (kHasAvx) __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

// ---- libzorv, opened at run time ------------------------------------------

struct ZorvApi {
    decltype(&ZorvEcEncode) ecEncode = nullptr;
    decltype(&ZorvEcDecode) ecDecode = nullptr;
    decltype(&ZorvEcUpdate) ecUpdate = nullptr;
    decltype(&ZorvLrcEncode) lrcEncode = nullptr;
    decltype(&ZorvLrcDecode) lrcDecode = nullptr;
    decltype(&ZorvCrc32c) crc32c = nullptr;
    decltype(&ZorvCrc16T10Dif) crc16 = nullptr;
    decltype(&ZorvTargetName) targetName = nullptr;
};

template <class F>
F symbol(void *handle, const char *name) {
    return reinterpret_cast<F>(dlsym(handle, name));
}

const ZorvApi &zorv() {
    static const ZorvApi api = [] {
        void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) fail(dlerror());
        ZorvApi a;
        a.ecEncode = symbol<decltype(a.ecEncode)>(h, "ZorvEcEncode");
        a.ecDecode = symbol<decltype(a.ecDecode)>(h, "ZorvEcDecode");
        a.ecUpdate = symbol<decltype(a.ecUpdate)>(h, "ZorvEcUpdate");
        a.lrcEncode = symbol<decltype(a.lrcEncode)>(h, "ZorvLrcEncode");
        a.lrcDecode = symbol<decltype(a.lrcDecode)>(h, "ZorvLrcDecode");
        a.crc32c = symbol<decltype(a.crc32c)>(h, "ZorvCrc32c");
        a.crc16 = symbol<decltype(a.crc16)>(h, "ZorvCrc16T10Dif");
        a.targetName = symbol<decltype(a.targetName)>(h, "ZorvTargetName");
        if (a.ecEncode == nullptr || a.ecDecode == nullptr || a.ecUpdate == nullptr || a.lrcEncode == nullptr || a.lrcDecode == nullptr ||
            a.crc32c == nullptr || a.crc16 == nullptr || a.targetName == nullptr)
            fail("libzorv lacks one of its exported calls");
        return a;
    }();
    return api;
}

using CopyFn = void *(*)(void *, const void *, size_t);

CopyFn zorvMemcpy() {
#ifdef ZORV_LIBC_PATH
    void *h = dlopen(ZORV_LIBC_PATH, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) fail(dlerror());
    // The handle's own definition comes first in its scope; without one the
    // C library's would be found, so the defining object is checked.
    CopyFn f = symbol<CopyFn>(h, "memcpy");
    Dl_info info;
    if (f != nullptr && dladdr(reinterpret_cast<void *>(f), &info) != 0 && info.dli_fname != nullptr &&
        std::strcmp(info.dli_fname, ZORV_LIBC_PATH) == 0) {
        return f;
    }
#endif
    return nullptr;
}

// ---- buffers ------------------------------------------------------------------

struct Buffer {
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    explicit Buffer(uint64_t size) {
        // Zeroed pages arrive lazily; filled only when used.
        void *p = std::aligned_alloc(64, size);
        if (p == nullptr) fail("out of memory");
        bytes.reset(static_cast<uint8_t *>(p));
    }
    uint8_t *get() const { return bytes.get(); }
};

void fillRandom(uint8_t *p, uint64_t size, uint64_t seed) {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(p + i, &x, 8);
    }
}

struct Stripe {
    unsigned k, m;
    uint64_t block;
    std::vector<Buffer> storage;
    std::vector<uint8_t *> ptrs;  // k data then m parity
    Stripe(unsigned k_, unsigned m_, uint64_t block_) : k(k_), m(m_), block(block_) {
        for (unsigned i = 0; i < k + m; ++i) {
            storage.emplace_back(block);
            ptrs.push_back(storage.back().get());
        }
    }
    uint8_t *const *data() const { return ptrs.data(); }
    uint8_t *const *parity() const { return ptrs.data() + k; }
    void fillData() {
        for (unsigned i = 0; i < k; ++i) fillRandom(ptrs[i], block, i + 1);
    }
};

// The worst loss pattern: m blocks spread over the data (all data and the last
// parities when m exceeds k).
std::vector<unsigned> worstLosses(unsigned k, unsigned m) {
    std::vector<unsigned> lost;
    for (unsigned i = 0; i < m; ++i) lost.push_back(i < k ? (m <= k ? i * k / m : i) : k + m - 1 - (i - k));
    return lost;
}

// Copies of given blocks, to garble them and check what a decode rebuilds.
struct Saved {
    std::vector<std::vector<uint8_t>> copies;
    void save(const Stripe &s, const std::vector<unsigned> &which) {
        copies.clear();
        for (unsigned i : which) copies.emplace_back(s.ptrs[i], s.ptrs[i] + s.block);
    }
    void restore(Stripe &s, const std::vector<unsigned> &which) const {
        for (size_t j = 0; j < which.size(); ++j) std::memcpy(s.ptrs[which[j]], copies[j].data(), s.block);
    }
    bool same(const Stripe &s, const std::vector<unsigned> &which) const {
        for (size_t j = 0; j < which.size(); ++j) {
            if (std::memcmp(copies[j].data(), s.ptrs[which[j]], s.block) != 0) return false;
        }
        return true;
    }
};

void garble(Stripe &s, const std::vector<unsigned> &which) {
    for (unsigned i : which) fillRandom(s.ptrs[i], s.block, 977 + i);
}

std::vector<unsigned> allParities(const Stripe &s) {
    std::vector<unsigned> p;
    for (unsigned i = s.k; i < s.k + s.m; ++i) p.push_back(i);
    return p;
}

// ---- workloads ----------------------------------------------------------------

enum class Status { ok, unserved, mismatch };

const char *statusName(Status s) {
    return s == Status::ok ? "ok" : s == Status::unserved ? "unserved" : "mismatch";
}

class Workload {
public:
    virtual ~Workload() = default;
    // Builds the inputs and checks the bytes the measured call produces.
    virtual Status setup() = 0;
    virtual void run(uint64_t iterations) = 0;
    // The processor time of run(iterations), or of the part of it that is the
    // measured work.
    virtual double timedRun(uint64_t iterations);
    // Checks the results once more after the measured calls.
    virtual bool verify() = 0;
};

// libzorv erasure codes, through the public calls with the geometry's code
// type; the LRC through its own pair of calls.
class ZorvCode : public Workload {
public:
    ZorvCode(const Job &job) : spec_(job), s_(job.k, job.m, job.blockBytes), lost_(worstLosses(job.k, job.m)) {
        lrc_ = job.type == "lrc";
        ec_.dataNum = job.k;
        ec_.parityNum = job.m;
        ec_.packetSize = 4096;
        ec_.codeType = lrc_ ? 0 : static_cast<uint32_t>(std::atoi(job.type.c_str()));
        lrcParam_.dataNum = job.k;
        lrcParam_.globalParityNum = 2;
        lrcParam_.localParityNum = 1;
        lrcParam_.packetSize = 4096;
        lrcParam_.codeType = 0;
        setLosses(lost_);
    }

    Status setup() override {
        // A 4 KiB probe tells whether the geometry is served before any filling.
        setBlock(4096);
        if (encode() == 1) return Status::unserved;
        setBlock(spec_.blockBytes);
        s_.fillData();
        if (encode() != 0) return Status::mismatch;
        parity_.save(s_, allParities(s_));
        // Decode recomputes lost parity by its own kernels: it must agree with encode.
        garble(s_, allParities(s_));
        setLosses(allParities(s_));
        const int32_t parityRc = decode();
        setLosses(lost_);
        if (parityRc == 1) {
            parity_.restore(s_, allParities(s_));
        } else if (parityRc != 0 || !parity_.same(s_, allParities(s_))) {
            return Status::mismatch;
        }
        // Every workload checks the round trip: the worst pattern rebuilt.
        Saved originals;
        originals.save(s_, lost_);
        garble(s_, lost_);
        const int32_t rc = decode();
        if (rc == 1) {
            // A pattern the code cannot rebuild: encode is checked by the parity recomputed above.
            if (spec_.kind == "decode") return Status::unserved;
            originals.restore(s_, lost_);
            return Status::ok;
        }
        if (rc != 0 || !originals.same(s_, lost_)) return Status::mismatch;
        if (spec_.kind == "decode") {
            lostOriginals_ = std::move(originals);
            garble(s_, lost_);
        }
        return Status::ok;
    }

    void run(uint64_t iterations) override {
        if (spec_.kind == "encode") {
            for (uint64_t i = 0; i < iterations; ++i) encode();
        } else {
            for (uint64_t i = 0; i < iterations; ++i) decode();
        }
    }

    bool verify() override {
        if (spec_.kind == "encode") return parity_.same(s_, allParities(s_));
        return lostOriginals_.same(s_, lost_);
    }

private:
    void setBlock(uint64_t bytes) {
        ec_.blockSize = static_cast<uint32_t>(bytes);
        lrcParam_.blockSize = static_cast<uint32_t>(bytes);
    }
    int32_t encode() {
        return lrc_ ? zorv().lrcEncode(s_.data(), s_.parity(), &lrcParam_)
                    : zorv().ecEncode(s_.data(), s_.parity(), &ec_);
    }
    int32_t decode() {
        return lrc_ ? zorv().lrcDecode(s_.data(), s_.parity(), &lrcParam_)
                    : zorv().ecDecode(s_.data(), s_.parity(), &ec_);
    }
    void setLosses(const std::vector<unsigned> &lost) {
        ec_.lossNum = lrcParam_.lossNum = static_cast<uint32_t>(lost.size());
        for (size_t i = 0; i < lost.size(); ++i) ec_.lossIndex[i] = lrcParam_.lossIndex[i] = lost[i];
    }

    Job spec_;
    Stripe s_;
    std::vector<unsigned> lost_;
    bool lrc_ = false;
    ZorvEcParam ec_{};
    ZorvLrcParam lrcParam_{};
    Saved parity_;
    Saved lostOriginals_;
};

// ISA-L with a Cauchy matrix of the same k + m; decode as a user writes it:
// invert the surviving rows, build the tables, run the dot products.
class IsalCode : public Workload {
public:
    IsalCode(const Job &job)
        : spec_(job), s_(job.k, job.m, job.blockBytes), lost_(worstLosses(job.k, job.m)),
          matrix_(size_t{job.k + job.m} * job.k), tables_(32 * size_t{job.k} * job.m) {
        gf_gen_cauchy1_matrix(matrix_.data(), int(job.k + job.m), int(job.k));
        ec_init_tables(int(job.k), int(job.m), matrix_.data() + size_t{job.k} * job.k, tables_.data());
    }

    Status setup() override {
        s_.fillData();
        encode();
        parity_.save(s_, allParities(s_));
        Saved originals;
        originals.save(s_, lost_);
        garble(s_, lost_);
        decode();
        if (!originals.same(s_, lost_)) return Status::mismatch;
        if (spec_.kind == "decode") {
            lostOriginals_ = std::move(originals);
            garble(s_, lost_);
        }
        return Status::ok;
    }

    void run(uint64_t iterations) override {
        if (spec_.kind == "encode") {
            for (uint64_t i = 0; i < iterations; ++i) encode();
        } else {
            for (uint64_t i = 0; i < iterations; ++i) decode();
        }
        clearUpperState();
    }

    bool verify() override {
        if (spec_.kind == "encode") return parity_.same(s_, allParities(s_));
        return lostOriginals_.same(s_, lost_);
    }

    // One encode that leaves the register state as ISA-L leaves it.
    void encodeLeavingUpperState() { encode(); }

private:
    void encode() {
        ec_encode_data(int(s_.block), int(s_.k), int(s_.m), tables_.data(), s_.ptrs.data(), s_.ptrs.data() + s_.k);
    }

    void decode() {
        constexpr unsigned kMax = 32;
        const unsigned k = s_.k, m = s_.m;
        unsigned char survivors[kMax * kMax], inverse[kMax * kMax], rows[4 * kMax], tables[32 * kMax * 4];
        unsigned char *sources[kMax], *targets[4];
        bool isLost[kMax] = {};
        for (unsigned l : lost_) isLost[l] = true;
        unsigned n = 0;
        for (unsigned b = 0; b < k + m && n < k; ++b) {
            if (isLost[b]) continue;
            std::memcpy(survivors + n * k, matrix_.data() + size_t{b} * k, k);
            sources[n++] = s_.ptrs[b];
        }
        if (gf_invert_matrix(survivors, inverse, int(k)) != 0) fail("singular Cauchy submatrix");
        for (unsigned r = 0; r < m; ++r) {
            const unsigned l = lost_[r];
            targets[r] = s_.ptrs[l];
            if (l < k) {
                std::memcpy(rows + r * k, inverse + l * k, k);
                continue;
            }
            // A lost parity: its encode row applied to the rebuilt data.
            for (unsigned j = 0; j < k; ++j) {
                unsigned char x = 0;
                for (unsigned i = 0; i < k; ++i) x ^= gf_mul(matrix_[size_t{l} * k + i], inverse[i * k + j]);
                rows[r * k + j] = x;
            }
        }
        ec_init_tables(int(k), int(m), rows, tables);
        ec_encode_data(int(s_.block), int(k), int(m), tables, sources, targets);
    }

    Job spec_;
    Stripe s_;
    std::vector<unsigned> lost_;
    std::vector<unsigned char> matrix_;
    std::vector<unsigned char> tables_;
    Saved parity_;
    Saved lostOriginals_;
};

// The parity update for one changed data block (the last, whose weights are
// products in most codes), from the change old XOR new: libzorv's
// ZorvEcUpdate, or ISA-L's ec_encode_data_update with the change as its
// source (it adds the block's coefficient times its source into every
// parity). The same change applied twice cancels, so after an even number of
// calls the parities are the first encode's, after an odd number the encode
// of the changed data.
class Update : public Workload {
public:
    explicit Update(const Job &job)
        : job_(job), s_(job.k, job.m, job.blockBytes), delta_(job.blockBytes), changed_(job.k - 1),
          matrix_(size_t{job.k + job.m} * job.k), tables_(32 * size_t{job.k} * job.m) {
        zorvLib_ = job.lib == "zorv";
        ec_.dataNum = job.k;
        ec_.parityNum = job.m;
        ec_.packetSize = 4096;
        ec_.codeType = job.type == "lrc" || !zorvLib_ ? 0 : static_cast<uint32_t>(std::atoi(job.type.c_str()));
        if (!zorvLib_) {
            gf_gen_cauchy1_matrix(matrix_.data(), int(job.k + job.m), int(job.k));
            ec_init_tables(int(job.k), int(job.m), matrix_.data() + size_t{job.k} * job.k, tables_.data());
        }
    }

    Status setup() override {
        ec_.blockSize = 4096;
        if (zorvLib_ && zorv().ecEncode(s_.data(), s_.parity(), &ec_) == 1) return Status::unserved;
        ec_.blockSize = static_cast<uint32_t>(job_.blockBytes);
        s_.fillData();
        if (encode() != 0) return Status::mismatch;
        before_.save(s_, allParities(s_));
        fillRandom(delta_.get(), job_.blockBytes, 4242);
        uint8_t *block = s_.ptrs[changed_];
        for (uint64_t j = 0; j < job_.blockBytes; ++j) block[j] ^= delta_.get()[j];
        if (encode() != 0) return Status::mismatch;
        after_.save(s_, allParities(s_));
        before_.restore(s_, allParities(s_));
        calls_ = 0;
        run(1);
        return verify() ? Status::ok : Status::mismatch;
    }

    void run(uint64_t iterations) override {
        for (uint64_t i = 0; i < iterations; ++i) update();
        calls_ += iterations;
        if (!zorvLib_) clearUpperState();
    }

    bool verify() override { return (calls_ % 2 == 0 ? before_ : after_).same(s_, allParities(s_)); }

private:
    int32_t encode() {
        if (zorvLib_) return zorv().ecEncode(s_.data(), s_.parity(), &ec_);
        ec_encode_data(int(s_.block), int(s_.k), int(s_.m), tables_.data(), s_.ptrs.data(), s_.ptrs.data() + s_.k);
        return 0;
    }
    void update() {
        if (zorvLib_) {
            zorv().ecUpdate(changed_, delta_.get(), s_.parity(), &ec_);
        } else {
            ec_encode_data_update(int(s_.block), int(s_.k), int(s_.m), int(changed_), tables_.data(), delta_.get(),
                                  s_.ptrs.data() + s_.k);
        }
    }

    Job job_;
    Stripe s_;
    Buffer delta_;
    unsigned changed_;
    bool zorvLib_ = true;
    ZorvEcParam ec_{};
    std::vector<unsigned char> matrix_;
    std::vector<unsigned char> tables_;
    Saved before_, after_;
    uint64_t calls_ = 0;
};

class Checksum : public Workload {
public:
    explicit Checksum(const Job &job) : spec_(job), buf_(job.blockBytes) {}

    Status setup() override {
        fillRandom(buf_.get(), spec_.blockBytes, 5);
        expected_ = spec_.kind == "crc32c" ? zorv::test::crc32cBitSerial(kSeed32, buf_.get(), spec_.blockBytes)
                                           : zorv::test::crc16T10DifBitSerial(kSeed16, buf_.get(), spec_.blockBytes);
        return once() == expected_ ? Status::ok : Status::mismatch;
    }

    void run(uint64_t iterations) override {
        uint32_t x = 0;
        for (uint64_t i = 0; i < iterations; ++i) x ^= once();
        sink_ = x;
        if (spec_.lib != "zorv") clearUpperState();
    }

    bool verify() override { return once() == expected_; }

private:
    static constexpr uint32_t kSeed32 = 0xFFFFFFFFu;
    static constexpr uint16_t kSeed16 = 0x1D0F;

    uint32_t once() {
        const uint8_t *p = buf_.get();
        const uint64_t n = spec_.blockBytes;
        if (spec_.kind == "crc32c") {
            if (spec_.lib == "zorv") return zorv().crc32c(kSeed32, p, n);
            return crc32_iscsi(const_cast<uint8_t *>(p), int(n), kSeed32);
        }
        if (spec_.lib == "zorv") return zorv().crc16(kSeed16, p, n);
        return crc16_t10dif(kSeed16, p, n);
    }

    Job spec_;
    Buffer buf_;
    uint32_t expected_ = 0;
    volatile uint32_t sink_ = 0;
};

class Copy : public Workload {
public:
    explicit Copy(const Job &job) : spec_(job), src_(job.blockBytes), dst_(job.blockBytes) {}

    Status setup() override {
        copy_ = spec_.lib == "zorv" ? zorvMemcpy() : static_cast<CopyFn>(&std::memcpy);
        if (copy_ == nullptr) return Status::unserved;
        fillRandom(src_.get(), spec_.blockBytes, 7);
        std::memset(dst_.get(), 0, spec_.blockBytes);
        if (copy_(dst_.get(), src_.get(), spec_.blockBytes) != dst_.get()) return Status::mismatch;
        return verify() ? Status::ok : Status::mismatch;
    }

    void run(uint64_t iterations) override {
        for (uint64_t i = 0; i < iterations; ++i) copy_(dst_.get(), src_.get(), spec_.blockBytes);
        if (spec_.lib != "zorv") clearUpperState();
    }

    bool verify() override { return std::memcmp(dst_.get(), src_.get(), spec_.blockBytes) == 0; }

private:
    Job spec_;
    Buffer src_;
    Buffer dst_;
    CopyFn volatile copy_ = nullptr;
};

// The load of libzorv: its constructor builds every table, its destructor
// frees them. Nothing else of this program has opened the library.
class Load : public Workload {
public:
    Status setup() override {
        void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) return Status::mismatch;
        const bool ok = dlsym(h, "ZorvEcEncode") != nullptr;
        dlclose(h);
        return ok ? Status::ok : Status::mismatch;
    }
    void run(uint64_t iterations) override {
        for (uint64_t i = 0; i < iterations; ++i) {
            void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            if (h == nullptr) fail(dlerror());
            dlclose(h);
        }
    }
    bool verify() override { return true; }
};

// libzorv's encode right after one ISA-L encode that left the upper register
// state in use: as fast as on its own when every libzorv kernel the target
// runs is VEX-encoded. ISA-L encodes a 4 KiB stripe, small enough not to
// push libzorv's blocks out of the caches.
class ZorvAfterPeer : public Workload {
public:
    explicit ZorvAfterPeer(const Job &job)
        : zorv_(withKind(job, "encode", "zorv", job.blockBytes)), isal_(withKind(job, "encode", "isal", 4096)) {}

    Status setup() override {
        const Status z = zorv_.setup();
        return z != Status::ok ? z : isal_.setup();
    }
    void run(uint64_t iterations) override {
        isal_.encodeLeavingUpperState();
        zorv_.run(iterations);
        clearUpperState();
    }
    // Only libzorv's encodes are timed.
    double timedRun(uint64_t iterations) override {
        isal_.encodeLeavingUpperState();
        const double t0 = seconds();
        zorv_.run(iterations);
        const double t = seconds() - t0;
        clearUpperState();
        return t;
    }
    bool verify() override { return zorv_.verify() && isal_.verify(); }

private:
    static Job withKind(Job j, const char *kind, const char *lib, uint64_t blockBytes) {
        j.kind = kind;
        j.lib = lib;
        j.blockBytes = blockBytes;
        return j;
    }
    ZorvCode zorv_;
    IsalCode isal_;
};

std::unique_ptr<Workload> makeWorkload(const Job &s) {
    if (s.kind == kAfterPeerKind) return std::make_unique<ZorvAfterPeer>(s);
    if (s.kind == "encode" || s.kind == "decode") {
        if (s.lib == "zorv") return std::make_unique<ZorvCode>(s);
        return std::make_unique<IsalCode>(s);
    }
    if (s.kind == "update") return std::make_unique<Update>(s);
    if (s.kind == "crc32c" || s.kind == "crc16") return std::make_unique<Checksum>(s);
    if (s.kind == "memcpy") return std::make_unique<Copy>(s);
    return std::make_unique<Load>();
}

// ---- drivers --------------------------------------------------------------

// Iterations under the counter: N and 2N have as many digits, and the 1 MiB
// stripes (up to 31 MiB per call under emulation) run once more per count.
uint64_t countedIterations(const Job &s) {
    if (s.kind == "load") return 1;
    return s.blockBytes >= (uint64_t{1} << 20) ? 1 : 10;
}

int counted(const Job &job, uint64_t iterations) {
    std::unique_ptr<Workload> w = makeWorkload(job);
    const Status st = w->setup();
    if (st == Status::mismatch) fail(("wrong bytes before timing: " + job.args()).c_str());
    if (st == Status::unserved) {
        std::puts("unserved");
        return 0;
    }
    w->run(iterations);
    if (!w->verify()) fail(("wrong bytes after the measured calls: " + job.args()).c_str());
    std::puts("ok");
    return 0;
}


double Workload::timedRun(uint64_t iterations) {
    const double t0 = seconds();
    run(iterations);
    return seconds() - t0;
}

constexpr int kSamples = 9;

// Calls per sample so that a sample lasts at least 2 ms.
uint64_t callsPerSample(Workload &w) {
    uint64_t n = 1;
    for (;;) {
        if (w.timedRun(n) >= 0.002 || n >= (uint64_t{1} << 30)) return n;
        n *= 2;
    }
}

double median(double (&v)[kSamples]) {
    std::sort(v, v + kSamples);
    return v[kSamples / 2];
}

double secondsPerCall(Workload &w, uint64_t n) { return w.timedRun(n) / double(n); }

// The median time per call of a, and of b when given: samples of the two
// alternate, so that whatever else the machine does at the time weighs on
// both alike and their ratio holds.
std::pair<double, double> medianSecondsPerCall(Workload &a, Workload *b) {
    const uint64_t na = callsPerSample(a), nb = b != nullptr ? callsPerSample(*b) : 0;
    double pa[kSamples], pb[kSamples] = {};
    for (int s = 0; s < kSamples; ++s) {
        pa[s] = secondsPerCall(a, na);
        if (b != nullptr) pb[s] = secondsPerCall(*b, nb);
    }
    return {median(pa), b != nullptr ? median(pb) : 0};
}

// The figure of a time per call: GB/s of data bytes; the load reports its
// microseconds per call.
double figureOf(const Job &job, double secondsPerCall) {
    return job.kind == "load" ? secondsPerCall * 1e6 : double(job.dataBytes()) / secondsPerCall / 1e9;
}

// The job every libzorv job is timed against: the peer of its pair, or for
// the check after a peer call, libzorv's own encode.
const Job *partnerOf(const std::vector<Job> &jobs, const Job &job) {
    for (const Job &j : jobs) {
        if (job.kind == kAfterPeerKind) {
            if (j.kind == "encode" && j.lib == "zorv" && j.k == job.k && j.m == job.m && j.type == job.type &&
                j.blockBytes == job.blockBytes)
                return &j;
        } else if (j.lib != "zorv" && j.pairKey() == job.pairKey()) {
            return &j;
        }
    }
    return nullptr;
}

void printResult(const Result &r) {
    std::printf("%s\n", formatResult(r).c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%-40s %s\n", r.job.args().c_str(), r.status.c_str());
}

// Every libzorv workload the filter selects, timed alternately with its
// partner; the result line of libzorv carries the partner's figure, and the
// partner's own line follows.
int native(const char *only, bool goalsOnly) {
    // The load first: once another workload has opened libzorv, dlopen only
    // counts a reference.
    std::vector<Job> jobs = allJobs();
    std::stable_partition(jobs.begin(), jobs.end(), [](const Job &s) { return s.kind == "load"; });
    for (const Job &job : jobs) {
        if (job.lib != "zorv") continue;
        if (only != nullptr && job.args().find(only) == std::string::npos) continue;
        if (goalsOnly && !x86GoalWorkload(job)) continue;
        const Job *partner = partnerOf(jobs, job);
        std::unique_ptr<Workload> w = makeWorkload(job), p = partner != nullptr ? makeWorkload(*partner) : nullptr;
        Result r{job, statusName(w->setup()), 0};
        Result pr{partner != nullptr ? *partner : Job{}, p != nullptr ? statusName(p->setup()) : "", 0};
        const bool paired = p != nullptr && pr.status == "ok";
        if (r.status == "ok") {
            const auto [tw, tp] = medianSecondsPerCall(*w, paired ? p.get() : nullptr);
            if (!w->verify()) r.status = "mismatch";
            r.value = figureOf(job, tw);
            if (paired) {
                if (!p->verify()) pr.status = "mismatch";
                pr.value = figureOf(*partner, tp);
                r.partner = pr.value;
            }
        }
        printResult(r);
        if (p != nullptr && partner->lib != "zorv") printResult(pr);
    }
    return 0;
}

// The workloads counted on aarch64: everything at 4 KiB and the checksums,
// the copy and the load; 1 MiB stripes (as many instructions per byte as
// 4 KiB ones for encode, and 256 times slower to emulate) for the goals' geometries.
// Every 4 KiB workload once, checked before and after: a quick test that the
// benchmark still measures the right bytes.
int check() {
    int served = 0, unserved = 0;
    for (const Job &job : allJobs()) {
        if (job.blockBytes > 4096 || job.kind == kAfterPeerKind) continue;
        std::unique_ptr<Workload> w = makeWorkload(job);
        const Status st = w->setup();
        if (st == Status::mismatch) fail(("wrong bytes: " + job.args()).c_str());
        if (st == Status::unserved) {
            ++unserved;
            continue;
        }
        w->run(2);
        if (!w->verify()) fail(("wrong bytes after the calls: " + job.args()).c_str());
        ++served;
    }
    std::printf("%d workloads checked, %d not served\n", served, unserved);
    return served > 0 ? 0 : 1;
}

int list() {
    for (const Job &job : allJobs()) {
        const bool stripe = isStripeKind(job.kind);
        if (stripe && job.blockBytes > 4096 && !goalGeometry(job)) continue;
        if (job.kind == kAfterPeerKind) continue;  // a property of x86 register state
        std::printf("%llu\t%s\n", static_cast<unsigned long long>(countedIterations(job)), job.args().c_str());
    }
    return 0;
}

// What a library holds once loaded: its heap (malloc accounting around the
// load, which includes a little of the loader's own bookkeeping) and the
// memory sizes of its writable and read-only segments.
struct Image {
    const char *name;
    uint64_t writable = 0;
    uint64_t readOnly = 0;
};

int segmentSizes(dl_phdr_info *info, size_t, void *arg) {
    Image *img = static_cast<Image *>(arg);
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, img->name) == nullptr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        ((ph.p_flags & PF_W) ? img->writable : img->readOnly) += ph.p_memsz;
    }
    return 1;
}

uint64_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

int tables() {
    const uint64_t before = heapInUse();
    void *h = dlopen(ZORV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) fail(dlerror());
    const uint64_t after = heapInUse();
    Image zorvImage{"libzorv.so"};
    dl_iterate_phdr(segmentSizes, &zorvImage);
    Image isalImage{"libisal.so"};
    dl_iterate_phdr(segmentSizes, &isalImage);
    std::printf("zorv_heap\t%llu\n", (unsigned long long)(after - before));
    std::printf("zorv_writable\t%llu\n", (unsigned long long)zorvImage.writable);
    std::printf("zorv_readonly\t%llu\n", (unsigned long long)zorvImage.readOnly);
    std::printf("isal_writable\t%llu\n", (unsigned long long)isalImage.writable);
    std::printf("isal_readonly\t%llu\n", (unsigned long long)isalImage.readOnly);
    dlclose(h);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zorv_bench encode|decode|update zorv|isal K M TYPE BLOCKBYTES ITER\n"
                 "       zorv_bench crc32c|crc16 zorv|isal BYTES ITER\n"
                 "       zorv_bench memcpy zorv|libc BYTES ITER\n"
                 "       zorv_bench load zorv ITER\n"
                 "       zorv_bench check | list | native [FILTER] | goals | target | tables\n"
                 "       zorv_bench report RESULTS DOCSDIR\n");
    return 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char **argv) {
    using namespace bench;
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "list") return list();
    if (cmd == "check") return check();
    if (cmd == "native") return native(argc > 2 ? argv[2] : nullptr, false);
    if (cmd == "goals") return native(nullptr, true);
    if (cmd == "target") return std::puts(bench::zorv().targetName()) < 0;
    if (cmd == "tables") return tables();
    if (cmd == "report") return argc == 4 ? writeReport(argv[2], argv[3]) : usage();
    // A counted run: the workload's arguments, then the iteration count.
    std::string args;
    for (int i = 1; i + 1 < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
    for (const Job &job : allJobs()) {
        if (job.args() == args) return counted(job, std::strtoull(argv[argc - 1], nullptr, 10));
    }
    std::fprintf(stderr, "zorv_bench: no workload \"%s\"\n", args.c_str());
    return usage();
}
