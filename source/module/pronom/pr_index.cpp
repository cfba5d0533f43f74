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

// How common a byte is in the files of a collection: lower case letters and white space in
// text, zeros and FF in binary data; a pair weighs the sum.
int byteWeight(uint8_t c)
{
    if (c == 0 || c == ' ') return 8;
    if (c >= 'a' && c <= 'z') return 6;
    if (c == 0xFF || c == '\n' || c == '\r' || c == '\t') return 5;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 4;
    if (c == '.' || c == ',' || c == '"' || c == '=' || c == '/' || c == '-') return 3;
    if (c < 0x20 || c >= 0x80) return 2;
    return 1;
}
int pairWeight(uint8_t a, uint8_t b) { return byteWeight(a) + byteWeight(b) + (a == b ? 4 : 0); }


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
    segmentsExtent(s.left, lmin, lmax);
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

namespace {

void edgeBytes(const Db &db, Segment &seg)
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

void edgeBytes(const Db &db, Signature &sig)
{
    for (ByteSeq &q : sig.seqs)
        for (SubSeq &s : q.subs) {
            for (Segment &g : s.left) edgeBytes(db, g);
            for (Segment &g : s.right) edgeBytes(db, g);
        }
}

}  // namespace

void buildIndex(Db &db)
{
    for (Signature &s : db.sigs) edgeBytes(db, s);
    for (ContainerSig &cs : db.containers)
        for (ContainerFile &f : cs.files)
            for (Signature &s : f.sigs) edgeBytes(db, s);
    auto ix = std::make_shared<Db::Index>();
    std::map<uint32_t, size_t> bofAt, eofAt;
    db.probes.assign(db.sigs.size(), Probe{});
    db.needsEnd.assign(db.sigs.size(), 0);
    for (uint32_t si = 0; si < db.sigs.size(); ++si)
        for (const ByteSeq &q : db.sigs[si].seqs)
            if (q.anchor == Anchor::Eof) db.needsEnd[si] = 1;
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
            Db::Index::Scan &sc = ix->scan;
            const bool eof = best.where == Probe::EofScan;
            if (eof) std::reverse(best.bytes.begin(), best.bytes.end());
            // Index the run by its rarest-looking pair, so that text and zeros rarely stop the scan.
            uint32_t d = 0;
            for (uint32_t k = 1; k + 1 < best.bytes.size(); ++k)
                if (pairWeight(best.bytes[k], best.bytes[k + 1]) < pairWeight(best.bytes[d], best.bytes[d + 1])) d = k;
            Db::Index::ScanProbe p;
            p.sig = si;
            p.lo = uint32_t(best.lo);
            p.hi = best.hi >= UINT32_MAX ? UINT32_MAX : uint32_t(best.hi);
            p.pairAt = d;
            p.eof = eof;
            p.bytes = best.bytes;
            pr.lo = p.lo;
            pr.hi = p.hi;
            uint32_t pair = uint32_t(best.bytes[d]) << 8 | best.bytes[d + 1];
            sc.pairs[pair >> 6] |= uint64_t(1) << (pair & 63);
            uint64_t &end = eof ? sc.eofEnd : sc.bofEnd;
            end = std::max<uint64_t>(end, uint64_t(p.hi) + p.bytes.size());
            sc.probes.push_back(std::move(p));
        } else {
            ix->always.push_back(si);
        }
    }
    ix->scan.finish();
    db.index = ix;
}

void Db::Index::Scan::finish()
{
    auto pairOf = [](const ScanProbe &p) { return uint32_t(p.bytes[p.pairAt]) << 8 | p.bytes[p.pairAt + 1]; };
    head.assign(65537, 0);
    for (const ScanProbe &p : probes) ++head[pairOf(p) + 1];
    for (size_t i = 1; i < head.size(); ++i) head[i] += head[i - 1];
    ids.assign(probes.size(), 0);
    std::vector<uint32_t> fill(head.begin(), head.end() - 1);
    for (uint32_t i = 0; i < probes.size(); ++i) ids[fill[pairOf(probes[i])]++] = i;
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

// EOF runs at fixed distances from the end, read from the end of the bytes in file order.
void fixedPassEnd(const std::vector<Db::Index::FixedAt> &fx, const uint8_t *fwd, size_t len, Marks &mark)
{
    for (const auto &f : fx) {
        if (f.at >= len) continue;
        const uint8_t *last = fwd + (len - 1 - f.at);  // the run's first byte, mirrored
        for (const auto &p : f.byFirst[*last]) {
            const size_t n = p.bytes.size();
            if (len - f.at < n) continue;
            size_t j = 1;
            while (j < n && last[-std::ptrdiff_t(j)] == p.bytes[j]) ++j;
            if (j == n) mark.add(p.sig);
        }
    }
}

void fixedPass(const std::vector<Db::Index::FixedAt> &fx, const uint8_t *buf, size_t len, Marks &mark)
{
    for (const auto &f : fx) {
        if (f.at >= len) continue;
        for (const auto &p : f.byFirst[buf[f.at]])
            if (len - f.at >= p.bytes.size() && std::memcmp(buf + f.at, p.bytes.data(), p.bytes.size()) == 0)
                mark.add(p.sig);
    }
}

// One pass over buf[from, to) of a window of len bytes: BOF runs (when bof) counted from its
// start, EOF runs (when eof) from its end.
void scanPass(const Db::Index::Scan &sc, const uint8_t *buf, size_t len, size_t from, size_t to, bool bof, bool eof,
              Marks &mark)
{
    if (sc.probes.empty() || len < 2) return;
    to = std::min(to, len - 1);
    const uint64_t *bits = sc.pairs.data();
    auto probeAt = [&](const Db::Index::ScanProbe &p, size_t i) {
        if ((p.eof ? !eof : !bof) || i < p.pairAt || mark.has(p.sig)) return;
        const size_t start = i - p.pairAt, n = p.bytes.size();
        if (len - start < n) return;
        const size_t at = p.eof ? len - start - n : start;
        if (at < p.lo || at > p.hi) return;
        if (std::memcmp(buf + start, p.bytes.data(), n) == 0) mark.add(p.sig);
    };
    // Runs (at most 16 bytes) match inside a run of one byte only near its ends, or, when they
    // are that byte throughout, at the first place their range allows: a long run of zeros is
    // passed over in a few steps.
    constexpr size_t kEdge = 17;
    for (size_t i = from; i < to; ++i) {
        const uint32_t pair = uint32_t(buf[i]) << 8 | buf[i + 1];
        if (!((bits[pair >> 6] >> (pair & 63)) & 1)) continue;
        const uint32_t k0 = sc.head[pair], k1 = sc.head[pair + 1];
        if (buf[i] == buf[i + 1]) {
            // The run, as far as this pass reaches (a run past it is no concern of it).
            size_t j = i + 2;
            const size_t stop = std::min(len, to + 1);
            while (j < stop && buf[j] == buf[i]) ++j;
            const size_t last = std::min(j - 1, to);  // pair positions i .. last-1 lie in the run
            if (last - i > 2 * kEdge) {
                for (size_t q = i; q < i + kEdge; ++q)
                    for (uint32_t k = k0; k < k1; ++k) probeAt(sc.probes[sc.ids[k]], q);
                for (size_t q = last - kEdge; q < last; ++q)
                    for (uint32_t k = k0; k < k1; ++k) probeAt(sc.probes[sc.ids[k]], q);
                for (uint32_t k = k0; k < k1; ++k) {
                    const auto &p = sc.probes[sc.ids[k]];
                    if (p.eof) {
                        // The start that puts the run's end nearest the file's end within range.
                        const size_t n = p.bytes.size();
                        for (uint64_t at : {uint64_t(p.lo), uint64_t(p.hi)})
                            if (at <= len && len - at >= n) {
                                const size_t start = len - at - n;
                                if (start + p.pairAt >= i && start + p.pairAt < last) probeAt(p, start + p.pairAt);
                            }
                    } else {
                        const uint64_t q = std::max<uint64_t>(i, uint64_t(p.lo) + p.pairAt);
                        if (q < last) probeAt(p, size_t(q));
                    }
                }
                i = last - 1;
                continue;
            }
        }
        for (uint32_t k = k0; k < k1; ++k) probeAt(sc.probes[sc.ids[k]], i);
    }
}

}  // namespace

void candidates(const Db &db, const View &v, std::vector<uint32_t> &out)
{
    out.clear();
    const Db::Index &ix = *db.index;
    thread_local Marks mark;
    mark.begin(db.sigs.size(), out);
    fixedPass(ix.fixedBof, v.bof, v.bofLen, mark);
    if (v.eof) fixedPassEnd(ix.fixedEof, v.eof, v.eofLen, mark);
    else if (v.eofRev) fixedPass(ix.fixedEof, v.eofRev, v.eofLen, mark);
    const Db::Index::Scan &sc = ix.scan;
    if (v.whole) {
        scanPass(sc, v.bof, v.bofLen, 0, v.bofLen, true, true, mark);
    } else {
        scanPass(sc, v.bof, v.bofLen, 0, size_t(std::min<uint64_t>(v.bofLen, sc.bofEnd)), true, false, mark);
        if (v.eof)
            scanPass(sc, v.eof, v.eofLen, v.eofLen - size_t(std::min<uint64_t>(v.eofLen, sc.eofEnd)), v.eofLen, false,
                     true, mark);
    }
    for (uint32_t s : ix.always) mark.add(s);
    std::sort(out.begin(), out.end());
}

}  // namespace pronom
