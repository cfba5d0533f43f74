// The compiled form of a binary and a container signature file: what the loader builds once
// and the matcher reads.  Nothing here refers back to the XML.
//
// A subsequence is compiled as DROID's files write it: an anchor (the Sequence), fragments to
// its left (nearest first) and to its right (nearest first).  Each fragment position holds
// alternatives, each with the gap that separates it from its neighbour towards the anchor.
// An EOF-anchored sequence is stored mirrored (bytes reversed, left and right swapped), so
// that the matcher reads it forwards over the reversed end of the file like a BOF sequence.
#ifndef PR_DB_H
#define PR_DB_H

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pronom {

constexpr uint32_t kUnbounded = UINT32_MAX;

// Tokens below 256 are literal bytes; 256 + i is the byte class classes[i].
using Token = uint16_t;
constexpr Token kClassBase = 256;

struct ByteClass {
    std::array<uint64_t, 4> bits{};
    bool has(uint8_t b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
    void set(uint8_t b) { bits[b >> 6] |= uint64_t(1) << (b & 63); }
    bool operator==(const ByteClass &) const = default;
};

struct Alt {
    std::vector<Token> tok;
    uint32_t gapMin = 0, gapMax = 0;  // kUnbounded: any distance within the window
    bool operator==(const Alt &) const = default;
};

struct Segment {
    std::vector<Alt> alts;
    // Bytes some alternative can begin (end) with, for a quick refusal; filled by buildIndex,
    // all set when an alternative is empty.
    ByteClass first, last;
    bool operator==(const Segment &) const = default;
};

// The least and most bytes a run of fragments spans, gaps included (UINT64_MAX: unbounded).
inline void SegmentsExtent(const std::vector<Segment> &segs, uint64_t &mn, uint64_t &mx)
{
    mn = mx = 0;
    for (const Segment &seg : segs) {
        uint64_t a = UINT64_MAX, z = 0;
        for (const Alt &alt : seg.alts) {
            a = a < alt.tok.size() + alt.gapMin ? a : alt.tok.size() + alt.gapMin;
            z = alt.gapMax == kUnbounded ? UINT64_MAX : (z > alt.tok.size() + alt.gapMax ? z : alt.tok.size() + alt.gapMax);
        }
        if (seg.alts.empty()) a = 0;
        mn += a;
        mx = (mx == UINT64_MAX || z == UINT64_MAX) ? UINT64_MAX : mx + z;
    }
}

struct SubSeq {
    uint32_t minOff = 0, maxOff = kUnbounded;  // to the previous subsequence (or the anchor point)
    std::vector<Segment> left;                 // nearest the anchor first
    Segment anchor;
    std::vector<Segment> right;                // nearest the anchor first
    bool operator==(const SubSeq &) const = default;
};

enum class Anchor : uint8_t { Bof, Eof, Variable };

struct ByteSeq {
    Anchor anchor = Anchor::Bof;
    std::vector<SubSeq> subs;  // in the order they are matched (EOF: nearest the end first)
    bool operator==(const ByteSeq &) const = default;
};

struct Signature {
    uint32_t id = 0;
    std::vector<ByteSeq> seqs;  // all must match
    bool operator==(const Signature &) const = default;
};

struct Format {
    uint32_t id = 0;  // the file's internal FileFormat ID
    std::string puid, name, version, mime;
    std::vector<std::string> extensions;  // lower case
    std::vector<uint32_t> priorityOver;   // internal IDs of formats this one has priority over
    bool operator==(const Format &) const = default;
};

enum class ContainerType : uint8_t { Ole2, Zip };

struct ContainerFile {
    std::string path;
    std::vector<Signature> sigs;  // empty: the stream or member only has to be there; else any one
    bool operator==(const ContainerFile &) const = default;
};

struct ContainerSig {
    uint32_t id = 0;
    ContainerType type = ContainerType::Ole2;
    std::string description;
    std::vector<ContainerFile> files;  // all must be there and match
    std::vector<uint32_t> formats;     // indexes into Db::formats
    bool operator==(const ContainerSig &) const = default;
};

// A literal run that a signature cannot match without: looked for before the signature is tried
// (for one looked for by the alternatives beside its anchor, the first of them).
struct Probe {
    enum Where : uint8_t { BofFixed, EofFixed, BofScan, EofScan, None } where = None;
    uint32_t at = 0;                 // fixed: offset of the run (EOF: of its last byte, from the end)
    uint32_t lo = 0, hi = kUnbounded;  // scan: range of its first byte (EOF: mirrored)
    std::vector<uint8_t> bytes;      // BOF order for Bof*, mirrored for Eof*
    bool operator==(const Probe &) const = default;
};

// What the loaders fill is also written and read by pr_pack.cpp (the shipped files reach a
// process that way): a field added here is added there too, unless BuildIndex makes it.
struct Db {
    std::string binaryVersion, binaryDate, containerVersion;
    std::vector<ByteClass> classes;
    std::vector<Format> formats;
    std::unordered_map<uint32_t, uint32_t> formatById;
    std::unordered_map<std::string, uint32_t> formatByPuid;
    std::vector<Signature> sigs;
    std::vector<std::vector<uint32_t>> sigFormats;  // per signature: indexes into formats
    std::vector<Probe> probes;                      // per signature
    std::vector<uint8_t> needsEnd;                  // per signature: it has an EOF-anchored sequence
    std::vector<ContainerSig> containers;
    std::vector<uint8_t> trigger;                   // per format: bit 1 << ContainerType it opens
    std::unordered_map<std::string, std::vector<uint32_t>> byExtension;  // lower-case ext -> formats
    // Priorities as a set of (winner, loser) format indexes.
    std::vector<std::vector<uint32_t>> beats;       // per format index: indexes it has priority over

    // The prefilter (pr_index.cpp).
    struct Index;
    std::shared_ptr<Index> index;

    // Field by field (the index by identity): what the packed form (pr_pack.cpp) must give
    // back, so that a field added here and not packed fails its test.
    bool operator==(const Db &) const = default;
};

}  // namespace pronom

#endif
