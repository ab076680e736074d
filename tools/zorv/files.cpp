#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zorvtool {

std::string errnoMessage(const std::string& what) { return what + ": " + std::strerror(errno); }

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int64_t readFullAt(int fd, uint8_t* buf, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

size_t readFull(int fd, uint8_t* buf, size_t n, const std::string& name) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, buf + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Failure(errnoMessage("cannot read " + name));
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void writeFullAt(int fd, const uint8_t* buf, size_t n, uint64_t offset, const std::string& name) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw Failure(errnoMessage("cannot write " + name));
        }
        done += static_cast<size_t>(put);
    }
}

void writeFull(int fd, const uint8_t* buf, size_t n, const std::string& name) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, buf + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw Failure(errnoMessage("cannot write " + name));
        }
        done += static_cast<size_t>(put);
    }
}

void syncFd(int fd, const std::string& name) {
    if (::fsync(fd) != 0) throw Failure(errnoMessage("cannot sync " + name));
}

Fd openDirectory(const std::string& path, bool createMissing) {
    if (createMissing && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        throw Failure(errnoMessage("cannot create directory " + path));
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) throw Failure(errnoMessage("cannot open directory " + path));
    return dir;
}

void lockDirectory(int dirFd, const std::string& path, bool exclusive) {
    if (::flock(dirFd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK) throw Failure("another zorv is working on " + path);
    // Some file systems have no locks; working without one is still correct for a single user.
}

bool existsAt(int dirFd, const std::string& name) {
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

PendingFile::PendingFile(int dirFd, std::string dirPath, std::string finalName)
    : dirFd_(dirFd),
      dirPath_(std::move(dirPath)),
      finalName_(std::move(finalName)),
      tempName_("." + finalName_ + ".zorv-tmp") {
    // A temporary left by a crashed run is stale: it is truncated and reused.
    fd_.reset(::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd_) throw Failure(errnoMessage("cannot create " + joinPath(dirPath_, tempName_)));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dirFd_(other.dirFd_),
      dirPath_(std::move(other.dirPath_)),
      finalName_(std::move(other.finalName_)),
      tempName_(std::move(other.tempName_)),
      fd_(std::move(other.fd_)),
      committed_(other.committed_) {
    other.committed_ = true;
}

PendingFile::~PendingFile() {
    if (!committed_) ::unlinkat(dirFd_, tempName_.c_str(), 0);
}

void PendingFile::sync() { syncFd(fd_.get(), joinPath(dirPath_, tempName_)); }

void PendingFile::commit(bool replace) {
    sync();
    const std::string target = joinPath(dirPath_, finalName_);
    int rc;
    if (replace) {
        rc = ::renameat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str());
    } else {
        rc = ::renameat2(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No RENAME_NOREPLACE here: a hard link fails just the same on an existing name.
            rc = ::linkat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str(), 0);
            if (rc == 0) ::unlinkat(dirFd_, tempName_.c_str(), 0);
        }
    }
    if (rc != 0) {
        if (errno == EEXIST) throw Failure(target + " already exists; it was left untouched");
        throw Failure(errnoMessage("cannot rename into " + target));
    }
    committed_ = true;
    fd_.reset();
}

}  // namespace zorvtool
