// Building and running the prefilter.
#include "pr_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "pr_load.h"

namespace pronom {

namespace {

// The reaches that split the EOF runs of a large file's end: its last bytes, its last few
// hundred bytes, its last pages, and the rest of the end window.
constexpr uint64_t kReach[] = {80, 528, 4112, UINT64_MAX};
constexpr size_t kReaches = sizeof kReach / sizeof kReach[0];

// Where the stages of the pass over a file's start begin: each stage's table holds only the
// runs that can lie in it, so that a header's many runs cost nothing past the header and the
// few that may lie anywhere make the table of the window's far part small.
constexpr uint64_t kStageFrom[] = {0, 80, 272, 528, 1040, 2064, 4112, 8208, 16400, 32784};
constexpr size_t kStages = sizeof kStageFrom / sizeof kStageFrom[0];

// A signature file with more scanned runs than this (the shipped one has some 460) is passed
// over in one stage: a run that may lie anywhere is held by every stage's tables, and a
// caller's file of hundreds of thousands of them must not multiply its memory by the stages.
constexpr size_t kManyRuns = 16384;

// How far from its end a file is read before its EOF runs are looked for: runs that can lie
// farther back than this make the whole end window read and swept.
constexpr uint64_t kNearEnd = kReach[2];

struct Choice {
    Probe::Where where = Probe::None;
    uint64_t at = 0, lo = 0, hi = UINT64_MAX;
    std::vector<uint8_t> bytes;
    int score = -1;
};

// How common a byte is in the files of a collection: lower case letters and white space in
// text, zeros and FF in binary data; a pair weighs the sum.
int ByteWeight(uint8_t c)
{
    if (c == 0 || c == ' ') return 8;
    if (c >= 'a' && c <= 'z') return 6;
    if (c == 0xFF || c == '\n' || c == '\r' || c == '\t') return 5;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 4;
    if (c == '.' || c == ',' || c == '"' || c == '=' || c == '/' || c == '-') return 3;
    if (c < 0x20 || c >= 0x80) return 2;
    return 1;
}
int PairWeight(uint8_t a, uint8_t b) { return ByteWeight(a) + ByteWeight(b) + (a == b ? 4 : 0); }

// The longest literal run of a pattern, at most 16 bytes.
void LongestRun(const std::vector<Token> &t, size_t &at, size_t &len)
{
    at = len = 0;
    for (size_t i = 0; i < t.size();) {
        if (t[i] >= kClassBase) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && t[j] < kClassBase) ++j;
        if (j - i > len) {
            len = j - i;
            at = i;
        }
        i = j;
    }
    len = std::min<size_t>(len, 16);
}

// A run at a fixed offset is looked up, not scanned for: it wins over any scanned run.
constexpr int kFixedScore = 1000;

// How much a run at a fixed offset tells files apart: zeros, FF and spaces, the filler of
// binary headers, little; other bytes more.
int RunInfo(const std::vector<uint8_t> &bytes)
{
    int n = 0;
    for (uint8_t c : bytes) n += c == 0 ? 1 : (c == 0xFF || c == ' ') ? 2 : 4;
    return n;
}

void Consider(const ByteSeq &seq, size_t k, Choice &best)
{
    const SubSeq &s = seq.subs[k];
    if (s.anchor.alts.size() != 1) return;
    const std::vector<Token> &t = s.anchor.alts[0].tok;
    // The longest literal run of the anchor.
    size_t bestAt = 0, bestLen = 0;
    LongestRun(t, bestAt, bestLen);
    if (bestLen == 0) return;
    uint64_t lmin, lmax;
    SegmentsExtent(s.left, lmin, lmax);
    const bool eof = seq.anchor == Anchor::Eof;
    Choice c;
    for (size_t i = 0; i < bestLen; ++i) c.bytes.push_back(uint8_t(t[bestAt + i]));
    if (k == 0 && seq.anchor != Anchor::Variable && s.minOff == s.maxOff && lmin == lmax) {
        c.where = eof ? Probe::EofFixed : Probe::BofFixed;
        c.at = s.minOff + lmin + bestAt;
        c.score = kFixedScore + RunInfo(c.bytes);
    } else {
        if (bestLen < 2) return;
        c.where = eof ? Probe::EofScan : Probe::BofScan;
        if (k == 0) {
            c.lo = s.minOff + lmin + bestAt;
            c.hi = (s.maxOff == kUnbounded || lmax == UINT64_MAX) ? UINT64_MAX : s.maxOff + lmax + bestAt;
        } else {
            c.lo = 0;
            c.hi = UINT64_MAX;
        }
        c.score = int(bestLen) * 10 + (c.hi == UINT64_MAX ? 0 : 5);
        // A run that may lie far back from the end is the last choice: any other of the
        // signature lets the end of a large file be read in a short step.
        if (eof && (c.hi == UINT64_MAX || c.hi + bestLen > kNearEnd)) c.score = int(bestLen);
    }
    if (c.at > UINT32_MAX || c.lo > UINT32_MAX) return;
    if (c.score > best.score) best = std::move(c);
}

// The fragments beside a BOF anchor at a fixed offset whose places are fixed too (each
// alternative at one distance, the positions nearer the anchor of one length and distance
// throughout): one of a position's alternatives must lie at its place, so their longest runs,
// one per alternative, are a set of fixed probes of the signature.  The set whose weakest run
// tells the most is kept in best, when it beats score.
void ConsiderFixedFragments(const ByteSeq &seq, std::vector<Choice> &best, int &score)
{
    if (seq.anchor != Anchor::Bof || seq.subs.empty()) return;
    const SubSeq &s = seq.subs[0];
    if (s.anchor.alts.size() != 1 || s.minOff != s.maxOff || s.minOff == kUnbounded) return;
    uint64_t lmin, lmax;
    SegmentsExtent(s.left, lmin, lmax);
    if (lmin != lmax) return;
    const uint64_t anchorAt = uint64_t(s.minOff) + lmin;
    // The distance a segment's alternatives all span with their gap, or none.
    auto step = [](const Segment &seg, uint64_t &out) {
        if (seg.alts.empty()) return false;
        out = seg.alts[0].tok.size() + uint64_t(seg.alts[0].gapMin);
        for (const Alt &a : seg.alts)
            if (a.gapMin != a.gapMax || a.gapMax == kUnbounded || a.tok.size() + uint64_t(a.gapMin) != out) return false;
        return true;
    };
    auto take = [&](const Segment &seg, auto startOf) {
        std::vector<Choice> set;
        int worst = INT32_MAX;
        for (const Alt &a : seg.alts) {
            size_t at, len;
            LongestRun(a.tok, at, len);
            if (len == 0) return;
            Choice c;
            c.where = Probe::BofFixed;
            c.at = startOf(a) + at;
            if (c.at > UINT32_MAX) return;
            for (size_t i = 0; i < len; ++i) c.bytes.push_back(uint8_t(a.tok[at + i]));
            worst = std::min(worst, RunInfo(c.bytes));
            set.push_back(std::move(c));
        }
        if (!set.empty() && kFixedScore + worst > score) {
            score = kFixedScore + worst;
            best = std::move(set);
        }
    };
    uint64_t from = anchorAt + s.anchor.alts[0].tok.size(), d = 0;
    for (const Segment &seg : s.right) {
        if (!step(seg, d)) break;
        take(seg, [&](const Alt &a) { return from + a.gapMin; });
        from += d;
    }
    uint64_t to = anchorAt;
    for (const Segment &seg : s.left) {
        if (!step(seg, d) || d > to) break;
        take(seg, [&](const Alt &a) { return to - a.gapMin - a.tok.size(); });
        to -= d;
    }
}

// For a signature whose anchors hold no run to look for: the fragment position next to the
// first anchor of a sequence, when every alternative there (joined to the anchor where no gap
// parts them) holds a run of two bytes or more.  One of those runs must be there, within the
// range the anchor and the gap allow; each is looked for as a scanned run of the signature.
void ConsiderAlts(const ByteSeq &seq, std::vector<Choice> &best, int &score)
{
    const SubSeq &s = seq.subs[0];
    if (s.anchor.alts.size() != 1) return;
    const std::vector<Token> &anchor = s.anchor.alts[0].tok;
    const uint64_t n = anchor.size();
    const bool literal = std::all_of(anchor.begin(), anchor.end(), [](Token t) { return t < kClassBase; });
    uint64_t lmin, lmax;
    SegmentsExtent(s.left, lmin, lmax);
    const uint64_t aLo = uint64_t(s.minOff) + lmin;
    const uint64_t aHi = (s.maxOff == kUnbounded || lmax == UINT64_MAX) ? UINT64_MAX : s.maxOff + lmax;
    const Probe::Where where = seq.anchor == Anchor::Eof ? Probe::EofScan : Probe::BofScan;
    for (int left = 0; left < 2; ++left) {
        const std::vector<Segment> &segs = left ? s.left : s.right;
        if (segs.empty() || segs[0].alts.empty()) continue;
        std::vector<Choice> runs;
        size_t worst = SIZE_MAX;
        bool ok = true;
        for (const Alt &a : segs[0].alts) {
            const uint64_t m = a.tok.size();
            const bool joined = literal && a.gapMin == 0 && a.gapMax == 0;
            const bool open = a.gapMax == kUnbounded;
            // The pattern looked in and the range of its start.
            std::vector<Token> t;
            uint64_t sLo, sHi;
            if (!left) {
                if (joined) {
                    t = anchor;
                    sLo = aLo;
                    sHi = aHi;
                } else {
                    sLo = aLo + n + a.gapMin;
                    sHi = (aHi == UINT64_MAX || open) ? UINT64_MAX : aHi + n + a.gapMax;
                }
                t.insert(t.end(), a.tok.begin(), a.tok.end());
            } else {
                const uint64_t gMin = joined ? 0 : a.gapMin, gMax = joined ? 0 : a.gapMax;
                if (aHi != UINT64_MAX && aHi < gMin + m) continue;  // never placed
                sLo = (open || aLo < gMax + m) ? 0 : aLo - gMax - m;
                sHi = aHi == UINT64_MAX ? UINT64_MAX : aHi - gMin - m;
                t = a.tok;
                if (joined) t.insert(t.end(), anchor.begin(), anchor.end());
            }
            size_t at, len;
            LongestRun(t, at, len);
            if (len < 2 || sLo + at > UINT32_MAX) {
                ok = false;
                break;
            }
            Choice c;
            c.where = where;
            c.lo = sLo + at;
            c.hi = sHi == UINT64_MAX ? UINT64_MAX : sHi + at;
            for (size_t i = 0; i < len; ++i) c.bytes.push_back(uint8_t(t[at + i]));
            worst = std::min(worst, len);
            runs.push_back(std::move(c));
        }
        if (ok && !runs.empty() && int(worst) > score) {
            score = int(worst);
            best = std::move(runs);
        }
    }
}

}  // namespace

namespace {

void EdgeBytes(const Db &db, Segment &seg)
{
    seg.first = seg.last = ByteClass{};
    auto add = [&](ByteClass &c, Token t) {
        if (t < kClassBase) {
            c.set(uint8_t(t));
        } else {
            for (int w = 0; w < 4; ++w) c.bits[w] |= db.classes[t - kClassBase].bits[w];
        }
    };
    for (const Alt &a : seg.alts) {
        if (a.tok.empty()) {
            for (int w = 0; w < 4; ++w) seg.first.bits[w] = seg.last.bits[w] = ~uint64_t(0);
            return;
        }
        add(seg.first, a.tok.front());
        add(seg.last, a.tok.back());
    }
}

void EdgeBytes(const Db &db, Signature &sig)
{
    for (ByteSeq &q : sig.seqs)
        for (SubSeq &s : q.subs) {
            for (Segment &g : s.left) EdgeBytes(db, g);
            for (Segment &g : s.right) EdgeBytes(db, g);
        }
}

}  // namespace

namespace {


// The groups of the vector filter, in two sets of eight (a byte of bits per set).
constexpr size_t kGroups = 16;

// The groups of the vector filter.  Pairs are grouped by first byte, then groups are
// merged where the merge lets the fewest new byte pairs through; a group passes every pair
// whose bytes have halves among its halves.
struct PairGroup {
    uint16_t lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    PairGroup with(const PairGroup &o) const
    {
        return PairGroup{uint16_t(lo1 | o.lo1), uint16_t(hi1 | o.hi1), uint16_t(lo2 | o.lo2), uint16_t(hi2 | o.hi2)};
    }
};

// How often, roughly, a byte of the product of the halves lo and hi turns up (ByteWeight as
// powers of two).
struct ByteOdds {
    // By high half and by either eight low halves: the sum over the low halves in the mask.
    uint64_t sum[16][2][256];
    ByteOdds()
    {
        for (int h = 0; h < 16; ++h)
            for (int part = 0; part < 2; ++part)
                for (int m = 0; m < 256; ++m) {
                    uint64_t n = 0;
                    for (int l = 0; l < 8; ++l)
                        if (m >> l & 1) n += uint64_t(1) << ByteWeight(uint8_t(h << 4 | (part * 8 + l)));
                    sum[h][part][m] = n;
                }
    }
    uint64_t of(uint16_t lo, uint16_t hi) const
    {
        uint64_t n = 0;
        for (uint32_t hs = hi; hs; hs &= hs - 1) {
            const auto &row = sum[__builtin_ctz(hs)];
            n += row[0][lo & 0xFF] + row[1][lo >> 8];
        }
        return n;
    }
    uint64_t of(const PairGroup &g) const { return of(g.lo1, g.hi1) * of(g.lo2, g.hi2); }
};

void GroupPairs(Db::Index::Scan &sc, const std::vector<Db::Index::ScanProbe> &all)
{
    static const ByteOdds odds;
    std::vector<PairGroup> g;
    int byFirst[256];
    std::fill(std::begin(byFirst), std::end(byFirst), -1);
    for (uint32_t id : sc.members) {
        const Db::Index::ScanProbe &p = all[id];
        const uint8_t a = p.bytes[p.pairAt], b = p.bytes[p.pairAt + 1];
        if (byFirst[a] < 0) {
            byFirst[a] = int(g.size());
            g.push_back(PairGroup{uint16_t(1u << (a & 15)), uint16_t(1u << (a >> 4)), 0, 0});
        }
        PairGroup &e = g[size_t(byFirst[a])];
        e.lo2 |= uint16_t(1u << (b & 15));
        e.hi2 |= uint16_t(1u << (b >> 4));
    }
    std::vector<uint64_t> cost(g.size());
    for (size_t i = 0; i < g.size(); ++i) cost[i] = odds.of(g[i]);
    auto mergeCost = [&](size_t i, size_t j) { return odds.of(g[i].with(g[j])) - cost[i] - cost[j]; };
    auto mergeAt = [&](size_t i, size_t j) {
        g[i] = g[i].with(g[j]);
        cost[i] = odds.of(g[i]);
        g.erase(g.begin() + std::ptrdiff_t(j));
        cost.erase(cost.begin() + std::ptrdiff_t(j));
    };
    // Neighbours (by first byte) while there are many, a bounded cost for any signature
    // file; then the best of all pairs of groups.  The costs of the merges in view are kept.
    std::vector<uint64_t> next;
    for (size_t i = 0; i + 1 < g.size(); ++i) next.push_back(mergeCost(i, i + 1));
    while (g.size() > 32) {
        const size_t i = size_t(std::min_element(next.begin(), next.end()) - next.begin());
        mergeAt(i, i + 1);
        next.erase(next.begin() + std::ptrdiff_t(i));
        if (i + 1 < g.size()) next[i] = mergeCost(i, i + 1);
        if (i > 0) next[i - 1] = mergeCost(i - 1, i);
    }
    const size_t n = g.size();
    std::vector<uint64_t> m(n * n, UINT64_MAX);
    std::vector<uint8_t> gone(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) m[i * n + j] = mergeCost(i, j);
    // Merged groups stay in their slots (j is marked gone) so that the kept costs stay put.
    for (size_t left = n; left > kGroups; --left) {
        const size_t at = size_t(std::min_element(m.begin(), m.end()) - m.begin()), i = at / n, j = at % n;
        g[i] = g[i].with(g[j]);
        cost[i] = odds.of(g[i]);
        gone[j] = 1;
        for (size_t k = 0; k < n; ++k) {
            m[std::min(j, k) * n + std::max(j, k)] = UINT64_MAX;
            if (k != i && !gone[k]) m[std::min(i, k) * n + std::max(i, k)] = mergeCost(std::min(i, k), std::max(i, k));
        }
    }
    size_t w = 0;
    for (size_t k = 0; k < n; ++k)
        if (!gone[k]) g[w++] = g[k];
    g.resize(w);
    for (size_t k = 0; k < g.size(); ++k)
        for (int n = 0; n < 16; ++n) {
            const uint8_t bit = uint8_t(1u << (k & 7));
            const size_t set = k >> 3;
            if (g[k].lo1 >> n & 1) sc.lo1[set][n] |= bit;
            if (g[k].hi1 >> n & 1) sc.hi1[set][n] |= bit;
            if (g[k].lo2 >> n & 1) sc.lo2[set][n] |= bit;
            if (g[k].hi2 >> n & 1) sc.hi2[set][n] |= bit;
        }
    // The byte after each run's pair, in the first group its pair fits.
    for (uint32_t id : sc.members) {
        const Db::Index::ScanProbe &p = all[id];
        const uint8_t a = p.bytes[p.pairAt], b = p.bytes[p.pairAt + 1];
        for (size_t k = 0; k < g.size(); ++k) {
            if (!(g[k].lo1 >> (a & 15) & 1) || !(g[k].hi1 >> (a >> 4) & 1) || !(g[k].lo2 >> (b & 15) & 1) ||
                !(g[k].hi2 >> (b >> 4) & 1))
                continue;
            const uint8_t bit = uint8_t(1u << (k & 7));
            const size_t set = k >> 3;
            if (p.pairAt + 2 < p.bytes.size()) {
                const uint8_t c = p.bytes[p.pairAt + 2];
                sc.lo3[set][c & 15] |= bit;
                sc.hi3[set][c >> 4] |= bit;
            } else {
                for (int n = 0; n < 16; ++n) {
                    sc.lo3[set][n] |= bit;
                    sc.hi3[set][n] |= bit;
                }
            }
            break;
        }
    }
}

}  // namespace

void BuildIndex(Db &db)
{
    for (Signature &s : db.sigs) EdgeBytes(db, s);
    for (ContainerSig &cs : db.containers)
        for (ContainerFile &f : cs.files)
            for (Signature &s : f.sigs) EdgeBytes(db, s);
    auto ix = std::make_shared<Db::Index>();
    std::map<uint32_t, size_t> bofAt, eofAt;
    db.probes.assign(db.sigs.size(), Probe{});
    db.needsEnd.assign(db.sigs.size(), 0);
    for (uint32_t si = 0; si < db.sigs.size(); ++si)
        for (const ByteSeq &q : db.sigs[si].seqs)
            if (q.anchor == Anchor::Eof) db.needsEnd[si] = 1;
    Db::Index::Scan endTiers[kReaches];
    auto addScan = [&](uint32_t si, Choice c) {
        const bool eof = c.where == Probe::EofScan;
        if (eof) std::reverse(c.bytes.begin(), c.bytes.end());
        // Index the run by its rarest-looking pair, so that text and zeros rarely stop the scan.
        uint32_t d = 0;
        for (uint32_t k = 1; k + 1 < c.bytes.size(); ++k)
            if (PairWeight(c.bytes[k], c.bytes[k + 1]) < PairWeight(c.bytes[d], c.bytes[d + 1])) d = k;
        Db::Index::ScanProbe p;
        p.sig = si;
        p.lo = uint32_t(c.lo);
        p.hi = c.hi >= UINT32_MAX ? UINT32_MAX : uint32_t(c.hi);
        p.pairAt = d;
        p.eof = eof;
        p.bytes = c.bytes;
        if (eof) ix->eofScanReach = std::max(ix->eofScanReach, uint64_t(p.hi) + p.bytes.size());
        ix->scanProbes.push_back(std::move(p));
    };
    auto addFixed = [&](uint32_t si, const Choice &c) {
        auto &m = c.where == Probe::BofFixed ? bofAt : eofAt;
        auto &v = c.where == Probe::BofFixed ? ix->fixedBof : ix->fixedEof;
        auto it = m.find(uint32_t(c.at));
        if (it == m.end()) {
            it = m.emplace(uint32_t(c.at), v.size()).first;
            v.push_back(Db::Index::FixedAt{uint32_t(c.at), std::vector<std::vector<Db::Index::FixedProbe>>(256)});
        }
        Db::Index::FixedProbe fp{si, c.bytes, {}};
        fp.words.set(fp.bytes);
        v[it->second].byFirst[c.bytes[0]].push_back(std::move(fp));
        v[it->second].first[c.bytes[0] >> 6] |= uint64_t(1) << (c.bytes[0] & 63);
    };
    for (uint32_t si = 0; si < db.sigs.size(); ++si) {
        Choice best;
        for (const ByteSeq &seq : db.sigs[si].seqs)
            for (size_t k = 0; k < seq.subs.size(); ++k) Consider(seq, k, best);
        std::vector<Choice> frags;
        int fragScore = best.score;
        for (const ByteSeq &seq : db.sigs[si].seqs) ConsiderFixedFragments(seq, frags, fragScore);
        Probe &pr = db.probes[si];
        if (!frags.empty()) {
            for (const Choice &c : frags) addFixed(si, c);
            pr.where = Probe::BofFixed;
            pr.bytes = frags[0].bytes;
            pr.at = uint32_t(frags[0].at);
            continue;
        }
        pr.where = best.where;
        pr.bytes = best.bytes;
        if (best.where == Probe::BofFixed || best.where == Probe::EofFixed) {
            addFixed(si, best);
            pr.at = uint32_t(best.at);
        } else if (best.where == Probe::BofScan || best.where == Probe::EofScan) {
            addScan(si, best);
            pr.lo = uint32_t(best.lo);
            pr.hi = best.hi >= UINT32_MAX ? UINT32_MAX : uint32_t(best.hi);
        } else {
            std::vector<Choice> alts;
            int score = 0;
            for (const ByteSeq &seq : db.sigs[si].seqs) ConsiderAlts(seq, alts, score);
            if (alts.empty()) ix->always.push_back(si);
            for (Choice &c : alts) addScan(si, c);
            if (!alts.empty()) {
                pr.where = alts[0].where;
                pr.bytes = alts[0].bytes;
                pr.lo = uint32_t(alts[0].lo);
                pr.hi = alts[0].hi >= UINT32_MAX ? UINT32_MAX : uint32_t(alts[0].hi);
            }
        }
    }
    // Each bucket of fixed runs: those of one byte first, then by their second byte.
    for (auto *fx : {&ix->fixedBof, &ix->fixedEof})
        for (Db::Index::FixedAt &f : *fx)
            for (auto &bucket : f.byFirst)
                std::stable_sort(bucket.begin(), bucket.end(), [](const Db::Index::FixedProbe &a, const Db::Index::FixedProbe &b) {
                    const int ka = a.bytes.size() < 2 ? -1 : a.bytes[1], kb = b.bytes.size() < 2 ? -1 : b.bytes[1];
                    return ka < kb;
                });
    for (auto *fx : {&ix->fixedBof, &ix->fixedEof})
        for (Db::Index::FixedAt &f : *fx) {
            f.base = uint32_t(ix->fixedHeads.size());
            uint16_t seen = 0;
            for (int c = 0; c < 256; ++c) {
                if (c % 64 == 0) f.rank[c / 64] = seen;
                if (!f.has(uint8_t(c))) continue;
                ++seen;
                ix->fixedHeads.push_back(uint32_t(ix->fixedRuns.size()));
                for (const Db::Index::FixedProbe &p : f.byFirst[size_t(c)])
                    ix->fixedRuns.push_back(Db::Index::FixedRun{p.words, p.sig, uint8_t(p.bytes.size()),
                                                                 uint8_t(p.bytes.size() > 1 ? p.bytes[1] : 0)});
            }
            ix->fixedHeads.push_back(uint32_t(ix->fixedRuns.size()));
        }
    // A BOF run belongs to the stages its pair's positions meet; EOF runs to the tables of
    // every stage used where a file held whole may end.
    const std::vector<Db::Index::ScanProbe> &all = ix->scanProbes;
    const size_t stages = all.size() <= kManyRuns ? kStages : 1;
    for (size_t k = 0; k < stages; ++k) {
        Db::Index::Stage st;
        st.from = kStageFrom[k];
        st.to = k + 1 < stages ? kStageFrom[k + 1] : UINT64_MAX;
        for (uint32_t id = 0; id < all.size(); ++id) {
            const Db::Index::ScanProbe &p = all[id];
            if (!p.eof) {
                const uint64_t first = uint64_t(p.lo) + p.pairAt, last = uint64_t(p.hi) + p.pairAt;
                if (first >= st.to || last < st.from) continue;
                st.bof.add(all, id);
            }
            st.both.add(all, id);
        }
        st.bof.finish(all);
        st.both.finish(all);
        ix->stages.push_back(std::move(st));
    }
    for (uint32_t id = 0; id < all.size(); ++id) {
        if (!all[id].eof) continue;
        const uint64_t reach = uint64_t(all[id].hi) + all[id].bytes.size();
        size_t t = 0;
        while (reach > kReach[t]) ++t;
        endTiers[t].add(all, id);
    }
    for (size_t t = 0; t < kReaches; ++t) {
        if (!endTiers[t].members.empty()) {
            endTiers[t].finish(all);
            ix->endScans.push_back(std::move(endTiers[t]));
        }
    }
    for (const Db::Index::FixedAt &f : ix->fixedEof)
        for (const auto &bucket : f.byFirst)
            for (const Db::Index::FixedProbe &p : bucket) ix->endReach = std::max<uint64_t>(ix->endReach, f.at + p.bytes.size());
    for (const Db::Index::Scan &sc : ix->endScans) ix->endReach = std::max(ix->endReach, sc.eofEnd);
    db.index = ix;
}

void Db::Index::Words::set(const std::vector<uint8_t> &bytes)
{
    for (size_t k = 0; k < bytes.size() && k < 16; ++k) {
        w[k / 8] |= uint64_t(bytes[k]) << (8 * (k % 8));
        m[k / 8] |= uint64_t(0xFF) << (8 * (k % 8));
    }
}

bool Db::Index::Words::same(const uint8_t *at) const
{
    uint64_t a, b;
    std::memcpy(&a, at, 8);
    std::memcpy(&b, at + 8, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
#endif
    return (((a ^ w[0]) & m[0]) | ((b ^ w[1]) & m[1])) == 0;
}

bool Db::Index::Words::same(const uint8_t *at, size_t n) const
{
    for (size_t k = 0; k < n; ++k)
        if (at[k] != uint8_t(w[k / 8] >> (8 * (k % 8)))) return false;
    return true;
}

void Db::Index::Scan::add(const std::vector<ScanProbe> &all, uint32_t id)
{
    const ScanProbe &p = all[id];
    const uint32_t pair = uint32_t(p.bytes[p.pairAt]) << 8 | p.bytes[p.pairAt + 1];
    pairs[pair >> 6] |= uint64_t(1) << (pair & 63);
    auto addTriple = [&](uint8_t third) {
        const uint32_t t = tripleOf(pair, third);
        triples[t >> 6] |= uint64_t(1) << (t & 63);
    };
    if (p.pairAt + 2 < p.bytes.size()) {
        addTriple(p.bytes[p.pairAt + 2]);
    } else if (!((wholePairs[pair >> 6] >> (pair & 63)) & 1)) {
        wholePairs[pair >> 6] |= uint64_t(1) << (pair & 63);
        for (int c = 0; c < 256; ++c) addTriple(uint8_t(c));
    }
    uint64_t &end = p.eof ? eofEnd : bofEnd;
    end = std::max(end, uint64_t(p.hi) + p.bytes.size());
    members.push_back(id);
}

uint32_t Db::Index::Scan::rankOf(uint32_t pair) const
{
    const BitWord &w = bitWords[pair >> 6];
    return w.rank + uint32_t(__builtin_popcountll(w.bits & ((uint64_t(1) << (pair & 63)) - 1)));
}

void Db::Index::Scan::finish(const std::vector<ScanProbe> &all)
{
    bitWords.assign(pairs.size(), BitWord{0, 0});
    uint32_t present = 0;
    for (size_t w = 0; w < pairs.size(); ++w) {
        bitWords[w] = BitWord{pairs[w], present};
        present += uint32_t(__builtin_popcountll(pairs[w]));
    }
    auto rankOfProbe = [&](const ScanProbe &p) {
        return rankOf(uint32_t(p.bytes[p.pairAt]) << 8 | p.bytes[p.pairAt + 1]);
    };
    slots.assign(present, Slot{0, 0, 0, false});
    for (uint32_t id : members) ++slots[rankOfProbe(all[id])].end;
    uint32_t at = 0;
    for (Slot &sl : slots) {
        sl.first = at;
        at += sl.end;
        sl.end = sl.first;
    }
    runs.assign(members.size(), Run{});
    for (uint32_t id : members) {
        const ScanProbe &p = all[id];
        Slot &sl = slots[rankOfProbe(p)];
        Run &r = runs[sl.end++];
        r.words.set(p.bytes);
        r.sig = p.sig;
        r.lo = p.lo;
        r.hi = p.hi;
        r.len = uint8_t(p.bytes.size());
        r.pairAt = uint8_t(p.pairAt);
        r.eof = p.eof;
        if (p.eof) sl.eofToo = true;
        else sl.bofLast = std::max<uint32_t>(sl.bofLast, uint32_t(std::min<uint64_t>(uint64_t(p.hi) + p.pairAt, UINT32_MAX)));
    }
    GroupPairs(*this, all);
    // What only the building needed.
    std::vector<uint64_t>().swap(pairs);
    std::vector<uint64_t>().swap(wholePairs);
    std::vector<uint32_t>().swap(members);
}

namespace {

// A generation stamp per signature, per thread: marking a candidate costs no clearing.
struct Marks {
    std::vector<uint32_t> stamp;
    uint32_t gen = 0;
    std::vector<uint32_t> *out = nullptr;
    void begin(size_t n, std::vector<uint32_t> &o)
    {
        if (stamp.size() < n) stamp.assign(n, 0);
        if (++gen == 0) {
            std::fill(stamp.begin(), stamp.end(), 0);
            gen = 1;
        }
        out = &o;
    }
    bool has(uint32_t s) const { return stamp[s] == gen; }
    void add(uint32_t s)
    {
        if (stamp[s] != gen) {
            stamp[s] = gen;
            out->push_back(s);
        }
    }
};

// Set bits of a word, without a call where the build has no popcount instruction.
inline uint32_t Popcount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return uint32_t((x * 0x0101010101010101ull) >> 56);
}

// EOF runs at fixed distances from the end, read from the end of the bytes in file order.
void FixedPassEnd(const std::vector<Db::Index::FixedAt> &fx, const uint8_t *fwd, size_t len, Marks &mark)
{
    for (const auto &f : fx) {
        if (f.at >= len) continue;
        const uint8_t *last = fwd + (len - 1 - f.at);  // the run's first byte, mirrored
        if (!f.has(*last)) continue;
        for (const auto &p : f.byFirst[*last]) {
            const size_t n = p.bytes.size();
            if (len - f.at < n) continue;
            size_t j = 1;
            while (j < n && last[-std::ptrdiff_t(j)] == p.bytes[j]) ++j;
            if (j == n) mark.add(p.sig);
        }
    }
}

void FixedPass(const Db::Index &ix, const std::vector<Db::Index::FixedAt> &fx, const uint8_t *buf, size_t len,
               Marks &mark)
{
    for (const auto &f : fx) {
        if (f.at >= len) continue;
        const uint8_t b = buf[f.at];
        const uint64_t word = f.first[b >> 6];
        if (!((word >> (b & 63)) & 1)) continue;
        const uint32_t r = f.base + f.rank[b >> 6] + Popcount(word & ((uint64_t(1) << (b & 63)) - 1));
        const Db::Index::FixedRun *p = ix.fixedRuns.data() + ix.fixedHeads[r];
        const Db::Index::FixedRun *const end = ix.fixedRuns.data() + ix.fixedHeads[r + 1];
        // Runs of one byte first, then the others by their second byte: only those with the
        // file's second byte are compared (a header's first byte is shared by dozens).
        for (; p != end && p->len == 1; ++p) mark.add(p->sig);
        if (p == end || len - f.at < 2) continue;
        const uint8_t second = buf[f.at + 1];
        if (end - p > 8)
            p = std::lower_bound(p, end, second, [](const Db::Index::FixedRun &q, uint8_t c) { return q.second < c; });
        const bool wide = len - f.at >= 16;
        for (; p != end && p->second <= second; ++p)
            if (p->second == second && (wide ? p->words.same(buf + f.at) : len - f.at >= p->len && p->words.same(buf + f.at, p->len)))
                mark.add(p->sig);
    }
}

// The widest vector filter in use: 0 none, 1 sixteen positions at a time, 2 thirty-two, 3 sixty-four.
std::atomic<int> gFilterWidth{3};


#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PR_SCAN_FILTER 1

// The widest filter this processor runs.
int FilterWidth()
{
    static const int w = __builtin_cpu_supports("avx512bw") ? 3
                         : __builtin_cpu_supports("avx2")   ? 2
                         : __builtin_cpu_supports("ssse3")  ? 1
                                                            : 0;
    return std::min(w, gFilterWidth.load(std::memory_order_relaxed));
}

// The passes below call at(j) for every position j of buf[i, to) whose bytes buf[j], buf[j+1]
// fit one group of sc's pairs and are an indexed pair, many positions at a time while their
// second bytes lie in the window; at returns the last position it dealt with.  They return
// the first position not looked at.

// Hands the positions of m (bit k: position i + k) on to at; returns the position to go on from.
template <class At>
inline size_t TakeMask(const Db::Index::Scan &sc, const uint8_t *buf, size_t len, size_t i, size_t step, uint64_t m,
                       size_t &next, At &at)
{
    while (m) {
        const size_t j = i + size_t(__builtin_ctzll(m));
        m &= m - 1;
        // Most positions the groups let through hold no indexed pair, or not with the byte
        // after it: refused here, without a call.  (A pair of one byte twice is handed on, as
        // the call passes over the rest of a run of that byte in a few steps.)
        const uint32_t pair = uint32_t(buf[j]) << 8 | buf[j + 1];
        if (!sc.has(pair)) continue;
        if (buf[j] != buf[j + 1] && len - j > 2 && !sc.hasTriple(pair, buf[j + 2])) continue;
        if (j >= next) next = at(j) + 1;
    }
    return std::max(i + step, next);
}

// Sixteen positions a step.
template <class At>
__attribute__((target("ssse3"))) size_t FilterPass16(const Db::Index::Scan &sc, const uint8_t *buf, size_t len,
                                                     size_t i, size_t to, At &at)
{
    const __m128i nib = _mm_set1_epi8(0x0F);
    __m128i lo1[2], hi1[2], lo2[2], hi2[2], lo3[2], hi3[2];
    for (int k = 0; k < 2; ++k) {
        lo1[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo1[k]));
        hi1[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi1[k]));
        lo2[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo2[k]));
        hi2[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi2[k]));
        lo3[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo3[k]));
        hi3[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi3[k]));
    }
    size_t next = i;  // positions before it are dealt with
    while (i < to && len - i >= 18) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i + 2));
        const __m128i al = _mm_and_si128(a, nib), ah = _mm_and_si128(_mm_srli_epi16(a, 4), nib);
        const __m128i bl = _mm_and_si128(b, nib), bh = _mm_and_si128(_mm_srli_epi16(b, 4), nib);
        const __m128i cl = _mm_and_si128(c, nib), ch = _mm_and_si128(_mm_srli_epi16(c, 4), nib);
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < 2; ++k)
            any = _mm_or_si128(
                any, _mm_and_si128(_mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(lo1[k], al), _mm_shuffle_epi8(hi1[k], ah)),
                                                 _mm_and_si128(_mm_shuffle_epi8(lo2[k], bl), _mm_shuffle_epi8(hi2[k], bh))),
                                   _mm_and_si128(_mm_shuffle_epi8(lo3[k], cl), _mm_shuffle_epi8(hi3[k], ch))));
        uint64_t m = ~uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())))) & 0xFFFF;
        if (to - i < 16) m &= (uint64_t(1) << (to - i)) - 1;
        i = TakeMask(sc, buf, len, i, 16, m, next, at);
    }
    return std::max(i, next);
}

// Thirty-two positions a step.
template <class At>
__attribute__((target("avx2"))) size_t FilterPass32(const Db::Index::Scan &sc, const uint8_t *buf, size_t len,
                                                    size_t i, size_t to, At &at)
{
    const __m256i nib = _mm256_set1_epi8(0x0F);
    __m256i lo1[2], hi1[2], lo2[2], hi2[2], lo3[2], hi3[2];
    for (int k = 0; k < 2; ++k) {
        lo1[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo1[k])));
        hi1[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi1[k])));
        lo2[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo2[k])));
        hi2[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi2[k])));
        lo3[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo3[k])));
        hi3[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi3[k])));
    }
    size_t next = i;
    while (i < to && len - i >= 34) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + i + 1));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + i + 2));
        const __m256i al = _mm256_and_si256(a, nib), ah = _mm256_and_si256(_mm256_srli_epi16(a, 4), nib);
        const __m256i bl = _mm256_and_si256(b, nib), bh = _mm256_and_si256(_mm256_srli_epi16(b, 4), nib);
        const __m256i cl = _mm256_and_si256(c, nib), ch = _mm256_and_si256(_mm256_srli_epi16(c, 4), nib);
        __m256i any = _mm256_setzero_si256();
        for (int k = 0; k < 2; ++k)
            any = _mm256_or_si256(
                any,
                _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(lo1[k], al), _mm256_shuffle_epi8(hi1[k], ah)),
                                                  _mm256_and_si256(_mm256_shuffle_epi8(lo2[k], bl), _mm256_shuffle_epi8(hi2[k], bh))),
                                 _mm256_and_si256(_mm256_shuffle_epi8(lo3[k], cl), _mm256_shuffle_epi8(hi3[k], ch))));
        uint64_t m = ~uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, _mm256_setzero_si256())))) & 0xFFFFFFFFu;
        if (to - i < 32) m &= (uint64_t(1) << (to - i)) - 1;
        i = TakeMask(sc, buf, len, i, 32, m, next, at);
    }
    return FilterPass16(sc, buf, len, std::max(i, next), to, at);
}

// Sixty-four positions a step.
template <class At>
__attribute__((target("avx512f,avx512bw"))) size_t FilterPass64(const Db::Index::Scan &sc, const uint8_t *buf,
                                                               size_t len, size_t i, size_t to, At &at)
{
    const __m512i nib = _mm512_set1_epi8(0x0F);
    // The zero-masked broadcast: the plain one makes the compiler warn of an undefined source.
    const __mmask16 all = 0xFFFF;
    __m512i lo1[2], hi1[2], lo2[2], hi2[2], lo3[2], hi3[2];
    for (int k = 0; k < 2; ++k) {
        lo1[k] = _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo1[k])));
        hi1[k] = _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi1[k])));
        lo2[k] = _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo2[k])));
        hi2[k] = _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi2[k])));
        lo3[k] = _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.lo3[k])));
        hi3[k] = _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sc.hi3[k])));
    }
    size_t next = i;
    while (i < to && len - i >= 66) {
        const __m512i a = _mm512_loadu_si512(buf + i);
        const __m512i b = _mm512_loadu_si512(buf + i + 1);
        const __m512i c = _mm512_loadu_si512(buf + i + 2);
        const __m512i al = _mm512_and_si512(a, nib), ah = _mm512_and_si512(_mm512_srli_epi16(a, 4), nib);
        const __m512i bl = _mm512_and_si512(b, nib), bh = _mm512_and_si512(_mm512_srli_epi16(b, 4), nib);
        const __m512i cl = _mm512_and_si512(c, nib), ch = _mm512_and_si512(_mm512_srli_epi16(c, 4), nib);
        uint64_t m = 0;
        for (int k = 0; k < 2; ++k) {
            const __m512i f = _mm512_and_si512(
                _mm512_and_si512(_mm512_and_si512(_mm512_shuffle_epi8(lo1[k], al), _mm512_shuffle_epi8(hi1[k], ah)),
                                 _mm512_and_si512(_mm512_shuffle_epi8(lo2[k], bl), _mm512_shuffle_epi8(hi2[k], bh))),
                _mm512_and_si512(_mm512_shuffle_epi8(lo3[k], cl), _mm512_shuffle_epi8(hi3[k], ch)));
            m |= _mm512_test_epi8_mask(f, f);
        }
        if (to - i < 64) m &= (uint64_t(1) << (to - i)) - 1;
        i = TakeMask(sc, buf, len, i, 64, m, next, at);
    }
    return FilterPass32(sc, buf, len, std::max(i, next), to, at);
}
#endif

// One pass over buf[from, to) of a window of len bytes: BOF runs (when bof) counted from its
// start, EOF runs (when eof) from its end.
void ScanPass(const Db::Index::Scan &sc, const uint8_t *buf, size_t len, size_t from, size_t to, bool bof, bool eof,
              Marks &mark)
{
    if (sc.runs.empty() || len < 2) return;
    to = std::min(to, len - 1);
    auto probeAt = [&](const Db::Index::Scan::Run &p, size_t i) {
        if ((p.eof ? !eof : !bof) || i < p.pairAt) return;
        const size_t start = i - p.pairAt, n = p.len;
        if (len - start < n) return;
        const size_t at = p.eof ? len - start - n : start;
        if (at < p.lo || at > p.hi || mark.has(p.sig)) return;
        if (len - start >= 16 ? p.words.same(buf + start) : p.words.same(buf + start, n)) mark.add(p.sig);
    };
    // Runs (at most 16 bytes) match inside a run of one byte only near its ends, or, when they
    // are that byte throughout, at the first place their range allows: a long run of zeros is
    // passed over in a few steps.  Returns the last position dealt with.
    constexpr size_t kEdge = 17;
    auto at = [&](size_t i) -> size_t {
        const uint32_t pair = uint32_t(buf[i]) << 8 | buf[i + 1];
        const Db::Index::Scan::BitWord &w = sc.bitWords[pair >> 6];
        if (!((w.bits >> (pair & 63)) & 1)) return i;
        const Db::Index::Scan::Slot &sl = sc.slots[w.rank + Popcount(w.bits & ((uint64_t(1) << (pair & 63)) - 1))];
        if (i > sl.bofLast && !(eof && sl.eofToo)) return i;
        const uint32_t k0 = sl.first, k1 = sl.end;
        if (buf[i] == buf[i + 1]) {
            // The run, as far as this pass reaches (a run past it is no concern of it).
            size_t j = i + 2;
            const size_t stop = std::min(len, to + 1);
            while (j < stop && buf[j] == buf[i]) ++j;
            const size_t last = std::min(j - 1, to);  // pair positions i .. last-1 lie in the run
            if (last - i > 2 * kEdge) {
                for (size_t q = i; q < i + kEdge; ++q)
                    for (uint32_t k = k0; k < k1; ++k) probeAt(sc.runs[k], q);
                for (size_t q = last - kEdge; q < last; ++q)
                    for (uint32_t k = k0; k < k1; ++k) probeAt(sc.runs[k], q);
                for (uint32_t k = k0; k < k1; ++k) {
                    const auto &p = sc.runs[k];
                    if (p.eof) {
                        // The start that puts the run's end nearest the file's end within range.
                        const size_t n = p.len;
                        for (uint64_t e : {uint64_t(p.lo), uint64_t(p.hi)})
                            if (e <= len && len - e >= n) {
                                const size_t start = len - e - n;
                                if (start + p.pairAt >= i && start + p.pairAt < last) probeAt(p, start + p.pairAt);
                            }
                    } else {
                        const uint64_t q = std::max<uint64_t>(i, uint64_t(p.lo) + p.pairAt);
                        if (q < last) probeAt(p, size_t(q));
                    }
                }
                return last - 1;
            }
        }
        for (uint32_t k = k0; k < k1; ++k) probeAt(sc.runs[k], i);
        return i;
    };
    size_t i = from;
#ifdef PR_SCAN_FILTER
    switch (FilterWidth()) {
    case 3: i = FilterPass64(sc, buf, len, i, to, at); break;
    case 2: i = FilterPass32(sc, buf, len, i, to, at); break;
    case 1: i = FilterPass16(sc, buf, len, i, to, at); break;
    default: break;
    }
#endif
    for (; i < to; ++i) i = at(i);
}

}  // namespace

void Candidates(const Db &db, const View &v, std::vector<uint32_t> &out)
{
    out.clear();
    const Db::Index &ix = *db.index;
    thread_local Marks mark;
    mark.begin(db.sigs.size(), out);
    FixedPass(ix, ix.fixedBof, v.bof, v.bofLen, mark);
    if (v.eof) FixedPassEnd(ix.fixedEof, v.eof, v.eofLen, mark);
    else if (v.eofRev) FixedPass(ix, ix.fixedEof, v.eofRev, v.eofLen, mark);
    // Every position of the start once, by the table of its stage; a file held whole is its
    // own end, and where its EOF runs may lie the stage's table with them is used instead.
    const size_t len = v.bofLen;
    const size_t endFrom = v.whole ? len - size_t(std::min<uint64_t>(len, ix.eofScanReach)) : len;
    for (const Db::Index::Stage &st : ix.stages) {
        if (st.from >= len) break;
        const size_t from = size_t(st.from), to = size_t(std::min<uint64_t>(st.to, len));
        if (from < endFrom) ScanPass(st.bof, v.bof, len, from, std::min(to, endFrom), true, false, mark);
        if (to > endFrom) ScanPass(st.both, v.bof, len, std::max(from, endFrom), to, true, true, mark);
    }
    if (!v.whole && v.eof)
        for (const Db::Index::Scan &sc : ix.endScans)
            ScanPass(sc, v.eof, v.eofLen, v.eofLen - size_t(std::min<uint64_t>(v.eofLen, sc.eofEnd)), v.eofLen, false,
                     true, mark);
    for (uint32_t s : ix.always) mark.add(s);
    std::sort(out.begin(), out.end());
}

void SetScanFilter(int width) { gFilterWidth.store(width, std::memory_order_relaxed); }

}  // namespace pronom
