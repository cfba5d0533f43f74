// The loader of DROID binary signature files and container signature files.
//
// Binary file: FFSignatureFile > InternalSignatureCollection > InternalSignature (ID) >
// ByteSequence (Reference BOFoffset, EOFoffset or none = variable) > SubSequence (Position,
// SubSeqMinOffset, SubSeqMaxOffset) > Sequence, LeftFragment / RightFragment (Position,
// MinOffset, MaxOffset); then FileFormatCollection > FileFormat (ID, PUID, Name, Version,
// MIMEType) > InternalSignatureID, Extension, HasPriorityOverFileFormatID.
// Container file: ContainerSignatureMapping (signatureVersion) > ContainerSignatures >
// ContainerSignature (Id, ContainerType) > Files > File > Path, BinarySignatures >
// InternalSignatureCollection (as above); FileFormatMappings > FileFormatMapping
// (signatureId, Puid); TriggerPuids > TriggerPuid (ContainerType, Puid).
#include "pr_load.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "pr_expr.h"
#include "pr_xml.h"

namespace pronom {

namespace {

// A fragment as the file gives it, with its pattern still text: CompileSub parses it once the
// whole signature has been read. The line is kept so that an error in the pattern can name the
// fragment's own place.
struct Frag {
    bool left = false;
    uint32_t position = 0, minOff = 0, maxOff = 0;
    std::string text;
    unsigned line = 0;
};

// A subsequence before compiling. maxOff starts unbounded, unlike a fragment's, because a missing
// SubSeqMaxOffset sets no limit. haveSequence tells a Sequence that is absent, which is an error,
// from one whose text is empty, which goes on to the pattern parser.
struct RawSub {
    uint32_t position = 0, minOff = 0, maxOff = kUnbounded;
    std::string sequence;
    bool haveSequence = false;
    std::vector<Frag> frags;
    unsigned line = 0, sequenceLine = 0;
};

// The subsequences stand in file order here; CompileSig sorts them in place before they are
// compiled.
struct RawSeq {
    Anchor anchor = Anchor::Bof;
    std::vector<RawSub> subs;
};

// Returning false lets a bool function fail in one statement. LoadBinary returns a pointer, so it
// builds the same kind of message by hand.
bool LineErr(std::string &err, unsigned line, const std::string &what)
{
    err = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Reads an optional decimal attribute. A missing one (v null) succeeds with present false and
// leaves out as it was, so callers must look at present before using out. Spaces around the number
// are dropped; an empty value, a sign, an inner space or another non-digit fails.
bool ToU32(const std::string *v, uint32_t &out, bool &present)
{
    present = v != nullptr;
    if (!v) return true;
    std::string_view s = *v;
    while (!s.empty() && (s.back() == ' ')) s.remove_suffix(1);
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) return false;
    uint64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        n = n * 10 + uint64_t(s[i] - '0');
        // Tested after each digit, so n stays below kUnbounded before the next multiplication and
        // cannot overflow 64 bits. It also keeps a number written in the file from being taken for
        // the "no limit" value.
        if (n >= kUnbounded) return false;
    }
    out = uint32_t(n);
    return true;
}

// Strips the four XML white space characters from both ends; text made of nothing else gives an
// empty string.
std::string Trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Turns the tokens of each alternative round, leaving the order of the segments, the order of the
// alternatives and their gaps as they are.
void ReverseAlts(std::vector<Segment> &v)
{
    for (Segment &s : v)
        for (Alt &a : s.alts) std::reverse(a.tok.begin(), a.tok.end());
}

// One subsequence: the Sequence's pieces (the first is the anchor, the rest lie to its right
// with their gaps), then the fragments, grouped by side and position.
bool CompileSub(const RawSub &r, Anchor anchor, ClassTable &ct, const Limits &lim, SubSeq &out, std::string &err)
{
    if (!r.haveSequence) return LineErr(err, r.line, "SubSequence without a Sequence");
    // ReadInternalSignature counts against the same limit while reading; this holds it for any
    // RawSub handed in.
    if (r.frags.size() > lim.fragmentsPerSubsequence) return LineErr(err, r.line, "too many fragments");
    std::vector<Piece> pieces;
    std::string perr;
    if (!ParsePattern(r.sequence, ct, lim, pieces, perr)) return LineErr(err, r.sequenceLine, "Sequence: " + perr);
    out = SubSeq{};
    out.minOff = r.minOff;
    out.maxOff = r.maxOff;
    size_t first = 0;
    // A first piece without a gap becomes the anchor itself. With a gap it cannot, since the
    // anchor has no gap of its own to hold: it stays in the loop below, as the first segment to
    // the right of an empty anchor.
    if (pieces[0].gapMin != 0 || pieces[0].gapMax != 0) {
        out.anchor.alts.emplace_back();  // a leading gap: an empty anchor, the pieces to its right
    } else {
        out.anchor = std::move(pieces[0].seg);
        first = 1;
    }
    for (size_t k = first; k < pieces.size(); ++k) {
        Segment seg = std::move(pieces[k].seg);
        // Gaps belong to alternatives, not to segments, because fragments sharing a position may
        // each have their own offsets. The one gap of a piece is therefore copied to all its
        // alternatives.
        for (Alt &a : seg.alts) {
            a.gapMin = pieces[k].gapMin;
            a.gapMax = pieces[k].gapMax;
        }
        out.right.push_back(std::move(seg));
    }
    // Fragments by side and position (a handful per subsequence: sorted in place, no tree).
    std::vector<std::pair<uint32_t, Segment>> lefts, rights;
    // Finds the segment of a position or appends an empty one, so each position occurs once in a
    // list. The reference holds only until the list next grows; the loop below takes a new one for
    // each fragment.
    auto slot = [](std::vector<std::pair<uint32_t, Segment>> &v, uint32_t pos) -> Segment & {
        for (auto &e : v)
            if (e.first == pos) return e.second;
        v.emplace_back(pos, Segment{});
        return v.back().second;
    };
    for (const Frag &f : r.frags) {
        std::vector<Piece> fp;
        if (!ParsePattern(f.text, ct, lim, fp, perr)) return LineErr(err, f.line, "fragment: " + perr);
        // A fragment's distance comes from MinOffset and MaxOffset, and it becomes alternatives of
        // a single segment, so there is nowhere to keep a gap written inside its pattern.
        if (fp.size() != 1 || fp[0].gapMin != 0 || fp[0].gapMax != 0)
            return LineErr(err, f.line, "a fragment holds a gap");
        Segment &seg = slot(f.left ? lefts : rights, f.position);
        // Fragments of one side and position are alternatives of each other, each with its own
        // distance. Two left fragments at position 1 with offsets 0 to 4 and 8 to 8 give one
        // segment whose alternatives keep the gaps 0..4 and 8..8.
        for (Alt &a : fp[0].seg.alts) {
            a.gapMin = f.minOff;
            a.gapMax = f.maxOff;
            seg.alts.push_back(std::move(a));
        }
    }
    auto byPos = [](const auto &a, const auto &b) { return a.first < b.first; };
    // An unstable sort is enough, as no two entries share a position. Positions serve for order
    // alone: 1 and 3 without a 2 simply become neighbours.
    std::sort(lefts.begin(), lefts.end(), byPos);
    std::sort(rights.begin(), rights.end(), byPos);
    out.left.reserve(lefts.size());
    out.right.reserve(out.right.size() + rights.size());
    for (auto &[pos, seg] : lefts) out.left.push_back(std::move(seg));
    // Right fragments go after the pieces the Sequence itself put on the right, so those pieces
    // stay nearer to the anchor.
    for (auto &[pos, seg] : rights) out.right.push_back(std::move(seg));
    // An EOF subsequence is stored as its mirror image: sides swapped and tokens reversed, so that
    // it reads backwards from the end of the file. An anchor of 25 45 4F 46 is stored as 46 4F 45
    // 25. Both lists keep their order from the anchor outwards, and the gaps, being distances,
    // need no change. Whatever reads these segments must know the anchor kind to take the tokens
    // in the right direction.
    if (anchor == Anchor::Eof) {
        std::swap(out.left, out.right);
        ReverseAlts(out.left);
        ReverseAlts(out.right);
        for (Alt &a : out.anchor.alts) std::reverse(a.tok.begin(), a.tok.end());
    }
    return true;
}

// Turns the raw sequences into a Signature, sorting raw in place on the way. A signature with no
// ByteSequence, or a ByteSequence with no SubSequence, is refused. After a failure out may hold
// the sequences compiled so far, so the caller has to discard it.
bool CompileSig(uint32_t id, std::vector<RawSeq> &raw, ClassTable &ct, const Limits &lim, Signature &out,
                std::string &err, unsigned line)
{
    out.id = id;
    out.seqs.clear();
    if (raw.empty()) return LineErr(err, line, "InternalSignature " + std::to_string(id) + " has no ByteSequence");
    for (RawSeq &rs : raw) {
        if (rs.subs.empty()) return LineErr(err, line, "ByteSequence without a SubSequence");
        // Position may be missing and is then 0; the stable sort keeps subsequences of equal
        // position in file order. For an EOF sequence the reversal that follows turns positions 1,
        // 2, 3 into 3, 2, 1.
        std::stable_sort(rs.subs.begin(), rs.subs.end(),
                         [](const RawSub &a, const RawSub &b) { return a.position < b.position; });
        // An EOF sequence is matched from the end: the subsequence nearest it first.
        if (rs.anchor == Anchor::Eof) std::reverse(rs.subs.begin(), rs.subs.end());
        ByteSeq bs;
        bs.anchor = rs.anchor;
        for (size_t k = 0; k < rs.subs.size(); ++k) {
            SubSeq sub;
            if (!CompileSub(rs.subs[k], rs.anchor, ct, lim, sub, err)) return false;
            // A variable sequence is found anywhere at or after its minimum offset.
            if (k == 0 && rs.anchor == Anchor::Variable) sub.maxOff = kUnbounded;
            bs.subs.push_back(std::move(sub));
        }
        out.seqs.push_back(std::move(bs));
    }
    return true;
}

// Reads one InternalSignature element (its Start just read) into raw sequences.
bool ReadInternalSignature(XmlReader &x, std::vector<RawSeq> &seqs, const Limits &lim, std::string &err)
{
    XmlEvent ev;
    std::string text;
    // The elements now being filled, null outside them. They point into vectors that move their
    // contents when they grow, so each is taken afresh after its emplace_back and cleared at the
    // element's End.
    RawSeq *seq = nullptr;
    RawSub *sub = nullptr;
    Frag *frag = nullptr;
    bool inSequence = false;
    // The InternalSignature itself is depth 1, so a ByteSequence starts at 2, a SubSequence at 3,
    // and a Sequence or fragment at 4. An End is tested after the count goes down and so sees one
    // less: 3 for a Sequence.
    int depth = 1;
    size_t frags = 0;
    while (depth > 0) {
        if (!x.next(ev, err)) return false;
        switch (ev.kind) {
        case XmlEvent::Eof: return LineErr(err, ev.line, "document ends inside InternalSignature");
        case XmlEvent::Text:
            // Text may come in several events, hence the appending. One buffer serves both uses,
            // because a Sequence and a fragment are siblings at depth 4 and cannot be open
            // together.
            if (inSequence || frag) text += ev.text;
            break;
        case XmlEvent::Start: {
            ++depth;
            bool present;
            if (ev.name == "ByteSequence" && depth == 2) {
                seqs.emplace_back();
                seq = &seqs.back();
                const std::string *ref = ev.attr("Reference");
                // A ByteSequence without a Reference is a variable one; a value other than the
                // three known is an error, not a guess.
                if (!ref || *ref == "Variable") seq->anchor = Anchor::Variable;
                else if (*ref == "BOFoffset") seq->anchor = Anchor::Bof;
                else if (*ref == "EOFoffset") seq->anchor = Anchor::Eof;
                else return LineErr(err, ev.line, "unknown Reference \"" + *ref + "\"");
            } else if (ev.name == "SubSequence" && depth == 3 && seq) {
                seq->subs.emplace_back();
                sub = &seq->subs.back();
                sub->line = ev.line;
                uint32_t v = 0;
                if (!ToU32(ev.attr("Position"), sub->position, present))
                    return LineErr(err, ev.line, "bad Position");
                if (!ToU32(ev.attr("SubSeqMinOffset"), v, present)) return LineErr(err, ev.line, "bad SubSeqMinOffset");
                // present decides, not v: ToU32 leaves v alone when the attribute is missing, and
                // by the time the maximum is read v may still hold the minimum.
                sub->minOff = present ? v : 0;
                if (!ToU32(ev.attr("SubSeqMaxOffset"), v, present)) return LineErr(err, ev.line, "bad SubSeqMaxOffset");
                sub->maxOff = present ? v : kUnbounded;
                // A maximum below the minimum (the files have them) is read as the minimum.
                if (sub->maxOff < sub->minOff) sub->maxOff = sub->minOff;
            } else if (ev.name == "Sequence" && depth == 4 && sub) {
                if (sub->haveSequence) return LineErr(err, ev.line, "two Sequences in one SubSequence");
                inSequence = true;
                sub->sequenceLine = ev.line;
                text.clear();
            } else if ((ev.name == "LeftFragment" || ev.name == "RightFragment") && depth == 4 && sub) {
                // Checked before the fragment is stored, so a file cannot make the list grow past
                // the limit. The count starts again at the End of each SubSequence.
                if (++frags > lim.fragmentsPerSubsequence) return LineErr(err, ev.line, "too many fragments");
                sub->frags.emplace_back();
                frag = &sub->frags.back();
                frag->left = ev.name == "LeftFragment";
                frag->line = ev.line;
                uint32_t v = 0;
                // Unlike a SubSequence, a fragment must state its Position, as that decides which
                // segment it joins.
                if (!ToU32(ev.attr("Position"), frag->position, present) || !present)
                    return LineErr(err, ev.line, "fragment without a Position");
                if (!ToU32(ev.attr("MinOffset"), v, present)) return LineErr(err, ev.line, "bad MinOffset");
                frag->minOff = present ? v : 0;
                if (!ToU32(ev.attr("MaxOffset"), v, present)) return LineErr(err, ev.line, "bad MaxOffset");
                // Without a MaxOffset the distance is exact, and a maximum below the minimum is
                // raised to it: MinOffset 4 gives 4..4 both with no MaxOffset and with MaxOffset
                // 2.
                frag->maxOff = present ? std::max(v, frag->minOff) : frag->minOff;
                text.clear();
            }
            break;
        }
        case XmlEvent::End:
            // Each end at the depth its start was taken at: an element of the same name nested
            // deeper (inside a Sequence, say) closes nothing.
            --depth;
            if (ev.name == "Sequence" && inSequence && depth == 3) {
                inSequence = false;
                sub->sequence = Trim(text);
                sub->haveSequence = true;
            } else if ((ev.name == "LeftFragment" || ev.name == "RightFragment") && frag && depth == 3) {
                frag->text = Trim(text);
                frag = nullptr;
            } else if (ev.name == "SubSequence" && depth == 2) {
                sub = nullptr;
                frags = 0;
            } else if (ev.name == "ByteSequence" && depth == 1) {
                seq = nullptr;
            }
            break;
        }
    }
    return true;
}

// Changes ASCII letters alone, whatever the locale; the other bytes, such as those of UTF-8
// sequences, pass through.
std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Text of a leaf element whose Start was just read.
bool LeafText(XmlReader &x, std::string &out, std::string &err)
{
    out.clear();
    XmlEvent ev;
    for (;;) {
        if (!x.next(ev, err)) return false;
        if (ev.kind == XmlEvent::Text) out += ev.text;
        else if (ev.kind == XmlEvent::Start) {
            if (!x.skipElement(err)) return false;
        } else if (ev.kind == XmlEvent::End) {
            out = Trim(out);
            return true;
        } else {
            return LineErr(err, ev.line, "document ends inside an element");
        }
    }
}

}  // namespace

// Builds a Db in two steps. The pass over the XML compiles signatures and stores formats, keeping
// references as the ids written in the file; after it the ids are turned into indexes. A reference
// may therefore point forward, to a format or signature that comes later in the file.
std::unique_ptr<Db> LoadBinary(const char *data, size_t len, const Limits &lim, std::string &err)
{
    if (len > lim.fileBytes) {
        err = "signature file larger than " + std::to_string(lim.fileBytes) + " bytes";
        return nullptr;
    }
    auto db = std::make_unique<Db>();
    ClassTable ct(db->classes);
    XmlReader x(data, len, lim);
    x.ignore("Shift");  // search hints of the file's own matcher
    x.ignore("DefaultShift");
    XmlEvent ev;
    // The open elements, at most the root and one collection, since anything deeper is consumed
    // whole. Names are kept as views beyond the event that gave them, so the text they point into
    // has to outlive the loop.
    std::vector<std::string_view> path;
    std::vector<std::pair<uint32_t, uint32_t>> formatSigs;  // (format index, signature id)
    std::unordered_map<uint32_t, uint32_t> sigById;
    std::string text;
    bool rootOk = false;
    for (;;) {
        if (!x.next(ev, err)) return nullptr;
        if (ev.kind == XmlEvent::Eof) break;
        if (ev.kind == XmlEvent::End) {
            path.pop_back();
            continue;
        }
        if (ev.kind != XmlEvent::Start) continue;
        if (path.empty()) {
            if (ev.name != "FFSignatureFile") {
                err = "line " + std::to_string(ev.line) + ": not a binary signature file (root <" +
                      std::string(ev.name) + ">)";
                return nullptr;
            }
            rootOk = true;
            if (const std::string *v = ev.attr("Version")) db->binaryVersion = *v;
            if (const std::string *v = ev.attr("DateCreated")) db->binaryDate = *v;
            path.push_back(ev.name);
            continue;
        }
        // ReadInternalSignature takes the element's End as well, so the path is left as it is; a
        // push here would put every later path test out of step.
        if (ev.name == "InternalSignature" && path.size() == 2 && path[1] == "InternalSignatureCollection") {
            uint32_t id = 0;
            bool present;
            if (!ToU32(ev.attr("ID"), id, present) || !present) {
                err = "line " + std::to_string(ev.line) + ": InternalSignature without a numeric ID";
                return nullptr;
            }
            unsigned line = ev.line;
            std::vector<RawSeq> raw;
            if (!ReadInternalSignature(x, raw, lim, err)) return nullptr;
            Signature sig;
            if (!CompileSig(id, raw, ct, lim, sig, err, line)) return nullptr;
            if (sigById.count(id)) {
                err = "line " + std::to_string(line) + ": InternalSignature " + std::to_string(id) + " given twice";
                return nullptr;
            }
            // Maps the id to the index the signature is about to get, so this has to come before
            // the push_back.
            sigById[id] = uint32_t(db->sigs.size());
            db->sigs.push_back(std::move(sig));
            continue;
        }
        if (ev.name == "FileFormat" && path.size() == 2 && path[1] == "FileFormatCollection") {
            Format f;
            bool present;
            if (!ToU32(ev.attr("ID"), f.id, present) || !present) {
                err = "line " + std::to_string(ev.line) + ": FileFormat without a numeric ID";
                return nullptr;
            }
            if (const std::string *v = ev.attr("PUID")) f.puid = *v;
            if (const std::string *v = ev.attr("Name")) f.name = *v;
            if (const std::string *v = ev.attr("Version")) f.version = *v;
            if (const std::string *v = ev.attr("MIMEType")) f.mime = *v;
            if (db->formatById.count(f.id)) {
                err = "line " + std::to_string(ev.line) + ": FileFormat " + std::to_string(f.id) + " given twice";
                return nullptr;
            }
            // The index this format will have once it is pushed after its children are read.
            // formatSigs records it before then, so nothing may be added to db->formats in
            // between.
            uint32_t fi = uint32_t(db->formats.size());
            // Children: InternalSignatureID, Extension, HasPriorityOverFileFormatID.
            for (;;) {
                if (!x.next(ev, err)) return nullptr;
                // LeafText consumes the End of each child, so the first End seen here is that of
                // the FileFormat.
                if (ev.kind == XmlEvent::End) break;
                if (ev.kind == XmlEvent::Eof) return nullptr;
                if (ev.kind != XmlEvent::Start) continue;
                std::string_view n = ev.name;
                unsigned line = ev.line;
                if (!LeafText(x, text, err)) return nullptr;
                uint32_t v = 0;
                if (n == "InternalSignatureID" || n == "HasPriorityOverFileFormatID") {
                    if (!ToU32(&text, v, present)) {
                        err = "line " + std::to_string(line) + ": " + std::string(n) + " is not a number";
                        return nullptr;
                    }
                    if (n == "InternalSignatureID") formatSigs.emplace_back(fi, v);
                    else f.priorityOver.push_back(v);
                } else if (n == "Extension" && !text.empty()) {
                    // Stored in lower case, which makes the keys of byExtension lower case too: a
                    // lookup has to fold its extension in the same way.
                    f.extensions.push_back(Lower(text));
                }
            }
            db->formatById[f.id] = fi;
            // A repeated PUID is no error, unlike a repeated ID: emplace keeps the first format
            // that has it. Formats with no PUID are left out, so they do not share an empty key.
            if (!f.puid.empty()) db->formatByPuid.emplace(f.puid, fi);
            db->formats.push_back(std::move(f));
            continue;
        }
        path.push_back(ev.name);
        // Below a collection only the elements handled above are wanted. The name is taken off
        // again because skipElement consumes the End that would otherwise have popped it.
        if (path.size() > 2) {
            // Nothing else of the file is read; its content is passed over.
            path.pop_back();
            if (!x.skipElement(err)) return nullptr;
        }
    }
    if (!rootOk) {
        err = "not a binary signature file";
        return nullptr;
    }
    // Formats come in file order, so each list below grows in increasing order and a format
    // given twice can only be its last: a signature or an extension that thousands of formats
    // name costs no search of them.
    db->sigFormats.assign(db->sigs.size(), {});
    for (auto [fi, sid] : formatSigs) {
        auto it = sigById.find(sid);
        if (it == sigById.end()) continue;  // a format naming a signature the file lacks
        auto &v = db->sigFormats[it->second];
        if (v.empty() || v.back() != fi) v.push_back(fi);
    }
    // beats runs parallel to formats and holds indexes where priorityOver holds file ids. Ids that
    // name no format of the file are dropped.
    db->beats.assign(db->formats.size(), {});
    for (uint32_t fi = 0; fi < db->formats.size(); ++fi)
        for (uint32_t other : db->formats[fi].priorityOver) {
            auto it = db->formatById.find(other);
            if (it != db->formatById.end()) db->beats[fi].push_back(it->second);
        }
    for (uint32_t fi = 0; fi < db->formats.size(); ++fi)
        for (const std::string &e : db->formats[fi].extensions) {
            auto &v = db->byExtension[e];
            if (v.empty() || v.back() != fi) v.push_back(fi);
        }
    // One byte of container type bits for each format, all clear until LoadContainer sets them
    // from the TriggerPuids.
    db->trigger.assign(db->formats.size(), 0);
    return db;
}

// Adds container signatures to a Db that LoadBinary has filled; the PUIDs are resolved against its
// formats. Signatures, mappings and triggers are gathered in local lists first, and formats,
// triggers and containers of db change only after the whole file has been read, past the last
// point of failure. A failed load can still leave containerVersion set.
bool LoadContainer(Db &db, const char *data, size_t len, const Limits &lim, std::string &err)
{
    if (len > lim.fileBytes) {
        err = "container signature file larger than " + std::to_string(lim.fileBytes) + " bytes";
        return false;
    }
    ClassTable ct(db.classes);
    // The class table is new but the classes are not. Entering each class under its bits with the
    // token it already has (index 2 is kClassBase + 2) lets a container pattern with the same
    // class reuse it, and the tokens of signatures already compiled stay valid.
    for (size_t i = 0; i < db.classes.size(); ++i) ct.seen.emplace(db.classes[i].bits, Token(kClassBase + i));
    XmlReader x(data, len, lim);
    XmlEvent ev;
    std::vector<std::string_view> path;
    std::vector<ContainerSig> sigs;
    std::unordered_map<uint32_t, size_t> sigIndex;
    std::vector<std::pair<uint32_t, std::string>> mappings;
    std::vector<std::pair<ContainerType, std::string>> triggers;
    // Points at the last element of sigs, which grows only where cur is taken again; file does the
    // same within cur->files.
    ContainerSig *cur = nullptr;
    ContainerFile *file = nullptr;
    bool curKnownType = false;
    std::string text;
    bool rootOk = false;
    for (;;) {
        if (!x.next(ev, err)) return false;
        if (ev.kind == XmlEvent::Eof) break;
        if (ev.kind == XmlEvent::End) {
            if (ev.name == "ContainerSignature") {
                // The signature being closed is the last in sigs, hence the index size() - 1. One
                // of a type other than OLE2 or ZIP has been parsed like the rest, so errors in it
                // still count, but is dropped here without entering sigIndex; mappings to its id
                // then find nothing.
                if (cur && curKnownType) {
                    if (sigIndex.count(cur->id)) return LineErr(err, ev.line, "ContainerSignature " + std::to_string(cur->id) + " given twice");
                    sigIndex[cur->id] = sigs.size() - 1;
                } else if (cur) {
                    sigs.pop_back();
                }
                cur = nullptr;
            } else if (ev.name == "File") {
                file = nullptr;
            }
            // Balances the push at the foot of the loop. Elements read whole by LeafText or
            // ReadInternalSignature skip both, because their End does not reach this point.
            path.pop_back();
            continue;
        }
        if (ev.kind != XmlEvent::Start) continue;
        bool present;
        if (path.empty()) {
            if (ev.name != "ContainerSignatureMapping")
                return LineErr(err, ev.line, "not a container signature file (root <" + std::string(ev.name) + ">)");
            rootOk = true;
            if (const std::string *v = ev.attr("signatureVersion")) db.containerVersion = *v;
        } else if (ev.name == "ContainerSignature" && path.back() == "ContainerSignatures") {
            sigs.emplace_back();
            cur = &sigs.back();
            if (!ToU32(ev.attr("Id"), cur->id, present) || !present)
                return LineErr(err, ev.line, "ContainerSignature without a numeric Id");
            const std::string *t = ev.attr("ContainerType");
            curKnownType = t && (*t == "OLE2" || *t == "ZIP");
            // Ole2 is also what an unknown type gets; curKnownType makes sure such a signature is
            // removed at its End.
            cur->type = t && *t == "ZIP" ? ContainerType::Zip : ContainerType::Ole2;
        } else if (ev.name == "Description" && cur && path.back() == "ContainerSignature") {
            if (!LeafText(x, cur->description, err)) return false;
            continue;
        } else if (ev.name == "File" && cur && path.back() == "Files") {
            cur->files.emplace_back();
            file = &cur->files.back();
        } else if (ev.name == "Path" && file && path.back() == "File") {
            if (!LeafText(x, file->path, err)) return false;
            if (file->path.empty()) return LineErr(err, ev.line, "empty Path");
            continue;
        } else if (ev.name == "InternalSignature" && file && path.back() == "InternalSignatureCollection") {
            uint32_t id = 0;
            ToU32(ev.attr("ID"), id, present);
            unsigned line = ev.line;
            std::vector<RawSeq> raw;
            if (!ReadInternalSignature(x, raw, lim, err)) return false;
            Signature sig;
            if (!CompileSig(id, raw, ct, lim, sig, err, line)) return false;
            file->sigs.push_back(std::move(sig));
            continue;
        } else if (ev.name == "FileFormatMapping") {
            uint32_t id = 0;
            const std::string *p = ev.attr("Puid");
            if (!ToU32(ev.attr("signatureId"), id, present) || !present || !p)
                return LineErr(err, ev.line, "FileFormatMapping needs signatureId and Puid");
            // Kept as id and PUID until the end, so a mapping may stand before the signature it
            // names.
            mappings.emplace_back(id, *p);
        } else if (ev.name == "TriggerPuid") {
            const std::string *t = ev.attr("ContainerType");
            const std::string *p = ev.attr("Puid");
            if (!t || !p) return LineErr(err, ev.line, "TriggerPuid needs ContainerType and Puid");
            // Triggers for other container types are passed over without an error.
            if (*t == "OLE2") triggers.emplace_back(ContainerType::Ole2, *p);
            else if (*t == "ZIP") triggers.emplace_back(ContainerType::Zip, *p);
        }
        path.push_back(ev.name);
    }
    if (!rootOk) return LineErr(err, x.line(), "not a container signature file");
    // (signature, format) pairs already mapped: one signature may be given thousands of formats.
    std::unordered_set<uint64_t> mapped;
    for (auto &[id, puid] : mappings) {
        auto it = sigIndex.find(id);
        if (it == sigIndex.end()) continue;
        ContainerSig &cs = sigs[it->second];
        uint32_t fi;
        auto f = db.formatByPuid.find(puid);
        // A PUID the Db knows leads to its existing format, including one added by an earlier
        // mapping in this same loop.
        if (f != db.formatByPuid.end()) {
            fi = f->second;
        } else {
            // A format the binary file does not know: named by the container's description.
            Format nf;
            // The added format has no id in the binary file, so it is given 0 and not entered in
            // formatById. It is entered by PUID, so that the next mapping to it does not add it
            // again. beats and trigger must grow with formats, as all three are read by the same
            // index.
            nf.id = 0;
            nf.puid = puid;
            nf.name = cs.description;
            fi = uint32_t(db.formats.size());
            db.formats.push_back(std::move(nf));
            db.formatByPuid.emplace(puid, fi);
            db.beats.emplace_back();
            db.trigger.push_back(0);
        }
        // The key holds the signature's index in the high 32 bits and the format's in the low 32,
        // so signature 2 with format 5 differs from signature 5 with format 2. A repeated pair is
        // dropped, and formats keep the order of the mappings.
        if (mapped.insert(uint64_t(it->second) << 32 | fi).second) cs.formats.push_back(fi);
    }
    // Runs after the mappings so that formats they added can be triggers too. Each type sets its
    // own bit, so one PUID may open both kinds of container; a PUID still unknown is ignored.
    for (auto &[type, puid] : triggers) {
        auto f = db.formatByPuid.find(puid);
        if (f != db.formatByPuid.end()) db.trigger[f->second] |= uint8_t(1u << unsigned(type));
    }
    // A signature mapped to no format could name no result, and one without files has nothing to
    // look for, so neither is kept. The positions in db.containers can then differ from those in
    // sigs, and sigIndex must not be used past this point.
    for (ContainerSig &cs : sigs)
        if (!cs.formats.empty() && !cs.files.empty()) db.containers.push_back(std::move(cs));
    return true;
}

}  // namespace pronom
