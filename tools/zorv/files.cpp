#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zorvtool {

namespace {

constexpr char kTempSuffix[] = ".zorv-tmp";
constexpr size_t kTempTagLength = 8;      // hex digits that make a temporary's name unique
constexpr size_t kTempBaseLength = 200;   // keeps a temporary's name within NAME_MAX
constexpr int kCreateAttempts = 100;

// The temporaries this run has open, where a signal handler can read them:
// fixed storage, changed only with the signals blocked.
constexpr int kSlots = 64;
struct TempSlot {
    int dirFd;
    char name[256];
};
TempSlot gSlots[kSlots];
volatile sig_atomic_t gSlotUsed[kSlots];

class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// Called with the signals blocked.
int rememberTemporary(int dirFd, const std::string& name) {
    if (name.size() >= sizeof gSlots[0].name) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (gSlotUsed[i]) continue;
        gSlots[i].dirFd = dirFd;
        std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
        gSlotUsed[i] = 1;
        return i;
    }
    return -1;  // more temporaries than slots: the extra ones are only removed on normal exits
}

void forgetTemporary(int slot) {
    if (slot >= 0) gSlotUsed[slot] = 0;
}

extern "C" void removeTemporariesAndDie(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotUsed[i]) ::unlinkat(gSlots[i].dirFd, gSlots[i].name, 0);
    // SA_RESETHAND has restored the default action: the raised signal ends the
    // process once this handler returns.
    ::raise(sig);
}

std::string hexTag(uint32_t v) {
    char tag[kTempTagLength + 1];
    std::snprintf(tag, sizeof tag, "%08x", v);
    return tag;
}

std::string temporaryName(const std::string& finalName) {
    return "." + finalName.substr(0, kTempBaseLength) + "." + hexTag(randomBits()) + kTempSuffix;
}

bool isHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// ".NAME.zorv-tmp" (the fixed name older versions used) or ".NAME.<tag>.zorv-tmp".
bool isTemporaryOf(const std::string& entry, const std::string& finalName) {
    const std::string head = "." + finalName.substr(0, kTempBaseLength);
    const std::string tail = kTempSuffix;
    if (entry.size() < head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = entry.substr(head.size(), entry.size() - head.size() - tail.size());
    return middle.empty() ||
           (middle.size() == kTempTagLength + 1 && middle[0] == '.' && isHex(middle.substr(1)));
}

}  // namespace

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

bool isDirectoryAt(int dirFd, const std::string& name) {
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

OpenedFile openRegularAt(int dirFd, const std::string& name) {
    OpenedFile f;
    struct stat st;
    // The type is looked at before the open: opening a FIFO would wait for a writer.
    if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
        if (errno != ENOENT) f.why = std::strerror(errno);
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.why = "not a regular file";
        return f;
    }
    // O_NONBLOCK as well, for a file swapped for a FIFO between the two calls.
    f.fd.reset(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!f.fd) {
        if (errno != ENOENT) f.why = std::strerror(errno);
        return f;
    }
    if (::fstat(f.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        f.why = "not a regular file";
        f.fd.reset();
        return f;
    }
    f.size = uint64_t(st.st_size);
    return f;
}

uint32_t randomBits() {
    uint32_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == ssize_t(sizeof v)) return v;
    static uint32_t counter = 0;
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return uint32_t(ts.tv_nsec) ^ (uint32_t(ts.tv_sec) << 7) ^ (uint32_t(::getpid()) << 16) ^ (++counter * 0x9E3779B9u);
}

void removeStaleTemporaries(int dirFd, const std::vector<std::string>& finalNames) {
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (struct dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        for (const std::string& name : finalNames)
            if (isTemporaryOf(entry, name)) stale.push_back(entry);
    }
    ::closedir(dir);
    // Unlinking removes the name only: whatever a planted link points to is left as it is.
    for (const std::string& entry : stale) ::unlinkat(dirFd, entry.c_str(), 0);
}

void removeTemporariesOnSignals() {
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = removeTemporariesAndDie;
        sigemptyset(&sa.sa_mask);
        sigaddset(&sa.sa_mask, SIGINT);
        sigaddset(&sa.sa_mask, SIGTERM);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

PendingFile::PendingFile(int dirFd, std::string dirPath, std::string finalName, mode_t mode)
    : dirFd_(dirFd), dirPath_(std::move(dirPath)), finalName_(std::move(finalName)) {
    // O_EXCL: a name that exists, whatever it is (a planted link, a FIFO,
    // another run's file), is never opened; another name is drawn instead.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        tempName_ = temporaryName(finalName_);
        SignalsBlocked blocked;
        fd_.reset(::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_) {
            slot_ = rememberTemporary(dirFd_, tempName_);
            return;
        }
        if (errno != EEXIST) break;
    }
    throw Failure(errnoMessage("cannot create " + joinPath(dirPath_, tempName_)));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dirFd_(other.dirFd_),
      dirPath_(std::move(other.dirPath_)),
      finalName_(std::move(other.finalName_)),
      tempName_(std::move(other.tempName_)),
      fd_(std::move(other.fd_)),
      slot_(other.slot_),
      committed_(other.committed_) {
    other.committed_ = true;
    other.slot_ = -1;
}

PendingFile::~PendingFile() {
    if (committed_) return;
    SignalsBlocked blocked;
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
    forgetTemporary(slot_);
}

void PendingFile::sync() { syncFd(fd_.get(), joinPath(dirPath_, tempName_)); }

void PendingFile::commit(bool replace) {
    sync();
    const std::string target = joinPath(dirPath_, finalName_);
    SignalsBlocked blocked;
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
    forgetTemporary(slot_);
    fd_.reset();
}

}  // namespace zorvtool
