// The XML reader of signature files.
#include "pr_xml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pronom {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The table is filled at compile time. Every byte from 0x80 up counts as a name character, so
// names with multibyte UTF-8 characters pass without being decoded.
struct NameChars {
    bool t[256] = {};
    constexpr NameChars()
    {
        for (int c = 0; c < 256; ++c)
            t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
                   c == '-' || c == '.' || c >= 0x80;
    }
};
constexpr NameChars kNameChars;
// Without the cast a byte from 0x80 up could be a negative char and index in front of the table.
inline bool IsNameChar(char c) { return kNameChars.t[(unsigned char)c]; }

// Newlines in [p, end), eight bytes at a time: the line count of every tag passed over.
unsigned CountNewlines(const char *p, const char *end)
{
    constexpr uint64_t k7f = 0x7F7F7F7F7F7F7F7Full, kNl = 0x0A0A0A0A0A0A0A0Aull;
    unsigned n = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // A newline byte becomes zero here and every other byte something else, so counting
        // newlines turns into counting zero bytes.
        const uint64_t x = w ^ kNl;
        // The high bit of each byte of x that is zero, exactly (no borrow between bytes).
        const uint64_t z = ~(((x & k7f) + k7f) | x | k7f);
        // The shift leaves a 1 in each byte that was a newline, and the multiplication adds all
        // eight into the top byte. For "a\nb\ncdef" that gives 2; the sum is at most 8, so it
        // cannot overflow the byte.
        n += unsigned(((z >> 7) * 0x0101010101010101ull) >> 56);
    }
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

// Past the white space at q (the indentation between elements: mostly runs of spaces, passed
// eight at a time), counting its newlines into nl.
const char *SkipSpace(const char *q, const char *end, unsigned &nl)
{
    // After each single step the eight-byte test is tried again. For a newline, ten spaces and a
    // tag, the newline goes alone, eight spaces go at once and the last two one by one.
    for (;;) {
        while (end - q >= 8) {
            uint64_t w;
            std::memcpy(&w, q, 8);
            if (w != 0x2020202020202020ull) break;
            q += 8;
        }
        if (q >= end || !IsSpace(*q)) return q;
        nl += *q++ == '\n';
    }
}

// Expects a code point that decode has already checked: no surrogate, nothing above 0x10FFFF. For
// example 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void PutUtf8(std::string &out, unsigned long cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Returns false so that callers can return it directly. The line named is where p_ stands, so an
// error inside a tag gives the line on which the tag begins.
bool XmlReader::fail(std::string &err, const std::string &what)
{
    err = "line " + std::to_string(line_) + ": " + what;
    return false;
}

// Moves p_ and line_ together; a caller that sets p_ itself has to account for the newlines it
// passes. to must not lie before p_.
void XmlReader::advance(const char *to)
{
    line_ += CountNewlines(p_, to);
    p_ = to;
}

// Replaced text is not looked at again, so "&amp;lt;" gives "&lt;" and not "<". raw must not point
// into out, which is overwritten while raw is read.
bool XmlReader::decode(std::string_view raw, std::string &out, std::string &err)
{
    if (!std::memchr(raw.data(), '&', raw.size())) {
        out.assign(raw.data(), raw.size());
        return true;
    }
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '&') {
            out += c;
            continue;
        }
        // The limit on the distance keeps a stray '&' from pairing with a semicolon far away in
        // the text. The longest code point without leading zeros, "&#x10FFFF;", has a distance of
        // 9.
        size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12) return fail(err, "unterminated entity reference");
        std::string_view ent = raw.substr(i + 1, semi - i - 1);
        if (ent == "amp") out += '&';
        else if (ent == "lt") out += '<';
        else if (ent == "gt") out += '>';
        else if (ent == "quot") out += '"';
        else if (ent == "apos") out += '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
            unsigned long cp = 0;
            bool hex = ent[1] == 'x';
            // k starts at the first digit: for "#x41" it is 2, and the digits give 4 * 16 + 1 =
            // 65, the letter A.
            size_t k = hex ? 2 : 1;
            if (k >= ent.size()) return fail(err, "empty character reference");
            for (; k < ent.size(); ++k) {
                char d = ent[k];
                // Letters count as digits only in a hexadecimal reference; in a decimal one they
                // give -1 and are refused.
                int v = d >= '0' && d <= '9' ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                        : -1;
                if (v < 0) return fail(err, "bad character reference");
                cp = cp * (hex ? 16 : 10) + unsigned(v);
                // Tested after each digit, so cp stays far below overflow however many digits
                // follow.
                if (cp > 0x10FFFF) return fail(err, "character reference out of range");
            }
            if (cp == 0) return fail(err, "character reference to NUL");
            // The scan in begin sees only raw bytes, so a control character written as a reference
            // has to be refused here.
            if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0xD800 && cp <= 0xDFFF) ||
                cp == 0xFFFE || cp == 0xFFFF)
                return fail(err, "character reference to no XML character");
            PutUtf8(out, cp);
        } else {
            return fail(err, "unknown entity &" + std::string(ent) + ";");
        }
        // Stops on the semicolon; the loop's own step then passes it.
        i = semi;
    }
    return true;
}

// Before the first event: the encoding.  A UTF-8 byte order mark is read past; UTF-16 (a mark,
// or the zero byte beside a tag's '<') and NUL bytes, which no XML character is, are refused.
bool XmlReader::begin(std::string &err)
{
    begun_ = true;
    const size_t n = size_t(end_ - p_);
    if (n >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    else if (n >= 2 && (std::memcmp(p_, "\xFE\xFF", 2) == 0 || std::memcmp(p_, "\xFF\xFE", 2) == 0 ||
                        std::memcmp(p_, "\0<", 2) == 0 || std::memcmp(p_, "<\0", 2) == 0))
        return fail(err, "the document is in UTF-16; signature files are read in UTF-8");
    // Nor is any other control byte but tab, line feed and carriage return (an escape
    // sequence in a format's name would reach a terminal).
    for (const char *q = p_; q < end_; ++q) {
        const unsigned char c = (unsigned char)*q;
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') continue;
        // Only line_ moves, to the line of the bad byte, so that fail names that line.
        line_ += CountNewlines(p_, q);
        if (c == 0) return fail(err, "a NUL byte");
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        return fail(err, std::string("a control byte (") + hex + ")");
    }
    return true;
}

// Each turn of the loop takes one construct at p_. Comments, processing instructions, blank text
// and ignored elements go round again; the rest return an event or an error. ev.name and the
// attribute names are views into the document, so the document must outlive their use.
bool XmlReader::next(XmlEvent &ev, std::string &err)
{
    ev.attrCount = 0;
    ev.text.clear();
    if (!begun_ && !begin(err)) return false;
    // The second half of <a/>: its Start was returned by the previous call, and the element is
    // closed only now, so open_ counted it in between.
    if (pendingEnd_) {
        pendingEnd_ = false;
        ev.kind = XmlEvent::End;
        ev.name = pendingName_;
        ev.line = line_;
        open_.pop_back();
        return true;
    }
    for (;;) {
        // Set on each turn, so that an event carries the line where it begins and not that of a
        // comment passed before it.
        ev.line = line_;
        if (p_ >= end_) {
            if (!open_.empty()) return fail(err, "document ends inside <" + std::string(open_.back()) + ">");
            if (!rootSeen_) return fail(err, "no root element");
            ev.kind = XmlEvent::Eof;
            return true;
        }
        if (*p_ != '<') {
            // White space up to the next tag, in one pass: the indentation between elements.
            unsigned nl = 0;
            // The newlines go into a local count because p_ may stay where it is. When real text
            // follows, advance counts the same stretch again, and adding nl as well would count
            // them twice.
            const char *q = SkipSpace(p_, end_, nl);
            if (q < end_ && *q == '<') {
                line_ += nl;
                p_ = q;
                continue;
            }
            const char *lt = static_cast<const char *>(std::memchr(p_, '<', size_t(end_ - p_)));
            // Text without a further '<' runs to the end of the document; the next turn then
            // reports any element still open.
            if (!lt) lt = end_;
            std::string_view raw(p_, size_t(lt - p_));
            advance(lt);
            if (open_.empty()) {
                for (char c : raw)
                    if (!IsSpace(c)) return fail(err, "text outside the root element");
                continue;
            }
            bool blank = true;
            for (char c : raw)
                if (!IsSpace(c)) {
                    blank = false;
                    break;
                }
            if (blank) continue;  // white space between elements carries nothing here
            if (!decode(raw, ev.text, err)) return false;
            ev.kind = XmlEvent::Text;
            return true;
        }
        size_t rest = size_t(end_ - p_);
        // The length is tested before each comparison, so nothing is read past the end. Comments
        // and CDATA have to be recognised before the general refusal of "<!" further down.
        if (rest >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
            // The search starts after the opening four characters, so the dashes of "<!-->" do not
            // also serve as its end.
            const char *q = static_cast<const char *>(memmem(p_ + 4, rest - 4, "-->", 3));
            if (!q) return fail(err, "unterminated comment");
            advance(q + 3);
            continue;
        }
        if (rest >= 9 && std::memcmp(p_, "<![CDATA[", 9) == 0) {
            const char *q = static_cast<const char *>(memmem(p_ + 9, rest - 9, "]]>", 3));
            if (!q) return fail(err, "unterminated CDATA section");
            if (open_.empty()) return fail(err, "CDATA outside the root element");
            // CDATA is taken as it stands, without decode: "&amp;" remains five characters. It is
            // an event of its own, so text that mixes plain characters and CDATA arrives in
            // several Text events, which a caller has to join.
            ev.text.assign(p_ + 9, q);
            advance(q + 3);
            ev.kind = XmlEvent::Text;
            return true;
        }
        // The XML declaration also passes here, and the encoding it names is not looked at.
        if (rest >= 2 && p_[1] == '?') {
            const char *q = static_cast<const char *>(memmem(p_ + 2, rest - 2, "?>", 2));
            if (!q) return fail(err, "unterminated processing instruction");
            advance(q + 2);
            continue;
        }
        if (rest >= 2 && p_[1] == '!') return fail(err, "document type declarations are not read");
        if (rest >= 2 && p_[1] == '/') {
            const char *q = p_ + 2, *n0 = q;
            while (q < end_ && IsNameChar(*q)) ++q;
            std::string_view name(n0, size_t(q - n0));
            while (q < end_ && IsSpace(*q)) ++q;
            if (q >= end_ || *q != '>') return fail(err, "bad end tag");
            // An end tag has to match the innermost open element, so <a><b></a> fails at </a>.
            if (open_.empty() || open_.back() != name)
                return fail(err, "end tag </" + std::string(name) + "> does not close " +
                                     (open_.empty() ? std::string("anything") : "<" + std::string(open_.back()) + ">"));
            advance(q + 1);
            open_.pop_back();
            ev.kind = XmlEvent::End;
            ev.name = name;
            return true;
        }
        // A start tag.
        const char *q = p_ + 1, *n0 = q;
        while (q < end_ && IsNameChar(*q)) ++q;
        if (q == n0) return fail(err, "bad tag");
        std::string_view name(n0, size_t(q - n0));
        // Applies only below the root; a root element of an ignored name is read as usual.
        if (!open_.empty() && std::find(ignored_.begin(), ignored_.end(), name) != ignored_.end()) {
            const char *gt = static_cast<const char *>(std::memchr(q, '>', size_t(end_ - q)));
            if (!gt) return fail(err, "document ends inside a tag");
            // A '/' right before '>' marks an empty element, which has no end tag to look for.
            // gt[-1] exists, as '<' and the name come before it.
            if (gt[-1] != '/') {
                const char *lt = static_cast<const char *>(std::memchr(gt, '<', size_t(end_ - gt)));
                // The end tag takes the name's length plus 3 bytes, for "</" and ">". That room is
                // tested first, since the comparisons after it read that far. The next '<' must
                // open this very end tag, so a child element or a comment inside is an error.
                if (!lt || size_t(end_ - lt) < name.size() + 3 || lt[1] != '/' ||
                    std::memcmp(lt + 2, name.data(), name.size()) != 0 || lt[2 + name.size()] != '>')
                    return fail(err, "<" + std::string(name) + "> holds more than text");
                gt = lt + 2 + name.size();
            }
            // Passed-over elements count towards the limit as well, though they give no event.
            if (++elements_ > lim_.xmlElements) return fail(err, "too many elements");
            advance(gt + 1);
            continue;
        }
        if (open_.empty() && rootSeen_) return fail(err, "a second root element");
        if (++elements_ > lim_.xmlElements) return fail(err, "too many elements");
        // open_ does not hold the new element yet, so with a limit of 3 three elements may be open
        // and a fourth inside them is refused.
        if (open_.size() >= lim_.xmlDepth) return fail(err, "elements nested too deeply");
        // q runs ahead through the attributes while p_ stays at the '<', and the tag is taken as
        // read only once its end is found.
        for (;;) {
            const char *s = q;
            while (q < end_ && IsSpace(*q)) ++q;
            if (q >= end_) return fail(err, "document ends inside a tag");
            if (*q == '>' || (*q == '/' && q + 1 < end_ && q[1] == '>')) break;
            // Catches values with nothing between them, as in a="1"b="2".
            if (q == s) return fail(err, "attributes must be separated by white space");
            const char *a0 = q;
            while (q < end_ && IsNameChar(*q)) ++q;
            if (q == a0) return fail(err, "bad attribute in <" + std::string(name) + ">");
            std::string_view an(a0, size_t(q - a0));
            while (q < end_ && IsSpace(*q)) ++q;
            if (q >= end_ || *q != '=') return fail(err, "attribute without a value");
            ++q;
            while (q < end_ && IsSpace(*q)) ++q;
            if (q >= end_ || (*q != '"' && *q != '\'')) return fail(err, "attribute value without quotes");
            char quote = *q++;
            const char *v0 = q;
            while (q < end_ && *q != quote && *q != '<') ++q;
            // The scan also stops at a '<', which may not stand in a value, so a missing quote is
            // found at the next tag at the latest.
            if (q >= end_ || *q != quote) return fail(err, "unterminated attribute value");
            // Must come before attrCount is raised, or the attribute would be found as its own
            // duplicate.
            if (ev.attr(an)) return fail(err, "attribute " + std::string(an) + " given twice");
            if (ev.attrCount >= 64) return fail(err, "too many attributes");
            // Grows the vector only when no slot is left from earlier events. The reference below
            // is taken afterwards, because growing may move the elements.
            if (ev.attrCount == ev.attrs.size()) ev.attrs.emplace_back();
            XmlAttr &a = ev.attrs[ev.attrCount++];
            a.name = an;
            std::string_view raw(v0, size_t(q - v0));
            // Declared outside the if because raw becomes a view of it and is still read by
            // decode.
            std::string spaced;
            if (raw.find_first_of("\t\n\r") != std::string_view::npos) {
                // A tab or line end written in a value is a space (one for CR LF); written as a
                // character reference it stays what it is.
                for (size_t k = 0; k < raw.size(); ++k) {
                    // Drops the CR of a CR LF pair and lets the LF make the space, so "a\r\nb"
                    // becomes "a b".
                    if (raw[k] == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n') continue;
                    spaced += raw[k] == '\t' || raw[k] == '\n' || raw[k] == '\r' ? ' ' : raw[k];
                }
                raw = spaced;
            }
            // Comes after the change to spaces, so a newline written as "&#10;" is still a newline
            // in the value.
            if (!decode(raw, a.value, err)) return false;
            ++q;
        }
        bool empty = *q == '/';
        advance(q + (empty ? 2 : 1));
        rootSeen_ = true;
        // An empty element is pushed too; its pending End takes it off again.
        open_.push_back(name);
        ev.kind = XmlEvent::Start;
        ev.name = name;
        if (empty) {
            pendingEnd_ = true;
            pendingName_ = name;
        }
        return true;
    }
}

// To be called right after a Start, when open_ already holds that element, and done when open_ is
// shorter than at the call. For <a><b/></a> the size goes 1, 2, 1, 0 and the loop ends at 0. An
// empty element ends with its pending End.
bool XmlReader::skipElement(std::string &err)
{
    size_t depth = open_.size();
    // A separate event, so the caller's own stays as it was.
    XmlEvent ev;
    while (open_.size() >= depth) {
        if (!next(ev, err)) return false;
        // Also ends a call made with no element open: depth is then 0 and the loop's condition
        // holds for any size.
        if (ev.kind == XmlEvent::Eof) return fail(err, "document ends inside an element");
    }
    return true;
}

}  // namespace pronom
