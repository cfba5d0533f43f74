// libmagic is asked only when the option asks for it and the table has no answer; a build
// without libmagic says so when the option is given.
#include "magic.h"

#ifdef VYFI_HAVE_LIBMAGIC
#include <magic.h>
#include <unistd.h>
#endif

namespace vyfi {

#ifdef VYFI_HAVE_LIBMAGIC

namespace {

struct Cookies {
    magic_t text = nullptr, mime = nullptr;
    bool tried = false;
    ~Cookies()
    {
        if (text) magic_close(text);
        if (mime) magic_close(mime);
    }
    bool ready()
    {
        if (!tried) {
            tried = true;
            // No decompression and no following of links: the answer is about these bytes.
            text = magic_open(MAGIC_NONE | MAGIC_ERROR);
            mime = magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
            if (text && magic_load(text, nullptr) != 0) { magic_close(text); text = nullptr; }
            if (mime && magic_load(mime, nullptr) != 0) { magic_close(mime); mime = nullptr; }
        }
        return text && mime;
    }
};

thread_local Cookies tCookies;

bool take(const char *t, const char *m, std::string &text, std::string &mime)
{
    if (!t || !*t) return false;
    text = t;
    mime = m ? m : "";
    return true;
}

}  // namespace

bool magicAvailable() { return true; }

bool magicPath(const char *path, std::string &text, std::string &mime)
{
    if (!tCookies.ready()) return false;
    const char *t = magic_file(tCookies.text, path);
    std::string keep = t ? t : "";
    return take(keep.c_str(), magic_file(tCookies.mime, path), text, mime);
}

bool magicFd(int fd, std::string &text, std::string &mime)
{
    if (!tCookies.ready()) return false;
    // libmagic reads from the descriptor's offset: start both answers at the beginning.
    lseek(fd, 0, SEEK_SET);
    const char *t = magic_descriptor(tCookies.text, fd);
    std::string keep = t ? t : "";
    lseek(fd, 0, SEEK_SET);
    return take(keep.c_str(), magic_descriptor(tCookies.mime, fd), text, mime);
}

bool magicBuffer(const void *data, size_t size, std::string &text, std::string &mime)
{
    if (!tCookies.ready()) return false;
    const char *t = magic_buffer(tCookies.text, data, size);
    std::string keep = t ? t : "";
    return take(keep.c_str(), magic_buffer(tCookies.mime, data, size), text, mime);
}

#else

bool magicAvailable() { return false; }
bool magicPath(const char *, std::string &, std::string &) { return false; }
bool magicFd(int, std::string &, std::string &) { return false; }
bool magicBuffer(const void *, size_t, std::string &, std::string &) { return false; }

#endif

}  // namespace vyfi
