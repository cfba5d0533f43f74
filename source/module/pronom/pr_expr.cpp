// Parsing the byte-pattern notation.
#include "pr_expr.h"

#include <algorithm>
#include <bit>

namespace pronom {

// Turns the text of a byte pattern into a list of pieces, each a run of tokens or a set of
// alternatives with the gap that goes before it. ParsePattern sets up a Parser for one text, and
// its parse method walks the characters once from left to right, closing a piece at a gap or at
// alternatives of differing shape. Choices among several bytes become classes in the caller's
// ClassTable, so the tokens have a meaning only together with that table. The first error ends the
// parse with false and a message that gives the column.
Token ClassTable::tokenFor(const ByteClass &c, bool &ok)
{
    ok = true;
    int n = 0;
    for (uint64_t w : c.bits) n += std::popcount(w);
    // A class of one byte becomes the literal, so [41] and 41 give the same token, 65, and take no
    // room in the table.
    if (n == 1)
        for (int b = 0; b < 256; ++b)
            if (c.has(uint8_t(b))) return Token(b);
    // Equal sets share one token however they were written: [30:39] and ['0123456789'] have the
    // same bits. This comes before the check for room, so a known class is still found in a full
    // table.
    auto it = seen.find(c.bits);
    if (it != seen.end()) return it->second;
    // Tokens have 16 bits. At most 65279 classes are let in, which makes the highest token 256 +
    // 65278 = 65534.
    if (classes.size() >= 65535 - kClassBase) {
        ok = false;
        return 0;
    }
    // The token is the class's position plus kClassBase, so entries of classes must not be moved
    // or removed once tokens have been given out.
    Token t = Token(kClassBase + classes.size());
    classes.push_back(c);
    seen.emplace(c.bits, t);
    return t;
}

namespace {

// The state of one parse; i is the next character to read. ParsePattern fills the members by
// position, so their order matters. The references point to the caller's objects, and the parser
// must not outlive them. A method that returns false has already set err.
struct Parser {
    std::string_view s;
    size_t i = 0;
    ClassTable &ct;
    const Limits &lim;
    std::string &err;
    // Counts over the whole pattern, alternatives included, and not per piece.
    size_t tokens = 0;

    // Returns false so that callers can write "return fail(...)". The column counts from 1, and
    // the quoted text is cut after 80 bytes.
    bool fail(const std::string &what)
    {
        err = what + " at column " + std::to_string(i + 1) + " of '" +
              std::string(s.substr(0, std::min<size_t>(s.size(), 80))) + (s.size() > 80 ? "...'" : "'");
        return false;
    }
    void ws()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    // Returns -1 for a character that is no hex digit, which also makes it the test for one.
    static int hexv(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Both digits must stand together. On failure i is not moved, so the column in the message is
    // that of the pair's start.
    bool hexByte(uint8_t &b)
    {
        if (i + 1 >= s.size() || hexv(s[i]) < 0 || hexv(s[i + 1]) < 0) return fail("expected two hex digits");
        b = uint8_t(hexv(s[i]) * 16 + hexv(s[i + 1]));
        i += 2;
        return true;
    }
    // A single-quoted string, as its bytes (Latin-1 code points above 7F arrive as UTF-8
    // from the XML and are taken back to one byte each).
    bool quoted(std::string &out)
    {
        // Steps over the opening quote, which the caller has seen. There is no escape: the next
        // quote ends the string.
        ++i;
        out.clear();
        while (i < s.size() && s[i] != '\'') {
            unsigned char c = (unsigned char)s[i];
            if (c >= 0xC2 && c <= 0xC3 && i + 1 < s.size() && ((unsigned char)s[i + 1] & 0xC0) == 0x80) {
                // Two UTF-8 bytes become one: C3 A9 gives (3 << 6) | 29 hex, which is E9.
                out += char(((c & 0x1F) << 6) | ((unsigned char)s[i + 1] & 0x3F));
                i += 2;
            } else if (c >= 0x80) {
                return fail("a string character outside Latin-1");
            } else {
                out += char(c);
                ++i;
            }
        }
        if (i >= s.size()) return fail("unterminated string");
        ++i;
        return true;
    }
    // Reads a hex pair or a quoted string. b is set for a hex pair or a string of one character;
    // for other lengths the caller must look at wasString and str.
    bool setValue(uint8_t &b, bool &wasString, std::string &str)
    {
        wasString = false;
        if (i < s.size() && s[i] == '\'') {
            if (!quoted(str)) return false;
            wasString = true;
            if (str.size() == 1) b = uint8_t(str[0]);
            return true;
        }
        return hexByte(b);
    }
    // [ ... ]: ranges, inversions, bitmasks and sets.
    bool set(ByteClass &out)
    {
        ++i;
        bool invert = false;
        ws();
        // Only a '!' before the first member inverts. Further on it is read as a value and fails.
        if (i < s.size() && s[i] == '!') {
            invert = true;
            ++i;
        }
        ByteClass c;
        bool any = false;
        for (;;) {
            ws();
            if (i >= s.size()) return fail("unterminated [");
            if (s[i] == ']') {
                ++i;
                break;
            }
            if (s[i] == '&' || s[i] == '~') {
                // A bitmask: every byte with all the mask's bits set (~: any of them).
                bool anyBit = s[i] == '~';
                ++i;
                uint8_t m = 0;
                if (!hexByte(m)) return false;
                // &01 gives the 128 odd bytes, and ~03 the 192 bytes with bit 0 or bit 1 set. A
                // mask of 00 gives all bytes in both forms.
                for (int b = 0; b < 256; ++b)
                    if (anyBit ? ((b & m) != 0 || m == 0) : (b & m) == m) c.set(uint8_t(b));
                any = true;
                continue;
            }
            uint8_t lo = 0;
            bool isStr;
            std::string str;
            if (!setValue(lo, isStr, str)) return false;
            ws();
            // Either end of a range may be hex or a string of one character, as in ['a'-7A]. A
            // longer string cannot begin a range.
            if (i < s.size() && (s[i] == ':' || s[i] == '-') && (!isStr || str.size() == 1)) {
                ++i;
                ws();
                uint8_t hi = 0;
                std::string str2;
                bool isStr2;
                if (!setValue(hi, isStr2, str2)) return false;
                if (isStr2 && str2.size() != 1) return fail("a range ends in a string");
                // The ends may come in either order: [5A:41] is the same range as [41:5A].
                if (hi < lo) std::swap(lo, hi);
                // The counter is an int because an 8-bit one would wrap after FF and the loop
                // would not end.
                for (int b = lo; b <= hi; ++b) c.set(uint8_t(b));
            } else if (isStr) {
                if (str.empty()) return fail("empty string in a set");
                // Inside brackets a string is a set of bytes and not a sequence: ['abc'] matches
                // one byte, which is a, b or c.
                for (char ch : str) c.set(uint8_t(ch));
            } else {
                c.set(lo);
            }
            any = true;
        }
        if (!any) return fail("empty []");
        // Done after the members are joined, so [!41 42] leaves out both bytes and keeps the other
        // 254.
        if (invert)
            for (auto &w : c.bits) w = ~w;
        out = c;
        return true;
    }
    // Adds a token to the run and holds the pattern to its limit. Tokens should be added through
    // here, or they escape the count.
    bool push(Alt &run, Token t)
    {
        if (++tokens > lim.tokensPerPattern) return fail("pattern too long");
        run.tok.push_back(t);
        return true;
    }
    bool classToken(const ByteClass &c, Token &t)
    {
        bool ok;
        t = ct.tokenFor(c, ok);
        return ok || fail("too many byte classes");
    }
    // One byte-matching element (no gaps, no alternatives) appended to run.
    bool byteElement(Alt &run, bool &matched)
    {
        // Two answers are kept apart: a false return is an error, while true with matched false
        // means that no element starts here and nothing was read. i must be inside the text, as
        // s[i] is read without a test.
        matched = true;
        char c = s[i];
        if (c == '\'') {
            std::string str;
            if (!quoted(str)) return false;
            for (char ch : str)
                if (!push(run, Token(uint8_t(ch)))) return false;
            return true;
        }
        if (c == '[') {
            ByteClass bc;
            Token t;
            return set(bc) && classToken(bc, t) && push(run, t);
        }
        if (c == '?' && i + 1 < s.size() && s[i + 1] == '?') {
            i += 2;
            ByteClass bc;
            for (auto &w : bc.bits) w = ~uint64_t(0);
            Token t;
            return classToken(bc, t) && push(run, t);
        }
        if (hexv(c) >= 0) {
            // A run of hex bytes (most of a signature file): its tokens in one allocation.
            if (run.tok.empty()) {
                size_t j = i;
                while (j < s.size() && hexv(s[j]) >= 0) ++j;
                run.tok.reserve(std::min<size_t>((j - i) / 2, lim.tokensPerPattern));
            }
            uint8_t b;
            // Takes one byte per call. The caller's loop comes back for the rest of the run.
            return hexByte(b) && push(run, Token(b));
        }
        matched = false;
        return true;
    }
    bool number(uint32_t &v)
    {
        size_t s0 = i;
        uint64_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            n = n * 10 + uint64_t(s[i] - '0');
            // Tested after each digit, so n stays below 2^32 before it is multiplied and the
            // 64-bit sum cannot overflow. kUnbounded itself is refused, since as a gap it means no
            // limit.
            if (n >= kUnbounded) return fail("gap too large");
            ++i;
        }
        if (i == s0) return fail("expected a number");
        v = uint32_t(n);
        return true;
    }

    bool parse(std::vector<Piece> &out)
    {
        out.clear();
        Piece cur;
        // cur keeps at least one alternative, here and after flush, so alts[0] can be used without
        // a test.
        cur.seg.alts.emplace_back();
        bool curHas = false;  // cur holds tokens or is an alternatives piece
        uint32_t gMin = 0, gMax = 0;
        bool gapPending = false;
        // Closes the piece being built and begins an empty one; with nothing gathered it does
        // nothing, so calling it twice adds no empty piece.
        auto flush = [&]() {
            if (!curHas) return;
            out.push_back(std::move(cur));
            cur = Piece{};
            cur.seg.alts.emplace_back();
            curHas = false;
        };
        // Begins a piece at its first element and gives it the gap read before it. The gap is then
        // cleared, so it counts once. Inside a piece already begun this changes nothing.
        auto startPiece = [&]() {
            if (!curHas) {
                cur.gapMin = gMin;
                cur.gapMax = gMax;
                gMin = gMax = 0;
                gapPending = false;
                curHas = true;
            }
        };
        for (;;) {
            ws();
            if (i >= s.size()) break;
            char c = s[i];
            if (c == '*' || c == '{') {
                // The range of the gap: * is 0 to unbounded, {4} is 4 to 4, {2-10} is 2 to 10 and
                // {2-*} is 2 to unbounded.
                uint32_t a = 0, b = kUnbounded;
                if (c == '{') {
                    ++i;
                    ws();
                    if (!number(a)) return false;
                    ws();
                    b = a;
                    if (i < s.size() && s[i] == '-') {
                        ++i;
                        ws();
                        if (i < s.size() && s[i] == '*') {
                            ++i;
                            b = kUnbounded;
                        } else if (!number(b)) {
                            return false;
                        }
                        ws();
                    }
                    if (i >= s.size() || s[i] != '}') return fail("expected }");
                    if (b < a) return fail("gap {n-m} with m below n");
                } else {
                    a = 0;
                }
                ++i;
                flush();
                // Gaps in a row add up: {2}{3-5} becomes 5 to 7. The sum is made in 64 bits and
                // held at kUnbounded - 1, so that a large finite gap does not turn into the
                // unbounded mark.
                gMin = uint32_t(std::min<uint64_t>(uint64_t(gMin) + a, kUnbounded - 1));
                gMax = (gMax == kUnbounded || b == kUnbounded) ? kUnbounded
                                                               : uint32_t(std::min<uint64_t>(uint64_t(gMax) + b, kUnbounded - 1));
                gapPending = true;
                continue;
            }
            if (c == '(') {
                ++i;
                // Begins with one empty alternative, and each '|' adds another, so (41|) has a
                // second one that matches no bytes.
                std::vector<Alt> alts(1);
                for (;;) {
                    ws();
                    if (i >= s.size()) return fail("unterminated (");
                    if (s[i] == '|') {
                        ++i;
                        alts.emplace_back();
                        if (alts.size() > lim.fragmentsPerSubsequence) return fail("too many alternatives");
                        continue;
                    }
                    if (s[i] == ')') {
                        ++i;
                        break;
                    }
                    if (s[i] == '(') return fail("alternatives inside alternatives");
                    bool matched;
                    if (!byteElement(alts.back(), matched)) return false;
                    if (!matched) return fail("unexpected character in alternatives");
                }
                // When every alternative is a single token, the choice is one byte class and can
                // stay in the current run: 00 (41|42) 01 is one piece of three tokens, not three
                // pieces.
                bool allOne = true;
                for (const Alt &a : alts)
                    if (a.tok.size() != 1) allOne = false;
                if (allOne) {
                    ByteClass bc;
                    for (const Alt &a : alts) {
                        Token t = a.tok[0];
                        if (t < kClassBase) {
                            bc.set(uint8_t(t));
                        } else {
                            // A token may itself be a class, as in (41|[50:5F]), and then its bits
                            // are merged in.
                            const ByteClass &o = ct.classes[t - kClassBase];
                            for (int w = 0; w < 4; ++w) bc.bits[w] |= o.bits[w];
                        }
                    }
                    Token t;
                    startPiece();
                    if (!classToken(bc, t) || !push(cur.seg.alts[0], t)) return false;
                    continue;
                }
                // Alternatives of other shapes need a piece to themselves, hence a flush on both
                // sides: 00 (41 42|43) 01 gives three pieces with gaps of 0 between them.
                flush();
                startPiece();
                cur.seg.alts = std::move(alts);
                flush();
                continue;
            }
            if (curHas && cur.seg.alts.size() > 1) flush();
            startPiece();
            bool matched;
            if (!byteElement(cur.seg.alts[0], matched)) return false;
            if (!matched) return fail(std::string("unexpected character '") + c + "'");
        }
        flush();
        // 41 {4} gives two pieces: the byte, and an empty one with a gap of 4 to 4.
        if (gapPending) {
            // A trailing gap: an empty piece keeps it for what follows.
            Piece p;
            p.gapMin = gMin;
            p.gapMax = gMax;
            p.seg.alts.emplace_back();
            out.push_back(std::move(p));
        }
        // Reached with a text that is empty or all white space.
        if (out.empty()) return fail("empty pattern");
        // '', (), {0} or * alone: nothing to match, which every file would satisfy.
        if (tokens == 0 && std::all_of(out.begin(), out.end(), [](const Piece &p) { return p.gapMin == 0; }))
            return fail("a pattern that matches no byte");
        return true;
    }
};

}  // namespace

// Use out only when this returns true, since a failed parse can leave the pieces read so far in
// it. Classes added before the failure stay in the table. err is not cleared on success.
bool ParsePattern(std::string_view text, ClassTable &classes, const Limits &lim, std::vector<Piece> &out,
                  std::string &err)
{
    Parser p{text, 0, classes, lim, err};
    return p.parse(out);
}

}  // namespace pronom
