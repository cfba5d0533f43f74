// The byte-pattern notation of signature files, parsed into pieces: runs of byte tokens and
// alternatives, separated by gaps.  One parser serves both files: hex bytes, 'strings',
// [n:m] and [n-m] ranges, [!...] inversions, [&m] bitmasks, [xx yy 'a'-'z'] sets, ??,
// (a|b) alternatives, {n} {n-m} {n-*} and * gaps, white space between elements.
#ifndef PR_EXPR_H
#define PR_EXPR_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pr_db.h"
#include "pr_limits.h"

namespace pronom {

// Byte classes, each kept once.
struct ClassTable {
    std::vector<ByteClass> &classes;
    std::map<std::array<uint64_t, 4>, Token> seen;
    explicit ClassTable(std::vector<ByteClass> &c) : classes(c) {}
    // A token for the set: the byte itself when it holds one, else a class; 0 with
    // ok false when the table is full.
    Token tokenFor(const ByteClass &c, bool &ok);
};

struct Piece {
    uint32_t gapMin = 0, gapMax = 0;  // before this piece (the first piece's is a leading gap)
    Segment seg;                      // alternatives; a plain run is one
};

// Parses text into pieces, adding byte classes to classes; false with err saying what and where.
bool ParsePattern(std::string_view text, ClassTable &classes, const Limits &lim,
                  std::vector<Piece> &out, std::string &err);

}  // namespace pronom

#endif
