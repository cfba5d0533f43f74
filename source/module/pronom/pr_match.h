// The matcher: one compiled signature against a window of a file's bytes.
#ifndef PR_MATCH_H
#define PR_MATCH_H

#include <cstdint>
#include <vector>

#include "pr_db.h"

namespace pronom {

// The bytes a file offers: its first bofLen bytes, and its last eofLen bytes reversed
// (eofRev[0] is the file's last byte).  size is the file's length.
struct View {
    const uint8_t *bof = nullptr;
    size_t bofLen = 0;
    const uint8_t *eofRev = nullptr;
    size_t eofLen = 0;
    uint64_t size = 0;
    const uint8_t *eof = nullptr;  // the same last eofLen bytes in file order
    bool whole = false;            // bof holds the whole file (eof lies inside it)
};

// Where one subsequence matched, as absolute offsets in the file.
struct Hit {
    uint64_t offset = 0;
    uint32_t length = 0;
};

struct Budget {
    uint64_t left;
    bool cut = false;
    bool spend(uint64_t n = 1)
    {
        if (left < n) {
            left = 0;
            cut = true;
            return false;
        }
        left -= n;
        return true;
    }
};

// True when every byte sequence of sig matches; hits (if given) receive one Hit per
// subsequence, in file order within each sequence.  Work is charged to budget; a signature
// that runs out of it does not match (budget.cut says so).
bool MatchSignature(const Db &db, const Signature &sig, const View &v, Budget &budget, std::vector<Hit> *hits);

}  // namespace pronom

#endif
