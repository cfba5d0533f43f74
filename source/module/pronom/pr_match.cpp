// Matching compiled signatures.
//
// A subsequence is placed by its anchor: every anchor position its allowed start range can
// reach is tried, and from each hit the fragments are followed outwards as sets of reachable
// positions (every placement a gap allows, deduplicated per fragment position), so that a gap
// is never settled by its first fitting occurrence alone.  A sequence's later subsequences
// start from the set of ends of the one before.  Everything works on sorted position sets,
// charged to one budget per signature: the cost is bounded by the window and the budget,
// whatever the signature file holds.
#include "pr_match.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pronom {

namespace {

using Pos = uint32_t;  // within a window (at most a few MiB)

struct Interval {
    uint64_t lo, hi;  // inclusive; hi may exceed the window
};

inline bool TokenMatches(const Db &db, Token t, uint8_t b)
{
    return t < kClassBase ? b == t : db.classes[t - kClassBase].has(b);
}

inline bool AltAt(const Db &db, const Alt &a, const uint8_t *buf, size_t len, uint64_t pos)
{
    const size_t n = a.tok.size();
    if (pos > len || len - pos < n) return false;
    const uint8_t *p = buf + pos;
    for (size_t i = 0; i < n; ++i)
        if (!TokenMatches(db, a.tok[i], p[i])) return false;
    return true;
}

void SortUnique(std::vector<Pos> &v)
{
    // A fragment's places found a range at a time come in order already.
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The one byte a class holds, when it holds exactly one: looked for with memchr.
inline bool SoleByte(const ByteClass &c, uint8_t &b)
{
    int words = 0;
    for (size_t w = 0; w < 4; ++w) {
        const uint64_t x = c.bits[w];
        if (!x) continue;
        if (++words > 1 || (x & (x - 1))) return false;
        b = uint8_t(w * 64 + size_t(__builtin_ctzll(x)));
    }
    return words == 1;
}

// The first i in [from, to] (from <= to) where buf[i] is c, or to + 1.  The byte at from is
// looked at first: in a run of zeros or of text's spaces memchr would be asked for every one.
inline uint64_t NextOf(const uint8_t *buf, uint64_t from, uint64_t to, uint8_t c)
{
    if (buf[from] == c) return from;
    if (from == to) return to + 1;
    const void *f = std::memchr(buf + from + 1, c, size_t(to - from));
    return f ? uint64_t(static_cast<const uint8_t *>(f) - buf) : to + 1;
}

// The least and most gap of a segment's alternatives.
inline void GapRange(const Segment &seg, uint64_t &gmin, uint64_t &gmax)
{
    gmin = UINT64_MAX;
    gmax = 0;
    for (const Alt &a : seg.alts) {
        gmin = std::min<uint64_t>(gmin, a.gapMin);
        gmax = a.gapMax == kUnbounded ? UINT64_MAX : std::max<uint64_t>(gmax, a.gapMax);
    }
}

// Positions reachable leftwards from the anchor start p: starts of the leftmost fragment.
// Each place a gap allows is looked at once for all the alternatives of a position.
bool ExpandLeft(const Db &db, const SubSeq &s, const uint8_t *buf, Pos p, std::vector<Pos> &cur, std::vector<Pos> &next,
                Budget &b)
{
    cur.assign(1, p);
    for (const Segment &seg : s.left) {
        next.clear();
        uint64_t gmin, gmax;
        GapRange(seg, gmin, gmax);
        // An unbounded gap from the rightmost position covers every other.
        const size_t from = gmax == UINT64_MAX ? cur.size() - 1 : 0;
        uint8_t sole = 0;
        const bool one = SoleByte(seg.last, sole);
        for (size_t ci = from; ci < cur.size(); ++ci) {
            const uint64_t q = cur[ci];
            if (q < gmin) continue;
            const uint64_t eHi = q - gmin, eLo = gmax == UINT64_MAX || gmax > q ? 0 : q - gmax;
            // Every place in the range is a step; the places are looked at in any order, as
            // the ends found are sorted.
            if (!b.spend(eHi - eLo + 1)) return false;
            const auto tryEnd = [&](uint64_t e) {
                for (const Alt &a : seg.alts) {
                    const uint64_t n = a.tok.size();
                    if (e < n || q - e < a.gapMin || (a.gapMax != kUnbounded && q - e > a.gapMax)) continue;
                    if (AltAt(db, a, buf, SIZE_MAX, e - n)) next.push_back(Pos(e - n));
                }
            };
            uint64_t e = eLo;
            if (e == 0) tryEnd(e++);  // the start of the window: nothing before it to refuse
            if (one) {
                // The byte before each place, found a run at a time.
                while (e <= eHi && (e = NextOf(buf, e - 1, eHi - 1, sole) + 1) <= eHi) tryEnd(e++);
            } else {
                for (; e <= eHi; ++e)
                    if (seg.last.has(buf[e - 1])) tryEnd(e);
            }
        }
        if (next.empty()) {
            cur.clear();
            return true;
        }
        SortUnique(next);
        cur.swap(next);
    }
    return true;
}

// Positions reachable rightwards from the anchor end: ends of the rightmost fragment.
bool ExpandRight(const Db &db, const SubSeq &s, const uint8_t *buf, size_t len, Pos e, std::vector<Pos> &cur,
                 std::vector<Pos> &next, Budget &b)
{
    cur.assign(1, e);
    for (const Segment &seg : s.right) {
        next.clear();
        uint64_t gmin, gmax;
        GapRange(seg, gmin, gmax);
        const size_t to = gmax == UINT64_MAX ? 1 : cur.size();
        uint8_t sole = 0;
        const bool one = SoleByte(seg.first, sole);
        for (size_t ci = 0; ci < to; ++ci) {
            const uint64_t q = cur[ci];
            const uint64_t tLo = q + gmin;
            if (tLo > len) continue;
            const uint64_t tHi = gmax == UINT64_MAX ? len : std::min<uint64_t>(q + gmax, len);
            if (!b.spend(tHi - tLo + 1)) return false;
            const auto tryStart = [&](uint64_t t) {
                for (const Alt &a : seg.alts) {
                    const uint64_t n = a.tok.size();
                    if (t - q < a.gapMin || (a.gapMax != kUnbounded && t - q > a.gapMax)) continue;
                    if (AltAt(db, a, buf, len, t)) next.push_back(Pos(t + n));
                }
            };
            // The places inside the window, by their first byte; the window's end, where only an
            // empty alternative fits, is always tried.
            const uint64_t inHi = std::min<uint64_t>(tHi, len - (len > 0));
            uint64_t t = tLo;
            if (len > 0 && t <= inHi) {
                if (one) {
                    while (t <= inHi && (t = NextOf(buf, t, inHi, sole)) <= inHi) tryStart(t++);
                } else {
                    for (; t <= inHi; ++t)
                        if (seg.first.has(buf[t])) tryStart(t);
                }
            }
            if (tHi == len) tryStart(len);
        }
        if (next.empty()) {
            cur.clear();
            return true;
        }
        SortUnique(next);
        cur.swap(next);
    }
    return true;
}

bool InIntervals(const std::vector<Interval> &iv, uint64_t x)
{
    auto it = std::upper_bound(iv.begin(), iv.end(), x, [](uint64_t v, const Interval &i) { return v < i.lo; });
    if (it == iv.begin()) return false;
    --it;
    return x <= it->hi;
}

struct Placed {
    Pos start, end;
};

// One byte sequence over one window (BOF forwards, or the reversed end).  On a match, hits
// receive each subsequence's placement in window coordinates.
// The working sets of MatchSeq, kept per thread: a file's many failing candidates cost no
// allocation.
struct Scratch {
    std::vector<Interval> allowed, anchorAt;
    std::vector<std::vector<Pos>> endsOf;
    std::vector<Pos> starts, ends, t1, t2;
};

bool MatchSeq(const Db &db, const ByteSeq &seq, const uint8_t *buf, size_t len, Budget &b, std::vector<Placed> *placed)
{
    thread_local Scratch sc;
    // What a hostile signature made them grow to is not kept for the next file.
    constexpr size_t kKeep = 1 << 16;
    for (std::vector<Pos> *v : {&sc.starts, &sc.ends, &sc.t1, &sc.t2})
        if (v->capacity() > kKeep) std::vector<Pos>().swap(*v);
    for (std::vector<Pos> &v : sc.endsOf)
        if (v.capacity() > kKeep) std::vector<Pos>().swap(v);
    if (sc.allowed.capacity() > kKeep) std::vector<Interval>().swap(sc.allowed);
    std::vector<Interval> &allowed = sc.allowed;
    allowed.assign(1, Interval{seq.subs[0].minOff, seq.subs[0].maxOff == kUnbounded ? UINT64_MAX : seq.subs[0].maxOff});
    std::vector<std::vector<Pos>> &endsOf = sc.endsOf;
    if (endsOf.size() < seq.subs.size()) endsOf.resize(seq.subs.size());
    for (size_t k = 0; k < seq.subs.size(); ++k) endsOf[k].clear();
    // Per subsequence, (end, start) as placed, in that order: an end's first start is its own.
    std::vector<std::vector<std::pair<Pos, Pos>>> startOf(placed ? seq.subs.size() : 0);
    std::vector<Pos> &starts = sc.starts, &ends = sc.ends, &t1 = sc.t1, &t2 = sc.t2;
    for (size_t k = 0; k < seq.subs.size(); ++k) {
        const SubSeq &s = seq.subs[k];
        uint64_t lmin, lmax;
        // The least and most bytes between the leftmost fragment's start and the anchor.
        SegmentsExtent(s.left, lmin, lmax);
        std::vector<Pos> &outEnds = endsOf[k];
        // Anchor positions, interval by interval.
        std::vector<Interval> &anchorAt = sc.anchorAt;
        anchorAt.clear();
        for (const Interval &iv : allowed) {
            uint64_t lo = iv.lo + lmin;
            uint64_t hi = (iv.hi == UINT64_MAX || lmax == UINT64_MAX) ? UINT64_MAX : iv.hi + lmax;
            if (lo > len) continue;
            hi = std::min<uint64_t>(hi, len);
            if (!anchorAt.empty() && lo <= anchorAt.back().hi + 1) anchorAt.back().hi = std::max(anchorAt.back().hi, hi);
            else anchorAt.push_back({lo, hi});
        }
        for (const Interval &iv : anchorAt) {
            for (const Alt &a : s.anchor.alts) {
                const size_t n = a.tok.size();
                if (n > len) continue;
                const uint64_t hi = std::min<uint64_t>(iv.hi, len - n);
                const bool lit = n > 0 && a.tok[0] < kClassBase;
                for (uint64_t p = iv.lo; p <= hi; ++p) {
                    if (lit && (p = NextOf(buf, p, hi, uint8_t(a.tok[0]))) > hi) break;
                    if (!b.spend()) return false;
                    if (!AltAt(db, a, buf, len, p)) continue;
                    if (!ExpandLeft(db, s, buf, Pos(p), starts, t1, b)) return false;
                    Pos chosen = 0;
                    bool any = false;
                    for (Pos st : starts)
                        if (InIntervals(allowed, st)) {
                            chosen = st;
                            any = true;
                            break;
                        }
                    if (!any) continue;
                    if (!ExpandRight(db, s, buf, len, Pos(p + n), ends, t2, b)) return false;
                    for (Pos e : ends) {
                        outEnds.push_back(e);
                        if (placed) startOf[k].emplace_back(e, chosen);
                    }
                    if (!placed && k + 1 == seq.subs.size() && !outEnds.empty()) return true;
                }
            }
        }
        if (outEnds.empty()) return false;
        SortUnique(outEnds);
        if (k + 1 == seq.subs.size()) break;
        const SubSeq &nx = seq.subs[k + 1];
        allowed.clear();
        for (Pos e : outEnds) {
            uint64_t lo = uint64_t(e) + nx.minOff;
            uint64_t hi = nx.maxOff == kUnbounded ? UINT64_MAX : uint64_t(e) + nx.maxOff;
            if (!allowed.empty() && lo <= allowed.back().hi + 1) allowed.back().hi = std::max(allowed.back().hi, hi);
            else allowed.push_back({lo, hi});
        }
    }
    if (placed) {
        // Back from the first end of the last subsequence to a chain of placements.
        placed->assign(seq.subs.size(), Placed{});
        Pos e = endsOf[seq.subs.size() - 1].front();
        for (size_t k = seq.subs.size(); k-- > 0;) {
            Pos st = 0;
            for (const std::pair<Pos, Pos> &es : startOf[k])
                if (es.first == e) {
                    st = es.second;
                    break;
                }
            (*placed)[k] = Placed{st, e};
            if (k == 0) break;
            const SubSeq &s = seq.subs[k];
            const std::vector<Pos> &pe = endsOf[k - 1];
            // An end of the one before from which this start lies within its offsets.
            uint64_t lo = st >= uint64_t(s.maxOff) && s.maxOff != kUnbounded ? st - s.maxOff : 0;
            uint64_t hi = st >= s.minOff ? st - s.minOff : 0;
            auto it = std::lower_bound(pe.begin(), pe.end(), Pos(lo));
            e = (it != pe.end() && *it <= hi) ? *it : pe.front();
        }
    }
    return true;
}

}  // namespace

bool MatchSignature(const Db &db, const Signature &sig, const View &v, Budget &budget, std::vector<Hit> *hits)
{
    if (hits) hits->clear();
    std::vector<Placed> placed;
    for (const ByteSeq &seq : sig.seqs) {
        const bool eof = seq.anchor == Anchor::Eof;
        const uint8_t *buf = eof ? v.eofRev : v.bof;
        const size_t len = eof ? v.eofLen : v.bofLen;
        if (!buf && len) return false;
        if (!MatchSeq(db, seq, buf ? buf : reinterpret_cast<const uint8_t *>(""), len, budget, hits ? &placed : nullptr))
            return false;
        if (hits) {
            if (eof) {
                for (size_t k = placed.size(); k-- > 0;)
                    hits->push_back(Hit{v.size - placed[k].end, placed[k].end - placed[k].start});
            } else {
                for (const Placed &p : placed) hits->push_back(Hit{p.start, p.end - p.start});
            }
        }
    }
    return true;
}

}  // namespace pronom
