// Text output in the manner of file(1): NAME: DESCRIPTION, one line per file.
#include <cstdio>
#include <vector>

#include "options.h"
#include "output.h"
#include "utf8.h"

namespace vyfi {

namespace {

// Columns a name takes on a terminal: one per character of UTF-8, one per other byte.
size_t columns(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

class TextOutput : public Output {
public:
    TextOutput(const Options &o, size_t padWidth) : o_(o), pad_(padWidth) {}

    void record(const Record &r) override
    {
        std::string line = prefix(r);
        if (r.failed()) {
            line += "error: " + r.errorMessage;
        } else if (r.symlink || r.special()) {
            line += describe(r, Match{});
        } else {
            // Further matches under -k follow file(1)'s own joint, an escaped line feed and a dash.
            for (size_t k = 0; k < r.matches.size(); ++k) {
                if (k) line += "\\012- ";
                line += describe(r, r.matches[k]);
            }
        }
        for (const std::string &n : r.notes) line += " (" + n + ")";
        std::vector<const char *> w = warningKeywords(r);
        for (size_t k = 0; k < w.size(); ++k) line += std::string(k ? ", " : " (warning: ") + w[k];
        if (!w.empty()) line += ")";
        if (!r.hash.empty()) line += " (" + o_.hash + " " + r.hash + ")";
        put(line + "\n");
    }

private:
    const Options &o_;
    size_t pad_;

    std::string prefix(const Record &r) const
    {
        if (o_.brief) return "";
        std::string p = o_.raw ? r.path : printableName(r.path);
        if (o_.print0) p += '\0';
        p += o_.separator;
        size_t w = columns(o_.raw ? r.path : printableName(r.path));
        if (w < pad_) p.append(pad_ - w, ' ');
        return p + " ";
    }

    std::string describe(const Record &r, const Match &m) const
    {
        std::string what;
        if (o_.mime || o_.mimeEncoding) {
            std::string cs = mimeCharset(r, m, o_);
            if (o_.mimeEncoding && !o_.mime) what = cs.empty() ? "unknown" : cs;
            else what = mimeType(r, m, o_) + (cs.empty() ? "" : "; charset=" + cs);
        } else if (o_.mimeType) {
            what = mimeType(r, m, o_);
        } else {
            what = displayName(r, m, o_);
            if (r.symlink && !o_.raw) what = printableName(what);
        }
        if (o_.showId && r.identified()) what += " [" + std::to_string(m.id) + "]";
        if (o_.explain && r.identified()) what += " (" + basisText(r, m, o_) + ")";
        return what;
    }
};

}  // namespace

std::unique_ptr<Output> makeTextOutput(const Options &o, size_t padWidth)
{
    return std::make_unique<TextOutput>(o, padWidth);
}

}  // namespace vyfi
