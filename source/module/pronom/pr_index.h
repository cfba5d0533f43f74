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
        uint32_t lo, hi;   // range of the run's start (EOF: of its last byte, counted from the end)
        uint32_t pairAt;   // offset of the indexed pair within the run
        bool eof;
        std::vector<uint8_t> bytes;  // in file order, for EOF runs too
    };
    // Probes by the byte pair they are indexed by: a bitmap of the pairs present, and the
    // probes of pair p at ids[head[p]] .. ids[head[p + 1]].
    struct Scan {
        std::vector<uint64_t> pairs = std::vector<uint64_t>(65536 / 64);
        std::vector<uint32_t> head, ids;
        std::vector<ScanProbe> probes;
        uint64_t bofEnd = 0, eofEnd = 0;  // no BOF run ends past bofEnd, no EOF run starts before eofEnd from the end
        void finish();
    };
    std::vector<FixedAt> fixedBof, fixedEof;
    // BOF and EOF runs in one table: a file held whole is scanned once for both.
    Scan scan;
    std::vector<uint32_t> always;  // signatures with no probe
};

// Signature indexes worth trying on v, ascending.
void candidates(const Db &db, const View &v, std::vector<uint32_t> &out);

}  // namespace pronom

#endif
