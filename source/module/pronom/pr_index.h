// The prefilter: which signatures a file's bytes can possibly satisfy.  Each signature is
// given one literal run it cannot match without (its probe).  Runs at a fixed offset are
// bucketed by offset and first byte; runs that may lie anywhere in a range are found by a
// pass over the window with a table of their byte pairs.  The pass goes over a file's start
// once, in stages of position, each with a table of only the runs that can lie there: the
// many runs of a header cost nothing past it, and the few that may lie anywhere make a small
// table, whose pairs a vector filter passes over sixteen to sixty-four positions at a time.
// A large file's end is passed over with tables of its EOF runs by how far back they reach.
// A signature whose anchor holds no run is looked for by the runs of the alternatives beside
// it.  A file's cost grows with its window and the probes that really occur, not with the
// number of signatures.
#ifndef PR_INDEX_H
#define PR_INDEX_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pr_db.h"
#include "pr_match.h"

namespace pronom {

struct Db::Index {
    // A literal run of at most 16 bytes as two words and their masks: compared with the bytes
    // of a file in two loads where 16 of them are in hand.
    struct Words {
        uint64_t w[2] = {}, m[2] = {};
        void set(const std::vector<uint8_t> &bytes);
        bool same(const uint8_t *at) const;  // 16 bytes in hand at at
        bool same(const uint8_t *at, size_t n) const;  // the run's n bytes, fewer in hand
    };
    struct FixedProbe {
        uint32_t sig;
        std::vector<uint8_t> bytes;
        Words words;
    };
    struct FixedAt {
        uint32_t at;
        // 256 buckets by first byte, each with its runs of one byte first, then by second byte.
        std::vector<std::vector<FixedProbe>> byFirst;
        uint64_t first[4] = {};                        // the buckets not empty
        bool has(uint8_t b) const { return (first[b >> 6] >> (b & 63)) & 1; }
        // The same buckets laid out flat for the pass: the r-th bucket not empty (r counted by
        // first, rank[w] of them in its words before w) holds fixedRuns[heads[base + r],
        // heads[base + r + 1]).
        uint32_t base = 0;
        uint16_t rank[4] = {};
    };
    struct FixedRun {
        Words words;
        uint32_t sig;
        uint8_t len, second;  // second: the run's second byte (none in a run of one byte)
    };
    std::vector<FixedRun> fixedRuns;
    std::vector<uint32_t> fixedHeads;
    struct ScanProbe {
        uint32_t sig;
        uint32_t lo, hi;   // range of the run's start (EOF: of its last byte, counted from the end)
        uint32_t pairAt;   // offset of the indexed pair within the run
        bool eof;
        std::vector<uint8_t> bytes;  // in file order, for EOF runs too
    };
    // Probes by the byte pair they are indexed by: a bitmap of the pairs present, each word
    // beside the count of pairs present in the words before it, so that the r-th pair present
    // is found in the line its bit is read from; its slot names its runs.  The nibble tables
    // say, for each of sixteen groups of pairs, which low and high halves their first and
    // second bytes can have: a position whose two bytes fit no group holds no indexed pair.
    struct Scan {
        std::vector<uint64_t> pairs = std::vector<uint64_t>(65536 / 64);  // while it is built
        struct BitWord {
            uint64_t bits;
            uint32_t rank;
        };
        std::vector<BitWord> bitWords;
        bool has(uint32_t pair) const { return (bitWords[pair >> 6].bits >> (pair & 63)) & 1; }
        // The pairs present with the byte after them, hashed: a position whose three bytes no
        // run begins its indexed pair with is passed over without a look at the runs (a run
        // whose pair is its last two bytes admits every third byte).
        std::vector<uint64_t> triples = std::vector<uint64_t>(65536 / 64);
        static uint32_t tripleOf(uint32_t pair, uint8_t third) { return (pair * 0x9E5u + third * 0x3B1u) & 0xFFFF; }
        bool hasTriple(uint32_t pair, uint8_t third) const
        {
            const uint32_t t = tripleOf(pair, third);
            return (triples[t >> 6] >> (t & 63)) & 1;
        }
        uint32_t rankOf(uint32_t pair) const;
        // Per pair present: its runs at runs[first, end); the last position of it a BOF run can
        // start from; whether an EOF run has it (a position past the last, in a pass over the
        // start, is passed over unless the pass looks for EOF runs too).
        struct Slot {
            uint32_t first, end, bofLast;
            bool eofToo;
        };
        std::vector<Slot> slots;
        // The probes by pair, with what the pass needs of them in one place.
        struct Run {
            Words words;
            uint32_t sig, lo, hi;
            uint8_t len, pairAt;
            bool eof;
        };
        std::vector<Run> runs;
        // The runs of the table, as indexes into the index's scanProbes (while it is built).
        std::vector<uint32_t> members;
        std::vector<uint64_t> wholePairs = std::vector<uint64_t>(65536 / 64);  // pairs with every third byte
        // No BOF run ends past bofEnd from the start, no EOF run starts before eofEnd from the end.
        uint64_t bofEnd = 0, eofEnd = 0;
        uint8_t lo1[2][16] = {}, hi1[2][16] = {}, lo2[2][16] = {}, hi2[2][16] = {};
        // The halves the byte after a group's pairs can have, in the runs of its pairs (any,
        // where a pair ends its run).
        uint8_t lo3[2][16] = {}, hi3[2][16] = {};
        void add(const std::vector<ScanProbe> &all, uint32_t id);
        void finish(const std::vector<ScanProbe> &all);
    };
    // The pass over a file's start, by stages of position: positions [from, to) are looked up
    // in bof, which holds the BOF runs whose indexed pair can lie there, or, where a file held
    // whole may end (its last eofScanReach bytes), in both, which holds every EOF run as well.
    struct Stage {
        uint64_t from = 0, to = 0;
        Scan bof, both;
    };
    std::vector<FixedAt> fixedBof, fixedEof;
    // Every scanned run once; the tables below hold what their passes need of them.
    std::vector<ScanProbe> scanProbes;
    std::vector<Stage> stages;
    // The most bytes back from a file's end that a scanned EOF run can reach.
    uint64_t eofScanReach = 0;
    // The EOF runs alone, by reach: the end of a file larger than the window is scanned for
    // them without the many BOF pairs.
    std::vector<Scan> endScans;
    std::vector<uint32_t> always;  // signatures with no probe
    // The most bytes back from a file's end that its EOF probes, fixed and scanned, can reach:
    // the end of a file larger than the window is read this far before its candidates are known.
    uint64_t endReach = 0;
};

// Signature indexes worth trying on v, ascending.
void Candidates(const Db &db, const View &v, std::vector<uint32_t> &out);

// The widest vector filter of the scan passes that may be used where the processor has it:
// 3 (the default) sixty-four positions at a time, 2 thirty-two, 1 sixteen, 0 none (every
// position is looked up in the pair table).  All give the same candidates.
void SetScanFilter(int width);

}  // namespace pronom

#endif
