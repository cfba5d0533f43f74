// Small signature files written in the tests, and matching a buffer against them.
#ifndef PRONOM_SUPPORT_H
#define PRONOM_SUPPORT_H

#include <cctype>
#include <memory>
#include <set>
#include <string>

#include "pr_identify.h"
#include "pr_load.h"
#include "vykio.h"

namespace prtest {

// A binary signature file of the given InternalSignature and FileFormat elements.
inline std::string BinaryFile(const std::string &sigs, const std::string &formats)
{
    // Both arguments are pasted in as raw XML, unescaped, so callers pass complete, well-formed
    // elements.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FFSignatureFile DateCreated=\"2026-01-01T00:00:00\" Version=\"7\" "
           "xmlns=\"http://www.nationalarchives.gov.uk/pronom/SignatureFile\">\n"
           "<InternalSignatureCollection>\n" +
           sigs + "</InternalSignatureCollection>\n<FileFormatCollection>\n" + formats +
           "</FileFormatCollection>\n</FFSignatureFile>\n";
}

// One format, PUID t/ID, with signature ID and the given extensions / priorities.
inline std::string format(int id, const std::string &more = "", int sig = -1)
{
    // A negative sig leaves out the InternalSignatureID element, while 0 is still written;
    // format(1, "", 1) gives PUID t/1 tied to signature 1.
    return "<FileFormat ID=\"" + std::to_string(id) + "\" Name=\"Test " + std::to_string(id) + "\" PUID=\"t/" +
           std::to_string(id) + "\">" +
           (sig >= 0 ? "<InternalSignatureID>" + std::to_string(sig) + "</InternalSignatureID>" : std::string()) +
           more + "</FileFormat>\n";
}

// Maps nothing, so a test of binary signatures alone still goes through the container step of
// Load.
inline const char *kEmptyContainer = "<ContainerSignatureMapping schemaVersion=\"1.0\" signatureVersion=\"3\"/>";

inline std::unique_ptr<pronom::Db> Load(const std::string &bin, const std::string &con = kEmptyContainer,
                                        std::string *errOut = nullptr,
                                        const pronom::Limits &lim = pronom::Limits{})
{
    std::string err;
    std::unique_ptr<pronom::Db> db = pronom::LoadBinary(bin.data(), bin.size(), lim, err);
    // The container file is loaded into the Db the binary file made; if it fails the Db is
    // dropped, so callers get null, not a half-loaded one.
    if (db && !pronom::LoadContainer(*db, con.data(), con.size(), lim, err)) db.reset();
    if (db) pronom::BuildIndex(*db);
    // Written on success too, replacing what the caller's string held.
    if (errOut) *errOut = err;
    return db;
}

// The PUIDs the bytes (named name) are given; "!" marks an extension-only answer.
inline std::set<std::string> Puids(const pronom::Db &db, const std::string &bytes, const char *name = nullptr,
                                   pronom::Outcome *outcome = nullptr, const pronom::Limits &lim = pronom::Limits{})
{
    IOSpecMemory spec{bytes.data(), bytes.size(), name};
    IOHandle h = nullptr;
    std::set<std::string> out;
    // A string that is no PUID, so a test expecting an empty set fails here instead of passing;
    // outcome stays untouched.
    if (IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) return {"open failed"};
    pronom::Outcome o;
    std::string ext;
    if (name) {
        std::string n(name);
        size_t dot = n.rfind('.');
        // Only what follows the last dot counts: "a.tar.GZ" gives "gz", and a name without a dot
        // leaves ext empty.
        if (dot != std::string::npos) ext = n.substr(dot + 1);
        // The cast matters because tolower is undefined for negative char values.
        for (char &c : ext) c = char(std::tolower((unsigned char)c));
    }
    pronom::IdentifyHandle(db, h, ext, lim, o);
    h->procs->close(h);
    // The set merges repeated finds of one format, but "!t/1" and "t/1" stay distinct.
    for (const pronom::Found &f : o.found)
        out.insert((f.how == pronom::How::Extension ? "!" : "") + db.formats[f.format].puid);
    if (outcome) *outcome = o;
    return out;
}

}  // namespace prtest

#endif
