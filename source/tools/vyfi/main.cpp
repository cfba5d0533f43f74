// vyfi: identify the format of files, one record per file, in the manner of file(1).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vykfi.h"
#include "vykio.h"
#include "vykut.h"

namespace {

enum class Format { Text, Tsv, Json };

struct Options {
    Format format = Format::Text;
    bool brief = false;
    bool showId = false;
    bool mimeType = false;
    bool recursive = false;
    bool nullSeparated = false;
};

// One input as given on the command line: a file, or a list of files to read.
struct Input {
    std::string name;
    bool isList;
};

struct Result {
    std::string path;
    FileId id = 0;
    std::string error;  // empty when identified
};

const char *kUsage =
    "Usage: vyfi [OPTION]... FILE...\n"
    "Identify the format of each FILE ('-' for standard input).\n"
    "\n"
    "  -b, --brief              do not prefix records with the file name\n"
    "      --id                 show the numeric file ID as well\n"
    "      --mime-type          print the MIME type instead of the readable name\n"
    "      --format=FORMAT      text (default), tsv (ID, name, path) or json (one object per line)\n"
    "  -r, --recursive          identify the files inside directories, recursively\n"
    "      --files-from=FILE    read the names of files to identify from FILE ('-' = standard input)\n"
    "  -0, --null               names in --files-from are separated by NUL, not newline\n"
    "      --list               list the known file IDs and their names\n"
    "      --name=ID            print the name of one file ID\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Exit status: 0 if every file was identified, 1 if a file could not be read or the\n"
    "output could not be written, 2 on a usage error.\n";

// Output that could not be written is lost records: the run has failed.
int finish(int status)
{
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vyfi: write error: %s\n", std::strerror(errno));
        return 1;
    }
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "vyfi: write error on standard output\n");
        return 1;
    }
    return status;
}

[[noreturn]] void usageError(const std::string &msg)
{
    std::fprintf(stderr, "vyfi: %s\nTry 'vyfi --help' for more information.\n", msg.c_str());
    std::exit(2);
}

std::string nameOf(FileId id)
{
    char buf[256];
    if (UTGetString(uint32_t(id) + FI_NAME_BASE, buf, sizeof buf, 0) != 0) return "File ID without a name";
    return buf;
}

std::string mimeOf(FileId id)
{
    const char *m = UTGetMimeType(id);
    return m ? m : "application/octet-stream";
}

// JSON text must be UTF-8: bytes that are not part of a valid sequence become U+FFFD.
std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == '"' || c == '\\') { out += '\\'; out += char(c); ++i; continue; }
        if (c < 0x20) {
            char esc[8];
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: std::snprintf(esc, sizeof esc, "\\u%04x", c); out += esc;
            }
            ++i;
            continue;
        }
        if (c < 0x80) { out += char(c); ++i; continue; }
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
        if (ok && len == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

// TSV fields cannot hold tabs or line ends: escape them (and the backslash) C-style.
std::string tsvField(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

void print(const Options &o, const Result &r)
{
    const bool failed = !r.error.empty();
    if (failed) std::fprintf(stderr, "vyfi: %s: %s\n", r.path.c_str(), r.error.c_str());
    switch (o.format) {
    case Format::Tsv:
        if (failed)
            std::printf("65535\terror: %s\t%s\n", r.error.c_str(), tsvField(r.path).c_str());
        else
            std::printf("%u\t%s\t%s\n", unsigned(r.id), tsvField(o.mimeType ? mimeOf(r.id) : nameOf(r.id)).c_str(),
                        tsvField(r.path).c_str());
        break;
    case Format::Json:
        if (failed)
            std::printf("{\"path\":%s,\"id\":null,\"name\":null,\"mime\":null,\"error\":%s}\n", jsonString(r.path).c_str(),
                        jsonString(r.error).c_str());
        else
            std::printf("{\"path\":%s,\"id\":%u,\"name\":%s,\"mime\":%s}\n", jsonString(r.path).c_str(), unsigned(r.id),
                        jsonString(nameOf(r.id)).c_str(), jsonString(mimeOf(r.id)).c_str());
        break;
    case Format::Text: {
        std::string prefix = o.brief ? "" : r.path + ": ";
        if (failed) {
            std::printf("%serror: %s\n", prefix.c_str(), r.error.c_str());
        } else {
            std::string what = o.mimeType ? mimeOf(r.id) : nameOf(r.id);
            if (o.showId) what += " [" + std::to_string(r.id) + "]";
            std::printf("%s%s\n", prefix.c_str(), what.c_str());
        }
        break;
    }
    }
}

// Opens a specification, identifies it and closes it again; a failed open is the record's error.
void identifySpec(uint32_t specType, const void *spec, Result &r)
{
    IOHandle h = nullptr;
    IOERR e = IOOpen(&h, specType, spec, IOOPEN_READ);
    if (e != IOERR_OK || !h) {
        r.error = IOErrorString(e ? e : IOERR_UNKNOWN);
        return;
    }
    FIIdHandle(h, &r.id);
    h->procs->close(h);
}

Result identifyPath(const std::string &path)
{
    Result r{path, 0, ""};
    identifySpec(IOTYPE_PATH, path.c_str(), r);
    return r;
}

// Standard input may be a pipe: spool it to an unnamed temporary file, so that the
// recognisers that seek (to the end, to offsets a header names) see the whole data
// without it all being held in memory.
Result identifyStdin()
{
    Result r{"-", 0, ""};
    FILE *tmp = std::tmpfile();
    if (!tmp) {
        r.error = std::string("cannot spool standard input: ") + std::strerror(errno);
        return r;
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = std::string("cannot read standard input: ") + std::strerror(errno);
            std::fclose(tmp);
            return r;
        }
        if (n == 0) break;
        if (std::fwrite(buf.data(), 1, size_t(n), tmp) != size_t(n)) {
            r.error = std::string("cannot spool standard input: ") + std::strerror(errno);
            std::fclose(tmp);
            return r;
        }
    }
    if (std::fflush(tmp) != 0 || std::ferror(tmp)) {
        r.error = std::string("cannot spool standard input: ") + std::strerror(errno);
        std::fclose(tmp);
        return r;
    }
    IOSpecFd spec = {fileno(tmp), nullptr};
    identifySpec(IOTYPE_FD, &spec, r);
    std::fclose(tmp);
    return r;
}

class Walker {
public:
    explicit Walker(const Options &o) : o_(o) {}
    bool failed = false;

    void visit(const std::string &path, bool fromCommandLine)
    {
        if (path == "-" && fromCommandLine) {
            emit(identifyStdin());
            return;
        }
        struct stat st;
        if (o_.recursive && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            walk(path, st);
            return;
        }
        emit(identifyPath(path));
    }

private:
    const Options &o_;
    std::set<std::pair<dev_t, ino_t>> active_;  // directories on the current path: a link back is a loop

    void emit(const Result &r)
    {
        failed |= !r.error.empty();
        print(o_, r);
    }

    void walk(const std::string &dir, const struct stat &st)
    {
        auto key = std::make_pair(st.st_dev, st.st_ino);
        if (!active_.insert(key).second) return;  // reached again through a symbolic link
        std::vector<std::string> names;
        std::error_code ec;
        std::filesystem::directory_iterator it(dir, ec), end;
        if (ec) {
            emit({dir, 0, ec.message()});
            active_.erase(key);
            return;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            names.push_back(it->path().filename().string());
        }
        if (ec) emit({dir, 0, ec.message()});
        std::sort(names.begin(), names.end());
        std::string base = dir;
        if (base.empty() || base.back() != '/') base += '/';
        for (const std::string &n : names) {
            std::string p = base + n;
            struct stat cst;
            if (stat(p.c_str(), &cst) == 0 && S_ISDIR(cst.st_mode)) {
                walk(p, cst);
                continue;
            }
            emit(identifyPath(p));
        }
        active_.erase(key);
    }
};

std::vector<std::string> readList(const std::string &from, bool nul)
{
    FILE *f = from == "-" ? stdin : std::fopen(from.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "vyfi: %s: %s\n", from.c_str(), std::strerror(errno));
        std::exit(2);
    }
    std::vector<std::string> out;
    std::string cur;
    const int sep = nul ? '\0' : '\n';
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == sep) {
            if (!nul && !cur.empty() && cur.back() == '\r') cur.pop_back();
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    if (f != stdin) std::fclose(f);
    return out;
}

int listIds()
{
    uint16_t cursor = 0;
    FileId id = 0;
    char name[256];
    for (uint16_t more = FIGetFirstId(&cursor, &id, name, sizeof name); more;
         more = FIGetNextId(&cursor, &id, name, sizeof name))
        std::printf("%u\t%s\n", unsigned(id), name);
    return finish(0);
}

int printName(const std::string &arg)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || *end || errno || v < 0 || v > 65535) usageError("invalid file ID '" + arg + "'");
    char name[256];
    if (FIGetIDString(FileId(v), name, sizeof name) == 0) {
        std::fprintf(stderr, "vyfi: no name for file ID %ld\n", v);
        return 1;
    }
    std::printf("%s\n", name);
    return finish(0);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    std::vector<Input> inputs;
    bool endOfOptions = false;
    enum class Action { Identify, List, Name } action = Action::Identify;
    std::string nameArg;

    auto value = [&](int &i, const std::string &arg, const std::string &opt) -> std::string {
        if (arg.size() > opt.size() && arg[opt.size()] == '=') return arg.substr(opt.size() + 1);
        if (i + 1 >= argc) usageError("option '" + opt + "' requires an argument");
        return argv[++i];
    };
    auto is = [](const std::string &arg, const std::string &opt) {
        return arg == opt || arg.rfind(opt + "=", 0) == 0;
    };

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (endOfOptions || a == "-" || a.empty() || a[0] != '-') {
            inputs.push_back({a, false});
            continue;
        }
        if (a == "--") { endOfOptions = true; continue; }
        if (a == "-h" || a == "--help") { std::fputs(kUsage, stdout); return finish(0); }
        if (a == "--version") {
            std::printf("vyfi %s (libvy_fi %s, libvy_ut %s)\n", VYFI_VERSION, FIVersion(), UTVersion());
            return finish(0);
        }
        if (a == "--brief") { o.brief = true; continue; }
        if (a == "--id") { o.showId = true; continue; }
        if (a == "--mime-type") { o.mimeType = true; continue; }
        if (a == "--recursive") { o.recursive = true; continue; }
        if (a == "--null") { o.nullSeparated = true; continue; }
        if (a == "--list") { action = Action::List; continue; }
        if (is(a, "--name")) { action = Action::Name; nameArg = value(i, a, "--name"); continue; }
        if (is(a, "--files-from")) { inputs.push_back({value(i, a, "--files-from"), true}); continue; }
        if (is(a, "--format")) {
            std::string f = value(i, a, "--format");
            if (f == "text") o.format = Format::Text;
            else if (f == "tsv") o.format = Format::Tsv;
            else if (f == "json") o.format = Format::Json;
            else usageError("unknown format '" + f + "' (text, tsv or json)");
            continue;
        }
        if (a.rfind("--", 0) == 0) usageError("unknown option '" + a + "'");
        // Bundled short options, e.g. -rb0.
        for (size_t k = 1; k < a.size(); ++k) {
            switch (a[k]) {
            case 'b': o.brief = true; break;
            case 'r': o.recursive = true; break;
            case '0': o.nullSeparated = true; break;
            case 'h': std::fputs(kUsage, stdout); return finish(0);
            default: usageError(std::string("unknown option '-") + a[k] + "'");
            }
        }
    }

    if (action == Action::List) return listIds();
    if (action == Action::Name) return printName(nameArg);

    // Lists are read before anything is identified (-0 may follow them), and their names
    // take the list's place among the inputs.
    int stdinUses = 0;
    std::vector<std::string> files;
    for (const Input &in : inputs) {
        if (!in.isList) {
            files.push_back(in.name);
            continue;
        }
        if (in.name == "-") ++stdinUses;
        std::vector<std::string> listed = readList(in.name, o.nullSeparated);
        files.insert(files.end(), listed.begin(), listed.end());
    }
    stdinUses += int(std::count(files.begin(), files.end(), std::string("-")));
    if (stdinUses > 1) usageError("standard input can be read only once");
    if (files.empty()) usageError("no file given");

    Walker w(o);
    for (const std::string &f : files) w.visit(f, true);
    return finish(w.failed ? 1 : 0);
}
