// libmagic is asked only when the option asks for it; a build without libmagic says so when
// the option is given.
#include "magic.h"

#ifdef VYFI_HAVE_LIBMAGIC
#include <magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#endif

namespace vyfi {

#ifdef VYFI_HAVE_LIBMAGIC

namespace {

// No decompression and no following of links: the answer is about these bytes.
constexpr int kDescribe = MAGIC_NONE | MAGIC_ERROR;
constexpr int kMime = MAGIC_MIME_TYPE | MAGIC_ERROR;

struct Cookie {
    magic_t m = nullptr;
    bool tried = false;
    size_t bytesMax = 1 << 20;
    std::vector<unsigned char> buf;
    ~Cookie()
    {
        if (m) magic_close(m);
    }
    bool ready()
    {
        if (!tried) {
            tried = true;
            m = magic_open(kDescribe);
            if (m && magic_load(m, nullptr) != 0) {
                magic_close(m);
                m = nullptr;
            }
            // As much of a file as libmagic itself would read of it.
            size_t v = 0;
            if (m && magic_getparam(m, MAGIC_PARAM_BYTES_MAX, &v) == 0 && v > 0) bytesMax = v;
        }
        return m != nullptr;
    }
};

thread_local Cookie tCookie;

bool AskMagic(const void *data, size_t size, MagicAsk what, std::string &text, std::string &mime)
{
    if (what.text) {
        magic_setflags(tCookie.m, kDescribe);
        const char *t = magic_buffer(tCookie.m, data, size);
        if (!t || !*t) return false;
        text = t;
    }
    if (what.mime) {
        magic_setflags(tCookie.m, kMime);
        const char *m = magic_buffer(tCookie.m, data, size);
        if (!m || !*m) return what.text;
        mime = m;
    }
    return what.text || what.mime;
}

}  // namespace

bool MagicAvailable() { return true; }

bool MagicFd(int fd, MagicAsk what, std::string &text, std::string &mime)
{
    if (!tCookie.ready()) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // A regular file's bytes up to the limit, read once at absolute offsets (the library
    // shares the descriptor); a device a block at most.
    size_t want = S_ISREG(st.st_mode) ? size_t(std::min<uint64_t>(uint64_t(st.st_size), tCookie.bytesMax))
                                      : std::min<size_t>(tCookie.bytesMax, 64 * 1024);
    std::vector<unsigned char> &buf = tCookie.buf;
    if (buf.size() < want) buf.resize(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(fd, buf.data() + got, want - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    return AskMagic(buf.data(), got, what, text, mime);
}

bool MagicBuffer(const void *data, size_t size, MagicAsk what, std::string &text, std::string &mime)
{
    if (!tCookie.ready()) return false;
    return AskMagic(data, size, what, text, mime);
}

#else

bool MagicAvailable() { return false; }
bool MagicFd(int, MagicAsk, std::string &, std::string &) { return false; }
bool MagicBuffer(const void *, size_t, MagicAsk, std::string &, std::string &) { return false; }

#endif

}  // namespace vyfi
