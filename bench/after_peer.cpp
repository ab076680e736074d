#include "after_peer.h"

#include "peer_side.h"
#include "stripe_workloads.h"
#include "timing.h"
#include "zorv_side.h"

namespace bench {
namespace {

// libzorv's encode right after one ISA-L encode that left the upper register
// state in use: as fast as on its own when every libzorv kernel the target
// runs is VEX-encoded. ISA-L encodes a 4 KiB stripe, small enough not to
// push libzorv's blocks out of the caches.
class ZorvAfterPeer final : public Workload {
public:
    explicit ZorvAfterPeer(const Job &job)
        : zorv_(withKind(job, "encode", "zorv", job.blockBytes)), isal_(withKind(job, "encode", "isal", 4096)) {}

    Status setup() override {
        const Status z = zorv_.setup();
        return z != Status::ok ? z : isal_.setup();
    }
    void run(uint64_t iterations) override {
        isal_.encodeOnce();
        zorv_.run(iterations);
        clearUpperState();
    }
    // Only libzorv's encodes are timed.
    double timedRun(uint64_t iterations) override {
        isal_.encodeOnce();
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
    CodeWorkload<ZorvCoder> zorv_;
    CodeWorkload<IsalCoder> isal_;
};

}  // namespace

std::unique_ptr<Workload> afterPeerWorkload(const Job &job) { return std::make_unique<ZorvAfterPeer>(job); }

}  // namespace bench
