// The group rules of WordPerfect 4.2 and its Macintosh form: what each function code's group
// looks like, what it charges against the budget and what evidence it adds.  The library's
// scan (fi_wp42.cpp) and the tests' stepwise reference both read groups through these, so a
// rule is changed once; the two differ only in how they pass over text between codes.
#pragma once

#include <cstring>

#include "fi_int.h"

namespace fi_wp42 {

constexpr uint16_t kBudget = 3072;  // bytes charged before the scan gives up
constexpr int16_t kEnough = 6;      // evidence that settles the file

// Some codes charge nothing (0xBE, 0xBF, 0xBC and 0xBD pairs, 0xC4 with a high parameter,
// empty 0xDF, 0xED and 0xEA groups, self-closing 0xD1 groups), so the budget alone does not
// end a file made of them.  A document settles within a few kilobytes of text and codes, and
// codes that prove nothing stand singly among its text: a code that still has to be read a
// quarter of a megabyte into the file belongs to no document, and the file is no match.
constexpr uint32_t kMaxCodeOffset = 256 * 1024;

constexpr FileId kWp42 = 1023;
constexpr FileId kWpMac = 1035;

// Charges n bytes.  Saturates instead of wrapping: a run-to-next-code group with no limit of
// its own (0xE9) can be longer than 64K, and a wrapped budget would restart the scan deep
// inside the file instead of ending it.
inline void Charge(uint16_t &budget, uint16_t n)
{
    budget = (uint16_t)(budget > 0xFFFF - n ? 0xFFFF : budget + n);
}

struct Scan {
    VwCharStream *s;
    uint16_t budget = 0;
    int16_t score = 0;
    bool f42 = false;   // a shape only the 4.2 form has
    bool fMac = false;  // a shape only the Macintosh form has
    bool d1Open = false, d2Open = false, e2Open = false, f2Open = false;
};

// Adds n to the evidence, in the score's own 16-bit width.
inline void AddScore(Scan &w, int n)
{
    w.score = (int16_t)(w.score + n);
}

// A length-framed block: u32 L (0 < L < 3072), L bytes, u32 L again.  On success the stream
// stands after the second length; otherwise it is put back where the block would have begun.
inline bool CheckLength(VwCharStream *s)
{
    uint32_t here = VwCharTell(s);
    uint32_t length = fGetMacLong(s);
    if (length != 0 && length < kBudget && VwCharSeek(s, (int32_t)length, 1) != -1 &&
        fGetMacLong(s) == length)
        return true;
    (void)VwCharSeek(s, (int32_t)here, 0);
    return false;
}

// Each handler returns false to reject the file; it may end the scan by setting the budget.

// X, n bytes, closing X.
inline bool Fixed(Scan &w, int x, int16_t n)
{
    return SkipBytes(n, w.s) != -1 && vxgetc(w.s) == x;
}

// A fixed-length group worth 1; length counts both code bytes.
inline bool Scored(Scan &w, int x, uint16_t length)
{
    if (!Fixed(w, x, (int16_t)(length - 2))) return false;
    AddScore(w, 1);
    Charge(w.budget, length);
    return true;
}

// X, pre bytes, then X (4.2 shape) or another byte, post bytes and X (Macintosh shape).
inline bool TwoShapes(Scan &w, int x, int16_t pre, int16_t post)
{
    if (SkipBytes(pre, w.s) == -1) return false;
    int b = vxgetc(w.s);
    if (b == -1) return false;
    if (b == x) {
        w.f42 = true;
        return true;
    }
    if (SkipBytes(post, w.s) == -1 || vxgetc(w.s) != x) return false;
    w.fMac = true;
    return true;
}

// Bytes up to the next X, each charged 1; the code bytes are not charged.  A group that runs
// past the budget is closed at the byte that overran it, and costs 2 points of evidence.
// Returns the number of bytes read, the closing one included, or 0 at end of data.
inline uint16_t RunToNext(Scan &w, int x)
{
    uint16_t read = 0;
    for (;;) {
        int b = vxgetc(w.s);
        if (b == -1) return 0;
        ++read;  // an overrun bounds this by the budget
        if (b == x) return read;
        Charge(w.budget, 1);
        if (w.budget > kBudget) {
            AddScore(w, -2);
            return read;
        }
    }
}

// 0xD7 and 0xDC: 4.2 only, at least six bytes of content.
inline bool Run42(Scan &w, int x)
{
    if (w.fMac) return false;
    uint16_t read = RunToNext(w, x);
    if (read < 7) return false;  // the closing byte (or the overrun) is the seventh or later
    if (x == 0xDC) {
        int b = vxgetc(w.s);
        if (b == -1)
            w.budget = kBudget;
        else if (b == 0x0B || b == 0x0C || b == 0xAF || b == 0xB0)
            AddScore(w, 2);
        else if (b >= 0xBC)
            (void)VwCharSeek(w.s, -1, 1);  // a code: the main scan reads it again
    }
    w.f42 = true;
    AddScore(w, 2);
    return true;
}

// 0xDF (after its length-framed shape failed) and 0xED: 4.2 only, content of any length.
inline bool RunAny42(Scan &w, int x)
{
    if (w.fMac) return false;
    if (RunToNext(w, x) == 0) return false;
    w.f42 = true;
    return true;
}

// 0xE9: six bytes, then either the closing code at once or content of any length.  With
// kBuffered the content is searched in the stream's buffer (the library's way), else read a
// byte at a time (the tests' stepwise reference); both charge and end alike.
template <bool kBuffered> bool GroupE9(Scan &w)
{
    if (SkipBytes(6, w.s) == -1) return false;
    int b = vxgetc(w.s);
    if (b == -1) return false;
    Charge(w.budget, 8);
    if (b == 0xE9) {
        AddScore(w, 2);
        return true;
    }
    // No overrun here: only the closing code or the end of the data ends this group.  But a
    // code is only ever read with less than enough evidence (enough ends the scan), and this
    // group adds none: once the budget is spent the file is no match whether the group
    // closes (the scan then ends) or not (end of data rejects), so stop reading it.  The
    // buffered bytes, as many as the budget still allows, are searched for the code at once,
    // each byte before it charged 1.
    for (;;) {
        if (w.budget >= kBudget) return false;
        uint32_t avail = kBuffered ? VwCharBuffered(w.s) : 0;
        if (avail > (uint32_t)(kBudget - w.budget)) avail = kBudget - w.budget;
        if (avail > 0) {
            const void *hit = std::memchr(w.s->ptr, 0xE9, avail);
            const uint32_t n = hit ? (uint32_t)((const unsigned char *)hit - w.s->ptr) : avail;
            VwCharConsume(w.s, n);
            Charge(w.budget, (uint16_t)n);
            if (hit) {
                VwCharConsume(w.s, 1);
                return true;
            }
            continue;
        }
        b = vxgetc(w.s);
        if (b == -1) return false;
        if (b == 0xE9) return true;
        Charge(w.budget, 1);
    }
}

// 0xEA: the first 0x00 or 0xFF of the content tells the form.
inline bool GroupEA(Scan &w)
{
    int b = vxgetc(w.s);
    bool decided = false;
    while (b != 0xEA) {
        if (!decided && b == 0x00) {
            w.f42 = true;
            decided = true;
        } else if (!decided && b == 0xFF) {
            w.fMac = true;
            AddScore(w, 2);
            decided = true;
        }
        if (b == -1) return false;
        Charge(w.budget, 1);
        if (w.budget > kBudget) return true;
        b = vxgetc(w.s);
    }
    return true;
}

// 0xD1: opens a group that a later 0xFF closes, unless it closes itself.
inline bool GroupD1(Scan &w)
{
    if (CheckLength(w.s)) {
        AddScore(w, 10);
        w.fMac = true;
        w.d1Open = false;
        return true;
    }
    w.d1Open = true;
    if (SkipBytes(2, w.s) == -1 || vxgetc(w.s) != 0xFF || vxgetc(w.s) != 0xFF) return false;
    int p = vxgetc(w.s);
    if (p == -1 || SkipBytes(1, w.s) == -1) return false;
    if (p == 0xFF) {
        if (SkipBytes(1, w.s) == -1 || vxgetc(w.s) != 0xD1) return false;
        w.d1Open = false;
    }
    return true;
}

// 0xFF: closes an open 0xD1 group; anywhere else it ends the text.
inline bool GroupFF(Scan &w)
{
    if (!w.d1Open) {
        w.budget = kBudget;
        return true;
    }
    w.d1Open = false;
    if (SkipBytes(2, w.s) == -1 || vxgetc(w.s) != 0xD1) return false;
    w.f42 = true;
    AddScore(w, 10);
    return true;
}

// The second code of a 4.2 pair: the code byte alone, and proof of the 4.2 form.
inline bool ClosePair(Scan &w, bool &open)
{
    open = false;
    w.f42 = true;
    AddScore(w, 10);
    return true;
}

// 0xD2 and 0xF2: pairs of 4.2 codes; the second of a pair is the code byte alone.
inline bool PairD2(Scan &w)
{
    if (w.fMac) return false;
    if (w.d2Open) return ClosePair(w, w.d2Open);
    w.d2Open = true;
    return SkipBytes(2, w.s) != -1 && vxgetc(w.s) == 0xFF && SkipBytes(2, w.s) != -1;
}

inline bool PairF2(Scan &w)
{
    if (w.fMac) return false;
    if (w.f2Open) return ClosePair(w, w.f2Open);
    w.f2Open = true;
    return SkipBytes(3, w.s) != -1 && vxgetc(w.s) == 0x00;
}

// 0xE2: a pair in the 4.2 form, a length-framed block in the Macintosh form.
inline bool PairE2(Scan &w)
{
    if (w.e2Open) return ClosePair(w, w.e2Open);
    w.e2Open = true;
    if (CheckLength(w.s)) {
        AddScore(w, 10);
        w.fMac = true;
        return true;
    }
    if (SkipBytes(6, w.s) == -1) return false;
    int b = vxgetc(w.s);
    if (b == -1) return false;
    if (b != 0xFF) {
        // The 0xFF that ends the variable part must come within the next 15 bytes; the
        // bytes before it are charged, the 0xFF itself belongs to the fixed tail.
        for (uint16_t n = 1;; ++n) {
            b = vxgetc(w.s);
            if (b == -1) return false;
            if (n == 16) {
                w.budget = kBudget;
                return true;
            }
            if (b == 0xFF) break;
            Charge(w.budget, 1);
            if (w.budget > kBudget) {
                w.budget = kBudget;
                return true;
            }
        }
    }
    int p = vxgetc(w.s);
    int q = vxgetc(w.s);
    if (p == -1 || q == -1 || q < p) return false;
    Charge(w.budget, 3);
    return true;
}

// Reads the group that the code x opens and adds what it proves; false when the group is
// malformed, which rejects the file.
template <bool kBuffered> bool GroupAccepted(Scan &w, int x)
{
    VwCharStream *s = w.s;
    switch (x) {
    case 0xBE: case 0xBF:
        return true;
    case 0xBC: case 0xBD: {
        if (vxgetc(s) == -1) {
            w.budget = kBudget;
            return true;
        }
        if (vxgetc(s) == x) AddScore(w, 1);
        return true;
    }

    case 0xC1: case 0xC6: case 0xD3: case 0xD4: case 0xD5: case 0xD9: case 0xDB: case 0xE0:
        if (!Fixed(w, x, 2)) return false;
        Charge(w.budget, 4);
        return true;
    case 0xC7: case 0xCB: case 0xD0: case 0xD6: case 0xF0:
        return Scored(w, x, 6);
    case 0xC8: return Scored(w, x, 8);
    case 0xDD: return Scored(w, x, 24);
    case 0xE3: return Scored(w, x, 150);
    case 0xE5: return Scored(w, x, 23);
    case 0xE6: return Scored(w, x, 11);
    case 0xEB: return Scored(w, x, 32);
    case 0xEE: return Scored(w, x, 44);
    case 0xEF: return Scored(w, x, 18);
    case 0xF1: return Scored(w, x, 106);
    case 0xD8:
        if (w.fMac || !Fixed(w, x, 2)) return false;
        w.f42 = true;
        AddScore(w, 1);
        Charge(w.budget, 4);
        return true;
    case 0xF4: case 0xF7: case 0xF8: case 0xFB:
        if (w.f42 || !Fixed(w, x, 2)) return false;
        w.fMac = true;
        AddScore(w, 1);
        Charge(w.budget, 4);
        return true;
    case 0xF9:
        if (!Fixed(w, x, 6)) return false;
        w.fMac = true;
        AddScore(w, 1);
        Charge(w.budget, 8);
        return true;

    case 0xCD: case 0xCF: case 0xE1: case 0xE7: case 0xE8: {
        int v = vxgetc(s);
        if (v == -1 || vxgetc(s) != x) return false;
        if (v != x) AddScore(w, 1);
        Charge(w.budget, 3);
        return true;
    }
    case 0xDA: {
        if (SkipBytes(1, s) == -1) return false;
        int v = vxgetc(s);
        if (v == -1 || vxgetc(s) != x) return false;
        if (v < 4) AddScore(w, 1);
        Charge(w.budget, 4);
        return true;
    }

    case 0xC0: case 0xC5:
        if (!TwoShapes(w, x, 4, 3)) return false;
        AddScore(w, 2);
        Charge(w.budget, 6);
        return true;
    case 0xC2: case 0xCA:
        if (!TwoShapes(w, x, 1, 0)) return false;
        AddScore(w, 1);
        Charge(w.budget, 3);
        return true;
    case 0xCC: case 0xCE: case 0xDE:
        if (!TwoShapes(w, x, 2, 1)) return false;
        AddScore(w, 2);
        Charge(w.budget, 4);
        return true;
    case 0xE4:
        if (!TwoShapes(w, x, 4, 0)) return false;
        AddScore(w, 1);
        Charge(w.budget, 6);
        return true;
    case 0xEC:
        if (!TwoShapes(w, x, 2, 0)) return false;
        AddScore(w, 1);
        Charge(w.budget, 4);
        return true;
    case 0xF3:
        if (!TwoShapes(w, x, 98, 95)) return false;
        AddScore(w, 1);
        Charge(w.budget, 100);
        return true;
    case 0xC3: case 0xC4: {
        int v = vxgetc(s);
        if (v == -1) return false;
        if (x == 0xC4 && v >= 0x80)
            return SkipBytes(3, s) != -1;  // charged nothing and proves nothing
        if (!TwoShapes(w, x, 2, 1)) return false;
        AddScore(w, 2);
        if (x == 0xC3 && v < 4) AddScore(w, 2);
        Charge(w.budget, 7);
        return true;
    }

    case 0xC9:
        if (CheckLength(s)) {
            AddScore(w, 10);
            w.fMac = true;
            return true;
        }
        if (!Fixed(w, x, 40)) return false;
        AddScore(w, 5);
        w.f42 = true;
        Charge(w.budget, 42);
        return true;
    case 0xF5: case 0xFA: case 0xFE:
        if (!CheckLength(s)) return false;
        AddScore(w, 10);
        w.fMac = true;
        return true;
    case 0xF6: case 0xFC: case 0xFD:
        return false;

    case 0xD7: case 0xDC:
        return Run42(w, x);
    case 0xDF:
        if (CheckLength(s)) {
            AddScore(w, 10);
            w.fMac = true;
            return true;
        }
        return RunAny42(w, x);
    case 0xED:
        return RunAny42(w, x);
    case 0xE9:
        return GroupE9<kBuffered>(w);
    case 0xEA:
        return GroupEA(w);

    case 0xD1:
        return GroupD1(w);
    case 0xFF:
        return GroupFF(w);
    case 0xD2:
        return PairD2(w);
    case 0xF2:
        return PairF2(w);
    case 0xE2:
        return PairE2(w);
    }
    return false;  // every byte from 0xBC up is handled above
}

}  // namespace fi_wp42
