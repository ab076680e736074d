// zorv: protects a file with erasure-coded shards and checksums, verifies,
// repairs and decodes it back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"

namespace zorvtool {
namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  zorv encode [-k K] [-m M] [--type 0|1|2] [--packet BYTES] [--block BYTES] FILE [-o DIR]\n"
    "      split FILE into K data and M parity shards (default 10+4, type 0, 4096-byte packets)\n"
    "      plus a manifest of checksums, in DIR (default FILE.zorv); FILE - reads standard\n"
    "      input (then -o DIR is needed, as for any FILE that is not a regular file)\n"
    "  zorv verify DIR            report the manifest and every shard: intact, missing or corrupt\n"
    "  zorv repair DIR            rebuild missing and corrupt shards and the manifest\n"
    "  zorv decode DIR -o FILE [--force] [--partial]\n"
    "                             write the original file back (rebuilding in memory);\n"
    "                             -o - writes to standard output; --partial writes what can\n"
    "                             be rebuilt, zeros elsewhere, and lists the lost bytes\n"
    "  zorv bench [--seconds S] [--block BYTES]\n"
    "                             encode and rebuild throughput on this machine\n"
    "sizes take K, M or G suffixes (binary); -- ends the options. exit status: 0 success or\n"
    "all intact, 1 error, 2 damaged but repairable (verify), 3 damaged beyond repair (with\n"
    "--partial: some bytes lost)\n";

struct UsageError : Failure {
    using Failure::Failure;
};

uint64_t parseSize(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || end == text.c_str() || errno != 0)
        throw UsageError(option + " needs a number, not '" + text + "'");
    std::string suffix(end);
    unsigned shift = 0;
    if (!suffix.empty()) {
        switch (suffix[0]) {
            case 'k': case 'K': shift = 10; break;
            case 'm': case 'M': shift = 20; break;
            case 'g': case 'G': shift = 30; break;
            default: throw UsageError(option + " needs a number, not '" + text + "'");
        }
        std::string rest = suffix.substr(1);
        if (!rest.empty() && rest != "i" && rest != "iB" && rest != "B")
            throw UsageError(option + " needs a number, not '" + text + "'");
    }
    if (value > (~0ull >> shift)) throw UsageError(option + " is too large: " + text);
    return value << shift;
}

uint32_t parseU32(const std::string& option, const std::string& text) {
    uint64_t v = parseSize(option, text);
    if (v > 0xFFFFFFFFull) throw UsageError(option + " is too large: " + text);
    return uint32_t(v);
}

// Walks the arguments after the command: options (with their values) and
// operands; after "--" every argument is an operand.
class Args {
public:
    Args(int argc, char** argv) : args_(argv + 2, argv + argc) {}
    bool next() {
        if (!optionsEnded_ && pos_ < args_.size() && args_[pos_] == "--") {
            optionsEnded_ = true;
            ++pos_;
        }
        return pos_ < args_.size();
    }
    const std::string& take() { return args_[pos_++]; }
    // An option's value is taken as it is, even "--" or one starting with '-'.
    const std::string& value(const std::string& option) {
        if (pos_ >= args_.size()) throw UsageError(option + " needs a value");
        return take();
    }
    bool isOption(const std::string& a) const { return !optionsEnded_ && a.size() > 1 && a[0] == '-'; }

private:
    std::vector<std::string> args_;
    size_t pos_ = 0;
    bool optionsEnded_ = false;
};

int encodeCommand(Args& args) {
    EncodeOptions o;
    std::vector<std::string> operands;
    while (args.next()) {
        const std::string& a = args.take();
        if (!args.isOption(a)) operands.push_back(a);
        else if (a == "-k") o.geometry.dataNum = parseU32(a, args.value(a));
        else if (a == "-m") o.geometry.parityNum = parseU32(a, args.value(a));
        else if (a == "--type") o.geometry.codeType = parseU32(a, args.value(a));
        else if (a == "--packet") o.packetSize = parseU32(a, args.value(a));
        else if (a == "--block") o.blockSize = parseU32(a, args.value(a));
        else if (a == "-o") o.outputDir = args.value(a);
        else throw UsageError("unknown option for encode: " + a);
    }
    if (operands.size() != 1) throw UsageError("encode needs exactly one FILE");
    o.input = operands[0];
    if (o.input == "-" && o.outputDir.empty()) throw UsageError("encode of standard input (-) needs -o DIR");
    return runEncode(o);
}

std::string oneDirectory(Args& args, const char* command) {
    std::vector<std::string> operands;
    while (args.next()) {
        const std::string& a = args.take();
        if (args.isOption(a)) throw UsageError(std::string("unknown option for ") + command + ": " + a);
        operands.push_back(a);
    }
    if (operands.size() != 1) throw UsageError(std::string(command) + " needs exactly one DIR");
    return operands[0];
}

int decodeCommand(Args& args) {
    DecodeOptions o;
    std::vector<std::string> operands;
    while (args.next()) {
        const std::string& a = args.take();
        if (args.isOption(a)) {
            if (a == "-o") o.output = args.value(a);
            else if (a == "-f" || a == "--force") o.force = true;
            else if (a == "--partial") o.partial = true;
            else throw UsageError("unknown option for decode: " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 1) throw UsageError("decode needs exactly one DIR");
    if (o.output.empty()) throw UsageError("decode needs -o FILE");
    o.dir = operands[0];
    return runDecode(o);
}

int benchCommand(Args& args) {
    double seconds = 0.5;
    uint32_t block = 1u << 20;
    while (args.next()) {
        const std::string& a = args.take();
        if (a == "--seconds") {
            const std::string& v = args.value(a);
            char* end = nullptr;
            seconds = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != 0 || !(seconds >= 0) || seconds > 3600)
                throw UsageError("--seconds needs a number of seconds, not '" + v + "'");
        } else if (a == "--block") {
            block = parseU32(a, args.value(a));
            if (block == 0 || block % 4096 != 0 || block > kMaxBlockSize)
                throw UsageError("--block must be a non-zero multiple of 4096 up to " + std::to_string(kMaxBlockSize));
        } else {
            throw UsageError("unknown argument for bench: " + a);
        }
    }
    return runBench(seconds, block);
}

// What was printed must have reached standard output: a full disk or a closed
// pipe there is an error like any other.
int flushStandardOutput(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "zorv: cannot write standard output: %s\n", std::strerror(errno));
    return kExitError;
}

int run(int argc, char** argv) {
    if (argc < 2) throw UsageError("a command is needed");
    const std::string command = argv[1];
    Args args(argc, argv);
    if (command == "encode") return encodeCommand(args);
    if (command == "verify") return runVerify(oneDirectory(args, "verify"));
    if (command == "repair") return runRepair(oneDirectory(args, "repair"));
    if (command == "decode") return decodeCommand(args);
    if (command == "bench") return benchCommand(args);
    if (command == "help" || command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    throw UsageError("unknown command: " + command);
}

}  // namespace
}  // namespace zorvtool

int main(int argc, char** argv) {
    using namespace zorvtool;
    removeTemporariesOnSignals();
    try {
        return flushStandardOutput(run(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zorv: %s\n%s", e.what(), kUsage);
    } catch (const Failure& e) {
        std::fprintf(stderr, "zorv: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zorv: out of memory\n");
    }
    return kExitError;
}
