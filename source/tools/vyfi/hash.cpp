// Streams a file through one EVP digest: memory stays one block, whatever the file's size.
#include "hash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#ifdef VYFI_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

namespace vyfi {

// Turns a file's bytes or a block of memory into hex digest text, or into empty strings when built
// without libcrypto. HashFd and HashBuffer both map the name to a digest, set up a context, feed
// it and leave the finishing to one helper. HashKnown accepts the same three names in either
// build, so callers need HashAvailable as well.
bool HashKnown(const std::string &a) { return a == "md5" || a == "sha1" || a == "sha256"; }

#ifdef VYFI_HAVE_LIBCRYPTO

namespace {

const EVP_MD *DigestOf(const std::string &a)
{
    if (a == "md5") return EVP_md5();
    if (a == "sha1") return EVP_sha1();
    if (a == "sha256") return EVP_sha256();
    return nullptr;
}

// Frees the context on every return path; EVP_MD_CTX_free accepts null, so a failed allocation
// needs no special case.
struct Context {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

std::string Hex(const unsigned char *p, unsigned n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        // High nibble first: 0xA3 becomes "a3".
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Finish(EVP_MD_CTX *ctx)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_DigestFinal_ex(ctx, md, &n) != 1) return "";
    return Hex(md, n);
}

}  // namespace

bool HashAvailable() { return true; }

std::string HashFd(int fd, const std::string &algorithm, int *err)
{
    *err = 0;
    struct stat st;
    const EVP_MD *md = DigestOf(algorithm);
    // These refusals leave *err at 0, so only a failed read carries an errno.
    if (!md || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
    Context c;
    if (!c.ctx || EVP_DigestInit_ex(c.ctx, md, nullptr) != 1) return "";
    // One block per thread, reused from file to file, so parallel callers never share it.
    static thread_local std::vector<unsigned char> block(256 * 1024);
    off_t at = 0;
    for (;;) {
        // pread leaves the descriptor's own offset untouched, so other readers of fd are not
        // disturbed.
        ssize_t n = pread(fd, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) {
            *err = errno;
            return "";
        }
        if (n == 0) break;
        if (EVP_DigestUpdate(c.ctx, block.data(), size_t(n)) != 1) return "";
        at += n;
    }
    return Finish(c.ctx);
}

std::string HashBuffer(const void *data, size_t size, const std::string &algorithm)
{
    const EVP_MD *md = DigestOf(algorithm);
    Context c;
    if (!md || !c.ctx || EVP_DigestInit_ex(c.ctx, md, nullptr) != 1 || EVP_DigestUpdate(c.ctx, data, size) != 1)
        return "";
    return Finish(c.ctx);
}

#else

bool HashAvailable() { return false; }
std::string HashFd(int, const std::string &, int *err)
{
    *err = 0;
    return "";
}
std::string HashBuffer(const void *, size_t, const std::string &) { return ""; }

#endif

}  // namespace vyfi
