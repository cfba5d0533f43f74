// libmagic's answer (--magic): for files that no table row claims, and as a second opinion.
#ifndef VYFI_TOOL_MAGIC_H
#define VYFI_TOOL_MAGIC_H

#include <cstddef>
#include <string>

namespace vyfi {

// Whether this build carries libmagic.
bool MagicAvailable();

// Fills what is asked of the description and the MIME type from libmagic; false when it has
// no answer. Each thread keeps one libmagic cookie, which is not safe to share, and asks it
// each question of the same bytes: those of a descriptor are read once, up to libmagic's
// own limit. Each question costs a whole pass of libmagic, so only those asked are put.
struct MagicAsk {
    bool text = true, mime = true;
};
bool MagicFd(int fd, MagicAsk ask, std::string &text, std::string &mime);
bool MagicBuffer(const void *data, size_t size, MagicAsk ask, std::string &text, std::string &mime);

}  // namespace vyfi

#endif
