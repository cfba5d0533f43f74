// Loading signature files into the compiled form.
#ifndef PR_LOAD_H
#define PR_LOAD_H

#include <memory>
#include <string>

#include "pr_db.h"
#include "pr_limits.h"

namespace pronom {

// Parses a DROID binary signature file (FFSignatureFile) into a new Db; null with err saying
// what and on which line.
std::unique_ptr<Db> LoadBinary(const char *data, size_t len, const Limits &lim, std::string &err);

// Adds a container signature file (ContainerSignatureMapping) to db; false with err.
bool LoadContainer(Db &db, const char *data, size_t len, const Limits &lim, std::string &err);

// Builds the prefilter over db's signatures (after loading both files).
void BuildIndex(Db &db);

}  // namespace pronom

#endif
