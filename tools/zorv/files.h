// File handling of the zorv tool: descriptors, whole reads and writes,
// directories, and files opened without ever blocking.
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

// Opens (creating it with the given permissions when createMissing) a directory for *at calls.
Fd openDirectory(const std::string& path, bool createMissing, mode_t mode = 0777);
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
    mode_t mode = 0;
    bool notRegular = false;  // something else is there under the name
    std::string why;          // strerror's words, when it could not be opened
};
OpenedFile openRegularAt(int dirFd, const std::string& name);

// Thirty-two random bits from the kernel (or, failing that, from the clock).
uint32_t randomBits();

// Asks the kernel to start writing these bytes to disk now, so the final
// sync finds little left to do; a hint, never an error.
void startWriteback(int fd, uint64_t offset, uint64_t bytes);

// The permission bits of a new file that nobody can read who could not read
// the given mode's file (the umask still applies at creation).
inline mode_t permissionsOf(mode_t mode) { return mode & 0666; }
// ... and of a new directory: searchable by whoever may read it.
inline mode_t directoryPermissionsOf(mode_t mode) { return (mode & 0666) | ((mode & 0444) >> 2); }

std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace zorvtool
