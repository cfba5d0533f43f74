// WordPerfect 4.2 documents and their Macintosh form.
//
// Neither form has a header.  The file is text in which every byte from 0xBC to 0xFF opens a
// function code: a group that, for nearly every code, ends with the same byte again.  A group
// is either of fixed length (the length depends on the code), or runs to the next occurrence
// of its code, or (Macintosh form only) carries a 32-bit big-endian length L, L bytes of data
// and L again.  Some codes have a short 4.2 shape and a longer Macintosh shape; a few exist in
// one form only.  The start of the file is parsed as such text: the first malformed group
// rejects it, every well-formed group adds evidence, and once enough has been seen the shapes
// met so far decide between the two forms.
#include <cstring>

#include "fi_int.h"
#include "fi_wp42_groups.h"

using namespace fi_wp42;

extern "C" {

FileId FIWordPerfect42(VwCharStream *s)
{
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    Scan w;
    w.s = s;
    while (w.budget < kBudget) {
        // Text between codes is charged a byte each, and the codes 0xBE and 0xBF, which read
        // nothing, charge nothing and prove nothing, not at all: a run of them in the buffer
        // is passed over at once, never beyond what the budget still allows.
        const unsigned char *p = s->ptr;
        const uint32_t avail = VwCharBuffered(s);
        const uint32_t room = (uint32_t)(kBudget - w.budget);
        uint32_t n = 0, charged = 0;
        while (n < avail && charged < room) {
            if (n + 64 <= avail && charged + 64 <= room) {
                // Up to eight of the steps below at once, while their words have no bit 7.
                uint64_t words[8];
                std::memcpy(words, p + n, 64);
                // Most runs of text hold no such byte in all 64: one test of them together.
                const uint64_t all = (words[0] | words[1] | words[2] | words[3]) | (words[4] | words[5] | words[6] | words[7]);
                if (!(all & 0x8080808080808080u)) {
                    n += 64;
                    charged += 64;
                    continue;
                }
                uint32_t k = 0;
                while (k < 8 && !(words[k] & 0x8080808080808080u)) ++k;
                if (k > 0) {
                    n += 8 * k;
                    charged += 8 * k;
                    continue;
                }
            }
            uint64_t eight;  // eight bytes without bit 7 at a time
            if (n + 8 <= avail && charged + 8 <= room && (std::memcpy(&eight, p + n, 8), !(eight & 0x8080808080808080u))) {
                n += 8;
                charged += 8;
            } else if (p[n] < 0xBC) {
                ++n;
                ++charged;
            } else if (p[n] == 0xBE || p[n] == 0xBF) {
                ++n;
            } else {
                break;
            }
        }
        VwCharConsume(s, n);
        w.budget = (uint16_t)(w.budget + charged);
        if (w.budget >= kBudget) break;

        int c = vxgetc(s);
        if (c == -1) {
            w.budget = kBudget;
            c = 0;
        }
        if (c < 0xBC) {
            Charge(w.budget, 1);
            continue;
        }
        if (VwCharTell(s) > kMaxCodeOffset) return 0;
        if (!GroupAccepted<true>(w, c)) return 0;
        if (w.score >= kEnough) w.budget = kBudget;
    }
    if (w.score < kEnough) return 0;
    if (!w.fMac) return kWp42;
    return w.f42 ? 0 : kWpMac;
}

}
