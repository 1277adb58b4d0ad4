// A preload that makes the disk slow, and tells on the main thread.
//
//   TALLYVEX_SLOW_SYNC_MS=N    fsync, fdatasync and every rename take N ms
//                              longer, as on a worn SSD, NFS or a busy disk;
//                              not under $XDG_RUNTIME_DIR, which is memory
//   TALLYVEX_MAIN_THREAD_LOG=F every fsync, fdatasync, blocking flock and
//                              rename the main thread makes is appended to F
//                              as "<call> <CLOCK_MONOTONIC ns> <ns spent>",
//                              so a test can tell which happened after the
//                              window showed
//   TALLYVEX_NO_LOCKS=all      every flock fails with ENOLCK, as on an NFS
//                              mount whose lock service does not answer;
//                   =waiting   only those that may wait do
//   TALLYVEX_FAIL_LISTING=NAME reading a folder named NAME fails with EIO, as
//                              a network folder's listing may
//
// LD_PRELOAD=.../libtallyvex_slow_disk.so program. Under AddressSanitizer
// add verify_asan_link_order=0 to ASAN_OPTIONS.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

long DelayMs()
{
    static const long ms = [] {
        const char *text = std::getenv("TALLYVEX_SLOW_SYNC_MS");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    return ms;
}

bool UnderRuntimeDir(const char *path)
{
    static const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const size_t length = runtime ? std::strlen(runtime) : 0;
    return length > 1 && path && std::strncmp(path, runtime, length) == 0 && path[length] == '/';
}

bool FdUnderRuntimeDir(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return UnderRuntimeDir(path);
}

void Delay(bool inMemory = false)
{
    const long ms = DelayMs();
    if (ms <= 0 || inMemory)
        return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // A signal handler may wake the sleep; the disk is not faster for it.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

bool OnMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

void Record(const char *call, long long startNs)
{
    static const char *path = std::getenv("TALLYVEX_MAIN_THREAD_LOG");
    if (!path || !*path || !OnMainThread())
        return;
    const int saved = errno;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%s %lld %lld\n", call, startNs, NowNs() - startNs);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, line, size_t(length)) < 0) {
        }
        close(fd);
    }
    errno = saved;
}

template <class F> F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    const long long start = NowNs();
    Delay(FdUnderRuntimeDir(fd));
    const int result = next(fd);
    Record("fsync", start);
    return result;
}

int fdatasync(int fd)
{
    static const auto next = Next<int (*)(int)>("fdatasync");
    const long long start = NowNs();
    Delay(FdUnderRuntimeDir(fd));
    const int result = next(fd);
    Record("fdatasync", start);
    return result;
}

int rename(const char *from, const char *to)
{
    static const auto next = Next<int (*)(const char *, const char *)>("rename");
    const long long start = NowNs();
    Delay(UnderRuntimeDir(from));
    const int result = next(from, to);
    Record("rename", start);
    return result;
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto next = Next<int (*)(int, const char *, int, const char *)>("renameat");
    const long long start = NowNs();
    Delay();
    const int result = next(fromDir, from, toDir, to);
    Record("renameat", start);
    return result;
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto next = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    const long long start = NowNs();
    Delay();
    const int result = next(fromDir, from, toDir, to, flags);
    Record("renameat2", start);
    return result;
}

struct dirent *readdir(DIR *dir)
{
    static const auto next = Next<struct dirent *(*)(DIR *)>("readdir");
    static const char *failing = std::getenv("TALLYVEX_FAIL_LISTING");
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(dir));
    const ssize_t n = failing ? readlink(link, path, sizeof path - 1) : -1;
    const char *slash = n > 0 ? static_cast<const char *>(memrchr(path, '/', size_t(n))) : nullptr;
    if (slash && size_t(path + n - slash - 1) == std::strlen(failing) &&
        std::strncmp(slash + 1, failing, std::strlen(failing)) == 0) {
        errno = EIO;
        return nullptr;
    }
    return next(dir);
}

int flock(int fd, int operation)
{
    static const auto next = Next<int (*)(int, int)>("flock");
    static const char *noLocks = std::getenv("TALLYVEX_NO_LOCKS");
    if (noLocks && (std::strcmp(noLocks, "all") == 0 || !(operation & LOCK_NB))) {
        errno = ENOLCK;
        return -1;
    }
    const long long start = NowNs();
    const int result = next(fd, operation);
    // Only a lock that may wait is a wait.
    if ((operation & (LOCK_SH | LOCK_EX)) && !(operation & LOCK_NB))
        Record("flock", start);
    return result;
}

} // extern "C"
