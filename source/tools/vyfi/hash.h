// Digests of whole files for reports (--hash), through OpenSSL's libcrypto when the build has it.
#ifndef VYFI_TOOL_HASH_H
#define VYFI_TOOL_HASH_H

#include <cstddef>
#include <string>

namespace vyfi {

// Whether this build carries libcrypto; and whether it offers the named digest ("md5",
// "sha1", "sha256").
bool HashAvailable();
bool HashKnown(const std::string &algorithm);

// The lower-case hex digest of a regular file's bytes from offset 0, read in blocks of fixed
// size; "" with *err set when a read fails, and "" for anything but a regular file, whose
// bytes may never end.
std::string HashFd(int fd, const std::string &algorithm, int *err);
std::string HashBuffer(const void *data, size_t size, const std::string &algorithm);

}  // namespace vyfi

#endif
