// morva-hasher: computes code hashes for morva-devserver, which starts it with one end of a
// socket pair as standard input (the wire is described in devserver/HashHelper.h). It
// reads requests until the server closes its end, answers each in turn, and does nothing
// else: no files, no network, no logging of what it is given. Ends with status 0 at the
// server's end of the stream, 1 on a malformed request.
#include <crypt.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devserver/HashHelper.h"

// libcrypt maps each hash's working memory (megabytes) with mmap and unmaps it afterwards,
// so that every hash faults its pages in anew: half of a helper's time went to the kernel,
// on page and memory-group locks the serving process needs too. This program's own mmap
// and munmap, which libcrypt's calls reach, keep the first large private anonymous region:
// the next mapping of the same size gets it again, and its unmapping wipes it instead of
// returning it. Every other call goes to the system unchanged. ThreadSanitizer's runtime
// maps its own memory through these names at start, before it can take them over, so a
// build under it leaves mmap and munmap to the system.
#if !defined(__SANITIZE_THREAD__)
namespace {
void* g_kept = nullptr;
size_t g_keptLength = 0;
bool g_keptInUse = false;
constexpr size_t kKeepFrom = size_t(1) << 20;

bool Keepable(void* addr, size_t length, int prot, int flags, int fd) {
    return addr == nullptr && fd == -1 && prot == (PROT_READ | PROT_WRITE) &&
           (flags & ~MAP_NORESERVE) == (MAP_PRIVATE | MAP_ANONYMOUS) && length >= kKeepFrom;
}
}  // namespace

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    const bool keepable = Keepable(addr, length, prot, flags, fd);
    if (keepable && g_kept && !g_keptInUse && length == g_keptLength) {
        g_keptInUse = true;
        return g_kept;
    }
    const long r = ::syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    if (r == -1) return MAP_FAILED;  // errno set
    void* p = reinterpret_cast<void*>(r);
    if (keepable && !g_kept) {
        g_kept = p;
        g_keptLength = length;
        g_keptInUse = true;
    }
    return p;
}

extern "C" int munmap(void* addr, size_t length) {
    if (addr != nullptr && addr == g_kept && length == g_keptLength) {
        ::explicit_bzero(addr, length);
        g_keptInUse = false;
        return 0;
    }
    return int(::syscall(SYS_munmap, addr, length));
}
#endif

namespace {

// Reads exactly n bytes: false at the end of the stream or on an error.
bool ReadAll(int fd, void* to, size_t n) {
    char* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool WriteAll(int fd, const void* from, size_t n) {
    const char* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A length, or SIZE_MAX at the end of the stream.
size_t ReadLength(int fd) {
    unsigned char b[4];
    if (!ReadAll(fd, b, 4)) return SIZE_MAX;
    return size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | size_t(b[3]);
}

// Static, so that the program needs nothing of the C++ library: every page it maps counts
// against the server's memory.
struct Buffers {
    char code[devserver::kMaxHelperCode + 1];
    char setting[devserver::kMaxHelperSetting + 1];
    crypt_data data;
} g_buf;

}  // namespace

int main() {
    // Behind every thread of the server, and of anything else on the machine that wants
    // the processors: a thread that wakes takes the processor from a helper at once. (As a
    // batch task at nice 19 it kept twice as many serving threads waiting in a storm.)
    sched_param param{};
    if (::sched_setscheduler(0, SCHED_IDLE, &param) != 0) std::perror("morva-hasher: SCHED_IDLE");

    Buffers* const buf = &g_buf;
    const int fd = 0;
    for (;;) {
        const size_t codeLen = ReadLength(fd);
        if (codeLen == SIZE_MAX) return 0;
        if (codeLen > devserver::kMaxHelperCode) return 1;
        const bool codeRead = ReadAll(fd, buf->code, codeLen);
        const size_t settingLen = codeRead ? ReadLength(fd) : SIZE_MAX;
        const bool ok =
            settingLen <= devserver::kMaxHelperSetting && ReadAll(fd, buf->setting, settingLen);
        if (!ok) {
            ::explicit_bzero(buf->code, codeLen);
            return codeRead && settingLen != SIZE_MAX ? 1 : 0;
        }
        buf->code[codeLen] = '\0';
        buf->setting[settingLen] = '\0';
        std::memset(&buf->data, 0, sizeof buf->data);
        const char* out = ::crypt_rn(buf->code, buf->setting, &buf->data, sizeof buf->data);
        ::explicit_bzero(buf->code, codeLen);
        const size_t outLen = out && out[0] != '*' ? std::strlen(out) : 0;
        unsigned char head[4] = {
            static_cast<unsigned char>(outLen >> 24), static_cast<unsigned char>(outLen >> 16),
            static_cast<unsigned char>(outLen >> 8), static_cast<unsigned char>(outLen)};
        const bool answered = WriteAll(fd, head, 4) && WriteAll(fd, out, outLen);
        ::explicit_bzero(&buf->data, sizeof buf->data);
        if (!answered) return 0;
    }
}
