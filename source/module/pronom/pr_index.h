// The prefilter: which signatures a file's bytes can possibly satisfy.  Each signature is
// given one literal run it cannot match without (its probe).  Runs at a fixed offset are
// bucketed by offset and first byte; runs that may lie anywhere in a range are found by one
// pass over the window with a table of their byte pairs.  A file's cost grows with its window
// and the probes that really occur, not with the number of signatures.
#ifndef PR_INDEX_H
#define PR_INDEX_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pr_db.h"
#include "pr_match.h"

namespace pronom {

struct Db::Index {
    struct FixedProbe {
        uint32_t sig;
        std::vector<uint8_t> bytes;
    };
    struct FixedAt {
        uint32_t at;
        std::vector<std::vector<FixedProbe>> byFirst;  // 256 buckets
    };
    struct ScanProbe {
        uint32_t sig;
        uint32_t lo, hi;   // range of the run's start
        uint32_t pairAt;   // offset of the indexed pair within the run
        std::vector<uint8_t> bytes;
    };
    struct Scan {
        std::vector<uint64_t> pairs = std::vector<uint64_t>(65536 / 64);
        std::unordered_map<uint32_t, std::vector<uint32_t>> bucket;  // pair -> probes
        std::vector<ScanProbe> probes;
        uint64_t maxHi = 0;
    };
    std::vector<FixedAt> fixedBof, fixedEof;
    Scan scanBof, scanEof;
    std::vector<uint32_t> always;  // signatures with no probe
};

// Signature indexes worth trying on v, ascending.
void candidates(const Db &db, const View &v, std::vector<uint32_t> &out);

}  // namespace pronom

#endif
