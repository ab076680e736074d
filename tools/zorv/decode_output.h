// Where decode writes: a file of the tool's own beside the output path,
// renamed into place at the end, or standard output, which cannot be taken back.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "files.h"
#include "temporaries.h"

namespace zorvtool {

class DecodeOutput {
public:
    // mode: the set's permission bits, which the output takes.
    DecodeOutput(const std::string& output, bool force, mode_t mode);

    bool toStdout() const { return !file_; }
    const std::string& name() const { return name_; }
    void write(const uint8_t* data, size_t n, uint64_t offset);
    // Zeros at offset: a hole in a file, bytes on standard output.
    void zeros(uint64_t offset, uint64_t n);
    // The file gets its full length (its last bytes may be a hole) and its name.
    void commit(uint64_t size);

private:
    void refuseIrreplaceable(const std::string& file) const;

    std::string name_;
    bool force_ = false;
    std::string dir_;
    Fd dirFd_;
    std::optional<PendingFile> file_;
};

}  // namespace zorvtool
