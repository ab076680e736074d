// File handling of the zorv tool: descriptors, whole reads and writes, and
// files that appear under their final name only once complete and on disk.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvtool {

// An error the user must see: one line on standard error, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "what: <reason of errno>".
std::string errnoMessage(const std::string& what);

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Reads until n bytes or the end of the file; returns the count, or -1 on a
// read error (errno set).
int64_t readFullAt(int fd, uint8_t* buf, size_t n, uint64_t offset);
// Sequential variant for streams that may not be seekable; throws on error.
size_t readFull(int fd, uint8_t* buf, size_t n, const std::string& name);
void writeFullAt(int fd, const uint8_t* buf, size_t n, uint64_t offset, const std::string& name);
void writeFull(int fd, const uint8_t* buf, size_t n, const std::string& name);
void syncFd(int fd, const std::string& name);

// Opens (creating it when createMissing) a directory for *at calls.
Fd openDirectory(const std::string& path, bool createMissing);
// An advisory lock on the directory so two zorv runs do not write one set.
void lockDirectory(int dirFd, const std::string& path, bool exclusive);
bool existsAt(int dirFd, const std::string& name);
bool isDirectoryAt(int dirFd, const std::string& name);

// Opens a regular file for reading without ever blocking: a FIFO or a device
// under the name is not opened at all. On failure fd stays closed and why says
// what is there instead ("" when nothing is).
struct OpenedFile {
    Fd fd;
    uint64_t size = 0;
    std::string why;
};
OpenedFile openRegularAt(int dirFd, const std::string& name);

// Thirty-two random bits from the kernel (or, failing that, from the clock).
uint32_t randomBits();

// Removes the hidden temporaries a killed run left for these final names in
// the directory. Only for a directory this run holds the exclusive lock of.
void removeStaleTemporaries(int dirFd, const std::vector<std::string>& finalNames);

// SIGINT and SIGTERM remove this run's temporaries before the process ends
// with the signal. A signal ignored at start (nohup) stays ignored.
void removeTemporariesOnSignals();

// A file written under a hidden temporary name beside its final name. The
// name is this run's own: unique, created with O_EXCL and never followed, so
// nothing planted there and no other run can share it. commit() syncs it and
// renames it into place; a PendingFile destroyed before commit() removes the
// temporary, so a crash or an error never leaves a partial file under the
// final name. The caller syncs the directory after its renames.
class PendingFile {
public:
    // mode is the final file's (the umask applies), given at creation.
    PendingFile(int dirFd, std::string dirPath, std::string finalName, mode_t mode = 0666);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    int fd() const { return fd_.get(); }
    const std::string& name() const { return finalName_; }
    const std::string& tempName() const { return tempName_; }
    void sync();
    // With replace false an existing file of the final name is left alone and
    // the commit fails.
    void commit(bool replace);

private:
    int dirFd_;
    std::string dirPath_;
    std::string finalName_;
    std::string tempName_;
    Fd fd_;
    int slot_ = -1;  // where the signal handler finds the temporary
    bool committed_ = false;
};

std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace zorvtool
