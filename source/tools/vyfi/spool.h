// Standard input: identified in place when it is a regular file, spooled up to a cap otherwise.
#ifndef VYFI_TOOL_SPOOL_H
#define VYFI_TOOL_SPOOL_H

#include "record.h"

namespace vyfi {

struct Options;

// Identifies standard input into r (whose path is "-").  With keep (for -z), *keep receives a
// descriptor of the same bytes for reading its members (the caller closes it), or -1; and
// *cut whether a pipe was longer than --stdin-max, so that only its first part is kept.
void IdentifyStdin(const Options &o, Record &r, int *keep = nullptr, bool *cut = nullptr);

// The bytes kept of a pipe that runs past the cap: the first window, and the last bytes before it.
constexpr size_t kSpoolHead = 64 * 1024;
constexpr size_t kSpoolTail = 64 * 1024;

}  // namespace vyfi

#endif
