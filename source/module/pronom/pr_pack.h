// The loaded signatures as flat bytes: what the build writes from the shipped XML files (the
// tool of source/tools/prpack), so that a process reads its signatures without parsing XML.
// The bytes hold a Db as LoadBinary and LoadContainer leave it, before BuildIndex; little
// endian, fixed widths, the same on every target.
#ifndef PR_PACK_H
#define PR_PACK_H

#include <memory>
#include <string>

#include "pr_db.h"

namespace pronom {

// db (not yet indexed) as bytes; map entries in key order, so that one input gives one output.
std::string PackDb(const Db &db);

// A Db from PackDb's bytes; null with err when they are not such bytes (cut short, another
// version, a count past the end, a token or a format index out of range).
std::unique_ptr<Db> UnpackDb(const char *data, size_t len, std::string &err);

}  // namespace pronom

#endif
