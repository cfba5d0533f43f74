// DROID's CSV export, column for column, so that tools which import DROID reports import
// these: every field quoted, one row per input, the formats of a file that several rows
// claim (-k) as further PUID, MIME_TYPE, FORMAT_NAME, FORMAT_VERSION groups after the first.
// PARENT_ID is the ID of the archive's record for its members (-z), else empty.
#include <unistd.h>

#include <climits>
#include <string>

#include "options.h"
#include "output.h"

namespace vyfi {

namespace {

const char kDroidColumns[] =
    "\"ID\",\"PARENT_ID\",\"URI\",\"FILE_PATH\",\"NAME\",\"METHOD\",\"STATUS\",\"SIZE\",\"TYPE\",\"EXT\","
    "\"LAST_MODIFIED\",\"EXTENSION_MISMATCH\",\"HASH\",\"FORMAT_COUNT\",\"PUID\",\"MIME_TYPE\",\"FORMAT_NAME\","
    "\"FORMAT_VERSION\"";

std::string Quoted(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

const std::string &WorkingDirectory()
{
    static const std::string cwd = [] {
        char buf[PATH_MAX];
        return std::string(getcwd(buf, sizeof buf) ? buf : "");
    }();
    return cwd;
}

std::string Absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/' || path == "-") return path;
    std::string p = path.rfind("./", 0) == 0 ? path.substr(2) : path;
    return WorkingDirectory() + "/" + p;
}

// A file: URI, with every byte outside the unreserved characters and '/' percent-encoded.
std::string UriOf(const std::string &abs)
{
    if (abs.empty() || abs[0] != '/') return "";
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string u = "file://";
    for (unsigned char c : abs) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            u += char(c);
        } else {
            u += '%';
            u += hexDigits[c >> 4];
            u += hexDigits[c & 15];
        }
    }
    return u;
}

// The file's own name: the last component of its path, and of an archive member's (-z) the
// last after the '!' that joins it to its archive (a '!' in a member's name is written %21).
std::string BaseName(const Record &r)
{
    size_t cut = r.depth ? r.path.find_last_of("/!") : r.path.rfind('/');
    return cut == std::string::npos ? r.path : r.path.substr(cut + 1);
}

// DROID's identification method: a signature (a pattern, class identifier or recogniser),
// the extension, or none (an answer from the content class or libmagic, which DROID lacks).
const char *Method(const Record &r, const Match &m)
{
    if (!r.identified() || m.id == FI_UNKNOWN) return "";
    return m.basis == FI_BASIS_EXTENSION ? "Extension" : "Signature";
}

const char *Status(const Record &r)
{
    if (!r.failed()) return "Done";
    switch (r.error) {
    case IOERR_NOFILE: return "Not found";
    case IOERR_ACCESS: return "Access denied";
    default: return "Error";
    }
}

}  // namespace

std::string DroidRecord(const Record &r, const Options &o, uint64_t number)
{
    const std::string abs = Absolute(r.path), name = BaseName(r);
    std::string row = Quoted(std::to_string(number)) + "," + Quoted(r.parent ? std::to_string(r.parent) : "") + "," +
                      Quoted(UriOf(abs)) + "," + Quoted(abs) + "," + Quoted(name) + ",";
    Match none;
    const Match &first = r.identified() ? r.matches.front() : none;
    row += Quoted(Method(r, first)) + "," + Quoted(Status(r)) + "," + Quoted(r.haveSize ? std::to_string(r.size) : "") +
           "," + Quoted(r.fileType == UT_FILETYPE_DIRECTORY ? "Folder" : "File") + "," + Quoted(extensionOf(name)) +
           "," + Quoted(IsoTime(r.modified)) + "," +
           Quoted(r.failed() ? "" : (r.warnings & FI_WARNING_EXTENSION_MISMATCH) ? "true" : "false") + "," +
           Quoted(r.hash) + ",";
    if (r.failed()) return row + "\"0\",\"\",\"\",\"\",\"\"\r\n";
    auto group = [&](const Match &m) {
        const Answer a = LeadAnswer(r, m, o);
        const char *puid = PuidOf(r, m, o);
        return Quoted(puid ? puid : "") + "," + Quoted(a.mime) + "," + Quoted(a.name) + "," + Quoted(a.version);
    };
    if (!r.identified()) return row + "\"1\"," + group(none) + "\r\n";
    row += Quoted(std::to_string(r.matches.size()));
    for (const Match &m : r.matches) row += "," + group(m);
    return row + "\r\n";
}

namespace {

class DroidOutput : public Output {
public:
    explicit DroidOutput(const Options &o) : o_(o) {}
    void begin() override { Put(std::string(kDroidColumns) + "\r\n"); }
    // The number is the record's place in the output, given as it is written (see main.cpp).
    void record(const Record &r) override { Put(DroidRecord(r, o_, r.number)); }

private:
    const Options &o_;
};

}  // namespace

std::unique_ptr<Output> MakeDroidOutput(const Options &o) { return std::make_unique<DroidOutput>(o); }

}  // namespace vyfi
