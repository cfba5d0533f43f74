// The WordPerfect 4.2 scan read the plain way, every byte with vxgetc and each code's group
// through the library's own group rules (fi_wp42_groups.h, content searched byte by byte):
// the reference that the library's scan, which passes over text and runs of codes in its
// buffer, is held to.  The rules themselves are the library's, so a rule is changed once.
#pragma once

#include "fi_int.h"
#include "fi_wp42_groups.h"

namespace wp42_stepwise {

inline FileId WordPerfect42Stepwise(VwCharStream *s)
{
    using namespace fi_wp42;
    if (VwCharSeek(s, 0, 0) != 0) return 0;
    Scan w;
    w.s = s;
    while (w.budget < kBudget) {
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
        if (!GroupAccepted<false>(w, c)) return 0;
        if (w.score >= kEnough) w.budget = kBudget;
    }
    if (w.score < kEnough) return 0;
    if (!w.fMac) return kWp42;
    return w.f42 ? 0 : kWpMac;
}

}  // namespace wp42_stepwise
