// The zorv commands. Each returns the process exit status; errors that stop a
// command are thrown as Failure and reported by main.
#pragma once

#include <cstdint>
#include <string>

#include "coder.h"
#include "manifest.h"

namespace zorvtool {

enum ExitStatus : int {
    kExitOk = 0,
    kExitError = 1,          // bad input, refused, or an I/O error: nothing on disk was lost
    kExitDamaged = 2,        // verify: shards are damaged and a repair can mend them
    kExitUnrepairable = 3,   // some stripe has lost more than the code can rebuild
};

inline constexpr uint32_t kDefaultPacketSize = 4096;
inline constexpr uint32_t kDefaultBlockTarget = 1u << 20;

struct EncodeOptions {
    Geometry geometry;
    uint32_t packetSize = kDefaultPacketSize;
    uint32_t blockSize = 0;  // 0: chosen from the file size
    std::string input;      // "-": standard input
    std::string outputDir;  // empty: <input>.zorv
};

struct DecodeOptions {
    std::string dir;
    std::string output;  // "-": standard output
    bool force = false;    // replace an existing output file
    bool partial = false;  // write what can be rebuilt, zeros for the rest
};

int runEncode(const EncodeOptions& options);
int runVerify(const std::string& dir);
int runRepair(const std::string& dir);
int runDecode(const DecodeOptions& options);
int runBench(double seconds, uint32_t blockSize);

}  // namespace zorvtool
