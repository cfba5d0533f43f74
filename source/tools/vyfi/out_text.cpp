// Text output in the manner of file(1): NAME: DESCRIPTION, one line per file.
#include <cstdio>
#include <vector>

#include "options.h"
#include "output.h"
#include "utf8.h"

namespace vyfi {

namespace {

// Columns a name takes on a terminal: one per character of UTF-8, one per other byte.
size_t ColumnsOf(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Prefix(const Record &r, const Options &o, size_t pad)
{
    if (o.brief) return "";
    std::string shown = o.raw ? r.path : PrintableName(r.path);
    std::string p = shown;
    if (o.print0) p += '\0';
    p += o.separator;
    size_t w = ColumnsOf(shown);
    if (w < pad) p.append(pad - w, ' ');
    return p + " ";
}

std::string Describe(const Record &r, const Match &m, const Options &o)
{
    std::string what;
    if (o.mime || o.mimeEncoding) {
        std::string cs = MimeCharset(r, m, o);
        if (o.mimeEncoding && !o.mime) what = cs.empty() ? "unknown" : cs;
        else what = MimeType(r, m, o) + (cs.empty() ? "" : "; charset=" + cs);
    } else if (o.mimeType) {
        what = MimeType(r, m, o);
    } else {
        what = DisplayName(r, m, o);
    }
    if (o.showId && r.identified()) what += " [" + std::to_string(m.id) + "]";
    if (o.explain && r.identified()) {
        std::string b = basisText(r, m, o);
        // PRONOM's basis beside the table's, where the table claims the file.
        const PronomMatch *p = LeadPronom(r);
        if (p && &m == &r.matches.front() && m.id != FI_UNKNOWN) b += "; PRONOM " + p->puid() + ": " + p->basisText;
        what += " (" + b + ")";
    }
    return what;
}

class TextOutput : public Output {
public:
    TextOutput(const Options &o, size_t padWidth) : o_(o), pad_(padWidth) {}
    void record(const Record &r) override { Put(TextRecord(r, o_, pad_)); }

private:
    const Options &o_;
    size_t pad_;
};

}  // namespace

std::string TextRecord(const Record &r, const Options &o, size_t padWidth)
{
    std::string line;
    if (r.failed()) {
        line += "error: " + r.errorMessage;
    } else if (!r.identified()) {
        line += Describe(r, Match{}, o);
    } else {
        // Further matches under -k follow file(1)'s own joint, an escaped line feed and a dash.
        for (size_t k = 0; k < r.matches.size(); ++k) {
            if (k) line += "\\012- ";
            line += Describe(r, r.matches[k], o);
        }
        // -k: every PRONOM format too, after the table's rows.
        if (o.keepGoing)
            for (const PronomMatch &p : r.pronom) {
                if (&p == LeadPronom(r) && r.unclaimed() && !o.tableOnly) continue;  // already the name
                line += "\\012- " + PronomName(p) + " [" + p.puid() + "]";
                if (o.explain) line += " (" + p.basisText + ")";
            }
    }
    for (const std::string &n : r.notes) line += " (" + n + ")";
    std::vector<const char *> w = WarningKeywords(r);
    for (size_t k = 0; k < w.size(); ++k) line += std::string(k ? ", " : " (warning: ") + w[k];
    if (!w.empty()) line += ")";
    if (!r.hash.empty()) line += " (" + o.hash + " " + r.hash + ")";
    // What follows the name comes from outside too (a signature file's format names, a link's
    // target, an archive member named in a note): escaped as the name is, so that a line feed
    // in it cannot start a record of its own.
    bool plain = o.raw;
    if (!plain) {
        plain = true;
        for (unsigned char c : line) plain &= c >= 0x20 && c < 0x7F;
    }
    return Prefix(r, o, padWidth) + (plain ? line : PrintableName(line)) + "\n";
}

std::unique_ptr<Output> MakeTextOutput(const Options &o, size_t padWidth)
{
    return std::make_unique<TextOutput>(o, padWidth);
}

}  // namespace vyfi
