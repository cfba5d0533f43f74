// Building and running the prefilter.
#include "pr_index.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "pr_load.h"

namespace pronom {

namespace {

struct Choice {
    Probe::Where where = Probe::None;
    uint64_t at = 0, lo = 0, hi = UINT64_MAX;
    std::vector<uint8_t> bytes;
    int score = -1;
};

void extent(const std::vector<Segment> &segs, uint64_t &mn, uint64_t &mx)
{
    mn = mx = 0;
    for (const Segment &seg : segs) {
        uint64_t a = UINT64_MAX, z = 0;
        for (const Alt &alt : seg.alts) {
            a = std::min<uint64_t>(a, alt.tok.size() + alt.gapMin);
            z = alt.gapMax == kUnbounded ? UINT64_MAX : std::max<uint64_t>(z, alt.tok.size() + alt.gapMax);
        }
        if (seg.alts.empty()) a = 0;
        mn += a;
        mx = (mx == UINT64_MAX || z == UINT64_MAX) ? UINT64_MAX : mx + z;
    }
}

bool commonPair(uint8_t a, uint8_t b) { return a == b && (a == 0 || a == 0xFF || a == 0x20); }

void consider(const ByteSeq &seq, size_t k, Choice &best)
{
    const SubSeq &s = seq.subs[k];
    if (s.anchor.alts.size() != 1) return;
    const std::vector<Token> &t = s.anchor.alts[0].tok;
    // The longest literal run of the anchor.
    size_t bestAt = 0, bestLen = 0;
    for (size_t i = 0; i < t.size();) {
        if (t[i] >= kClassBase) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && t[j] < kClassBase) ++j;
        if (j - i > bestLen) {
            bestLen = j - i;
            bestAt = i;
        }
        i = j;
    }
    if (bestLen == 0) return;
    bestLen = std::min<size_t>(bestLen, 16);
    uint64_t lmin, lmax;
    extent(s.left, lmin, lmax);
    const bool eof = seq.anchor == Anchor::Eof;
    Choice c;
    for (size_t i = 0; i < bestLen; ++i) c.bytes.push_back(uint8_t(t[bestAt + i]));
    if (k == 0 && seq.anchor != Anchor::Variable && s.minOff == s.maxOff && lmin == lmax) {
        c.where = eof ? Probe::EofFixed : Probe::BofFixed;
        c.at = s.minOff + lmin + bestAt;
        c.score = 1000 + int(bestLen);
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
    }
    if (c.at > UINT32_MAX || c.lo > UINT32_MAX) return;
    if (c.score > best.score) best = std::move(c);
}

}  // namespace

void buildIndex(Db &db)
{
    auto ix = std::make_shared<Db::Index>();
    std::map<uint32_t, size_t> bofAt, eofAt;
    db.probes.assign(db.sigs.size(), Probe{});
    for (uint32_t si = 0; si < db.sigs.size(); ++si) {
        Choice best;
        for (const ByteSeq &seq : db.sigs[si].seqs)
            for (size_t k = 0; k < seq.subs.size(); ++k) consider(seq, k, best);
        Probe &pr = db.probes[si];
        pr.where = best.where;
        pr.bytes = best.bytes;
        if (best.where == Probe::BofFixed || best.where == Probe::EofFixed) {
            auto &m = best.where == Probe::BofFixed ? bofAt : eofAt;
            auto &v = best.where == Probe::BofFixed ? ix->fixedBof : ix->fixedEof;
            auto it = m.find(uint32_t(best.at));
            if (it == m.end()) {
                it = m.emplace(uint32_t(best.at), v.size()).first;
                v.push_back(Db::Index::FixedAt{uint32_t(best.at), std::vector<std::vector<Db::Index::FixedProbe>>(256)});
            }
            pr.at = uint32_t(best.at);
            v[it->second].byFirst[best.bytes[0]].push_back({si, best.bytes});
        } else if (best.where == Probe::BofScan || best.where == Probe::EofScan) {
            Db::Index::Scan &sc = best.where == Probe::BofScan ? ix->scanBof : ix->scanEof;
            uint32_t d = 0;
            while (d + 2 < best.bytes.size() && commonPair(best.bytes[d], best.bytes[d + 1])) ++d;
            Db::Index::ScanProbe p;
            p.sig = si;
            p.lo = uint32_t(best.lo);
            p.hi = best.hi >= UINT32_MAX ? UINT32_MAX : uint32_t(best.hi);
            p.pairAt = d;
            p.bytes = best.bytes;
            pr.lo = p.lo;
            pr.hi = p.hi;
            uint32_t pair = uint32_t(best.bytes[d]) << 8 | best.bytes[d + 1];
            sc.pairs[pair >> 6] |= uint64_t(1) << (pair & 63);
            sc.bucket[pair].push_back(uint32_t(sc.probes.size()));
            sc.maxHi = std::max<uint64_t>(sc.maxHi, uint64_t(p.hi) + p.bytes.size());
            sc.probes.push_back(std::move(p));
        } else {
            ix->always.push_back(si);
        }
    }
    db.index = ix;
}

namespace {

void fixedPass(const std::vector<Db::Index::FixedAt> &fx, const uint8_t *buf, size_t len, std::vector<uint8_t> &mark)
{
    for (const auto &f : fx) {
        if (f.at >= len) continue;
        for (const auto &p : f.byFirst[buf[f.at]])
            if (len - f.at >= p.bytes.size() && std::memcmp(buf + f.at, p.bytes.data(), p.bytes.size()) == 0)
                mark[p.sig] = 1;
    }
}

void scanPass(const Db::Index::Scan &sc, const uint8_t *buf, size_t len, std::vector<uint8_t> &mark)
{
    if (sc.probes.empty() || len < 2) return;
    const size_t end = size_t(std::min<uint64_t>(len - 1, sc.maxHi + 1));
    const uint64_t *bits = sc.pairs.data();
    for (size_t i = 0; i < end; ++i) {
        const uint32_t pair = uint32_t(buf[i]) << 8 | buf[i + 1];
        if (!((bits[pair >> 6] >> (pair & 63)) & 1)) continue;
        auto bk = sc.bucket.find(pair);
        if (bk == sc.bucket.end()) continue;
        for (uint32_t pi : bk->second) {
            const auto &p = sc.probes[pi];
            if (mark[p.sig] || i < p.pairAt) continue;
            const size_t start = i - p.pairAt;
            if (start < p.lo || start > p.hi || len - start < p.bytes.size()) continue;
            if (std::memcmp(buf + start, p.bytes.data(), p.bytes.size()) == 0) mark[p.sig] = 1;
        }
    }
}

}  // namespace

void candidates(const Db &db, const View &v, std::vector<uint32_t> &out)
{
    out.clear();
    const Db::Index &ix = *db.index;
    std::vector<uint8_t> mark(db.sigs.size(), 0);
    fixedPass(ix.fixedBof, v.bof, v.bofLen, mark);
    fixedPass(ix.fixedEof, v.eofRev, v.eofLen, mark);
    scanPass(ix.scanBof, v.bof, v.bofLen, mark);
    scanPass(ix.scanEof, v.eofRev, v.eofLen, mark);
    for (uint32_t s : ix.always) mark[s] = 1;
    for (uint32_t s = 0; s < mark.size(); ++s)
        if (mark[s]) out.push_back(s);
}

}  // namespace pronom
