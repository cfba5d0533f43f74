// One file against the loaded signatures: binary signatures through the prefilter,
// priorities, containers, extensions.
#ifndef PR_IDENTIFY_H
#define PR_IDENTIFY_H

#include <string>
#include <vector>

#include "pr_db.h"
#include "pr_limits.h"
#include "pr_match.h"
#include "vykio.h"

namespace pronom {

enum class How : uint8_t { Signature = 1, Container = 2, Extension = 3 };

enum : uint32_t {
    kWarnExtensionOnly = 0x1,
    kWarnExtensionMismatch = 0x2,
    kWarnSeveral = 0x4,
    kWarnLimit = 0x8,
};

struct Found {
    uint32_t format = 0;  // index into Db::formats
    How how = How::Signature;
    uint32_t sigId = 0;   // internal signature ID, or container signature Id
    std::vector<Hit> hits;
    std::vector<std::string> members;
    uint32_t warnings = 0;
};

struct Outcome {
    std::vector<Found> found;
    uint32_t warnings = 0;  // the union, plus kWarnSeveral
    IOERR error = IOERR_OK;
};

// ext: the name's extension in lower case, or empty.
void IdentifyHandle(const Db &db, IOHandle h, const std::string &ext, const Limits &lim, Outcome &out);

// The binary signatures alone over a view (also used for container entries and tests).
void MatchView(const Db &db, const View &v, const Limits &lim, std::vector<Found> &found, uint32_t &warnings);

// Drops every format another found format has priority over.
void ApplyPriorities(const Db &db, std::vector<Found> &found);

}  // namespace pronom

#endif
