// A small, bounded XML pull reader: enough of XML 1.0 for signature files (elements,
// attributes, character data, the five named entities and numeric references, comments,
// processing instructions, CDATA).  No DTDs, no external entities.  Nesting, element count
// and size are bounded by Limits; every error names its line.
#ifndef PR_XML_H
#define PR_XML_H

#include <string>
#include <string_view>
#include <vector>

#include "pr_limits.h"

namespace pronom {

struct XmlAttr {
    std::string_view name;
    std::string value;  // entities decoded
};

struct XmlEvent {
    enum Kind { Start, End, Text, Eof } kind = Eof;
    std::string_view name;         // Start and End
    // Start: the first attrCount of attrs.  The rest are kept from earlier events, so that an
    // event reuses their strings' storage instead of allocating anew.
    std::vector<XmlAttr> attrs;
    size_t attrCount = 0;
    std::string text;              // Text, entities decoded
    unsigned line = 1;
    const std::string *attr(std::string_view n) const
    {
        for (size_t i = 0; i < attrCount; ++i)
            if (attrs[i].name == n) return &attrs[i].value;
        return nullptr;
    }
};

class XmlReader {
public:
    XmlReader(const char *data, size_t len, const Limits &lim) : p_(data), end_(data + len), lim_(lim) {}
    // The next event; false with err set when the document is not well formed.  A Start of
    // an empty element (<a/>) is followed by its End.
    bool next(XmlEvent &ev, std::string &err);
    // Skips the content of the element whose Start was just read, through its End.
    bool skipElement(std::string &err);
    unsigned line() const { return line_; }
    // Elements of this name (leaves of text only, e.g. the search hints of a signature file)
    // are passed over without events: a cheap scan to their end tag.
    void ignore(std::string_view name) { ignored_.push_back(name); }

private:
    bool fail(std::string &err, const std::string &what);
    bool decode(std::string_view raw, std::string &out, std::string &err);
    bool begin(std::string &err);
    void advance(const char *to);

    const char *p_, *end_;
    const Limits &lim_;
    unsigned line_ = 1;
    std::vector<std::string_view> open_;
    bool pendingEnd_ = false;
    std::string_view pendingName_;
    uint32_t elements_ = 0;
    bool rootSeen_ = false;
    bool begun_ = false;
    std::vector<std::string_view> ignored_;
};

}  // namespace pronom

#endif
