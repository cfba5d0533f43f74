// libmagic's second opinion on files that no table row claims (--magic).
#ifndef VYFI_TOOL_MAGIC_H
#define VYFI_TOOL_MAGIC_H

#include <cstddef>
#include <string>

namespace vyfi {

// Whether this build carries libmagic.
bool magicAvailable();

// Fills description and MIME type from libmagic; false when it has no answer. Each thread
// keeps its own libmagic cookies, which are not safe to share.
bool magicPath(const char *path, std::string &text, std::string &mime);
bool magicFd(int fd, std::string &text, std::string &mime);
bool magicBuffer(const void *data, size_t size, std::string &text, std::string &mime);

}  // namespace vyfi

#endif
