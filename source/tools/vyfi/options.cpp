// Parsing of vyfi's command line: file(1)'s letters where the meaning is the same, GNU-style
// long options (--opt=VALUE or --opt VALUE), bundled short options (-rbk, -j4, -fLIST).
#include "options.h"

#include <sched.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyfi {

const char *const kUsage =
    "Usage: vyfi [OPTION]... FILE...\n"
    "   or: vyfi serve [OPTION]...  (identification over HTTP; vyfi serve --help)\n"
    "Identify the format of each FILE ('-' for standard input).\n"
    "\n"
    "Output:\n"
    "  -b, --brief               do not prefix records with the file name\n"
    "  -i, --mime                print the MIME type with its charset (image/png; charset=binary)\n"
    "      --mime-type           print the MIME type alone\n"
    "      --mime-encoding       print the charset alone\n"
    "      --id                  add the numeric file ID: NAME [1503]\n"
    "      --explain             add how the answer was reached (table row, recogniser, content)\n"
    "      --table-only          print the table's own answer for unclaimed files (Unknown format)\n"
    "      --format=FORMAT       text (default), csv (with a header row), tsv (ID, name, path)\n"
    "                            or json (one object per line)\n"
    "      --header              a header row for tsv\n"
    "  -F, --separator=SEP       put SEP after the file name instead of ':'\n"
    "  -N, --no-pad              do not pad file names to a column (text on a terminal)\n"
    "  -0, --print0              write a NUL after the file name\n"
    "  -n, --no-buffer           flush the output after every record\n"
    "  -k, --keep-going          list every table row that matches, not just the first\n"
    "      --magic               ask libmagic about files that no table row claims\n"
    "                            (off by default, so the table's fast path stays fast)\n"
    "      --summary             after the records, one line per format and the totals\n"
    "  -q, --quiet               no records (with --summary: the summary alone)\n"
    "      --verbose             with csv, tsv and json, also report unreadable files on stderr\n"
    "      --no-progress         no progress line on a terminal\n"
    "\n"
    "Input:\n"
    "  -r, --recursive           identify the files inside directories, recursively\n"
    "  -L, --dereference         follow symbolic links\n"
    "  -h, --no-dereference      report symbolic links as such (the default)\n"
    "  -f, --files-from=FILE     read the names of files to identify from FILE ('-' = stdin)\n"
    "      --files0-from=FILE    the same, names separated by NUL\n"
    "      --null                names in --files-from lists are separated by NUL\n"
    "  -s, --special-files       read block and character devices too\n"
    "  -p, --preserve-date       do not change the files' access times, where allowed\n"
    "  -E                        stop with status 1 at the first file that cannot be read\n"
    "      --stdin-name=NAME     the name standard input carries (for its extension)\n"
    "      --stdin-max=SIZE      spool at most SIZE bytes of a pipe on standard input\n"
    "                            (default 64M; suffixes K, M, G)\n"
    "  -j, --jobs=N              N identification threads (default: the usable cores)\n"
    "\n"
    "Archives:\n"
    "  -z, --archives            also identify every member of archives and compressed files\n"
    "                            (PATH!MEMBER), archives inside them too\n"
    "      --archive-depth=N     open archives nested up to N deep (default 3)\n"
    "      --archive-member-max=SIZE  read at most SIZE of one member (default 256M)\n"
    "      --archive-max=SIZE    decompress at most SIZE from one archive (default 4G)\n"
    "      --archive-run-max=SIZE  decompress at most SIZE in the whole run (default 64G)\n"
    "      --archive-ratio=N     stop an archive that gives more than N bytes per byte read\n"
    "                            (default 100; 0: no bound)\n"
    "      --archive-members=N   list at most N members of one archive (default 100000)\n"
    "      --archive-time=SECONDS  stop reading an archive after SECONDS (default 60)\n"
    "\n"
    "Other:\n"
    "      --list                list the known file IDs and their names\n"
    "      --name=ID             print the name of one file ID\n"
    "      --help                show this help and exit\n"
    "  -v, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 if every file was identified, 1 if a file could not be read or the\n"
    "output could not be written, 2 on a usage error.\n";

namespace {

[[noreturn]] void usageError(const std::string &msg)
{
    std::fprintf(stderr, "vyfi: %s\nTry 'vyfi --help' for more information.\n", msg.c_str());
    std::exit(2);
}

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    return 1;
}

unsigned parseJobs(const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || errno || n < 1 || n > 1024) usageError("invalid number of jobs '" + v + "' (1 to 1024)");
    return unsigned(n);
}

uint64_t parseSize(const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    uint64_t unit = 1;
    std::string suffix = end ? end : "";
    if (suffix == "K" || suffix == "k" || suffix == "KiB") unit = 1ull << 10;
    else if (suffix == "M" || suffix == "MiB") unit = 1ull << 20;
    else if (suffix == "G" || suffix == "GiB") unit = 1ull << 30;
    else if (!suffix.empty()) usageError("invalid size '" + v + "'");
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || errno || n == 0 || n > (UINT64_MAX >> 30))
        usageError("invalid size '" + v + "'");
    return uint64_t(n) * unit;
}

// file(1)'s options that have no meaning here: say why rather than only "unknown".
const char *notOffered(const std::string &opt)
{
    static const struct {
        const char *opt, *why;
    } table[] = {
        {"--uncompress", "looking inside compressed files (-z looks inside archives)"},
        {"-Z", "looking inside compressed files"}, {"--uncompress-noreport", "looking inside compressed files"},
        {"-m", "magic files (the table is built in)"}, {"--magic-file", "magic files (the table is built in)"},
        {"-C", "compiling magic files"}, {"--compile", "compiling magic files"},
        {"-c", "checking magic files"}, {"--checking-printout", "checking magic files"},
        {"-l", "listing magic strengths (--list lists the file IDs)"},
        {"-e", "excluding tests"}, {"--exclude", "excluding tests"}, {"--exclude-quiet", "excluding tests"},
        {"-P", "parameters of magic (every read here is bounded)"}, {"--parameter", "parameters of magic"},
        {"-d", "debugging magic"}, {"--debug", "debugging magic"},
        {"-S", "the sandbox"}, {"--no-sandbox", "the sandbox"},
        {"--apple", "Apple creator codes"}, {"--extension", "lists of extensions"},
        {"--raw", "raw names (names are written as they are)"},
    };
    for (const auto &t : table)
        if (opt == t.opt) return t.why;
    return nullptr;
}

[[noreturn]] void unknownOption(const std::string &opt)
{
    if (const char *why = notOffered(opt)) usageError("option '" + opt + "' of file(1) is not offered: " + why);
    usageError("unknown option '" + opt + "'");
}

uint64_t parseCount(const std::string &opt, const std::string &v, uint64_t lo, uint64_t hi)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || n < lo || n > hi)
        usageError("invalid value '" + v + "' of " + opt + " (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return n;
}

double parseSeconds(const std::string &opt, const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    double s = std::strtod(v.c_str(), &end);
    if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || !(s > 0) || s > 1e7)
        usageError("invalid value '" + v + "' of " + opt + " (seconds, more than 0)");
    return s;
}

Format parseFormat(const std::string &f)
{
    if (f == "text") return Format::Text;
    if (f == "tsv") return Format::Tsv;
    if (f == "csv") return Format::Csv;
    if (f == "json" || f == "jsonl") return Format::Json;
    usageError("unknown format '" + f + "' (text, csv, tsv or json)");
}

}  // namespace

Options parseOptions(int argc, char **argv)
{
    Options o;
    bool endOfOptions = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (endOfOptions || a == "-" || a.empty() || a[0] != '-') {
            o.inputs.push_back({Input::File, a});
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        if (a.rfind("--", 0) == 0) {
            std::string name = a, value;
            bool hasValue = false;
            if (size_t eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                hasValue = true;
            }
            auto arg = [&]() -> std::string {
                if (hasValue) return value;
                if (i + 1 >= argc) usageError("option '" + name + "' requires an argument");
                return argv[++i];
            };
            auto flag = [&](bool &b) {
                if (hasValue) usageError("option '" + name + "' takes no argument");
                b = true;
            };
            bool unused = false;
            if (name == "--help") { flag(unused); o.action = Options::Action::Help; }
            else if (name == "--version") { flag(unused); o.action = Options::Action::Version; }
            else if (name == "--brief") flag(o.brief);
            else if (name == "--mime") flag(o.mime);
            else if (name == "--mime-type") flag(o.mimeType);
            else if (name == "--mime-encoding") flag(o.mimeEncoding);
            else if (name == "--id") flag(o.showId);
            else if (name == "--explain") flag(o.explain);
            else if (name == "--table-only") flag(o.tableOnly);
            else if (name == "--format") o.format = parseFormat(arg());
            else if (name == "--header") flag(o.header);
            else if (name == "--separator") o.separator = arg();
            else if (name == "--no-pad") flag(o.noPad);
            else if (name == "--print0") flag(o.print0);
            else if (name == "--no-buffer") flag(o.noBuffer);
            else if (name == "--keep-going") flag(o.keepGoing);
            else if (name == "--magic") flag(o.magic);
            else if (name == "--summary") flag(o.summary);
            else if (name == "--quiet") flag(o.quiet);
            else if (name == "--verbose") flag(o.verbose);
            else if (name == "--no-progress") { flag(unused); o.progress = false; }
            else if (name == "--recursive") flag(o.recursive);
            else if (name == "--dereference") flag(o.dereference);
            else if (name == "--no-dereference") { flag(unused); o.dereference = false; }
            else if (name == "--files-from") o.inputs.push_back({Input::List, arg()});
            else if (name == "--files0-from") o.inputs.push_back({Input::List0, arg()});
            else if (name == "--null") flag(o.listNul);
            else if (name == "--special-files") flag(o.specialFiles);
            else if (name == "--preserve-date") flag(o.preserveDate);
            else if (name == "--stdin-name") { o.stdinName = arg(); o.haveStdinName = true; }
            else if (name == "--stdin-max") o.stdinMax = parseSize(arg());
            else if (name == "--jobs") o.jobs = parseJobs(arg());
            else if (name == "--archives") flag(o.archives);
            else if (name == "--archive-depth") o.archive.depth = unsigned(parseCount(name, arg(), 1, 16));
            else if (name == "--archive-member-max") o.archive.memberBytes = parseSize(arg());
            else if (name == "--archive-max") o.archive.archiveBytes = parseSize(arg());
            else if (name == "--archive-run-max") o.archive.runBytes = parseSize(arg());
            else if (name == "--archive-ratio") o.archive.ratio = uint32_t(parseCount(name, arg(), 0, 1000000));
            else if (name == "--archive-members") o.archive.members = parseCount(name, arg(), 1, UINT32_MAX);
            else if (name == "--archive-time") o.archive.seconds = parseSeconds(name, arg());
            else if (name == "--list") { flag(unused); o.action = Options::Action::List; }
            else if (name == "--name") { o.nameArg = arg(); o.action = Options::Action::Name; }
            else unknownOption(name);
            continue;
        }
        // Bundled short options; one that takes a value takes the rest of the word or the next one.
        for (size_t k = 1; k < a.size(); ++k) {
            char c = a[k];
            auto arg = [&]() -> std::string {
                std::string rest = a.substr(k + 1);
                k = a.size();
                if (!rest.empty()) return rest;
                if (i + 1 >= argc) usageError(std::string("option '-") + c + "' requires an argument");
                return argv[++i];
            };
            switch (c) {
            case 'b': o.brief = true; break;
            case 'i': o.mime = true; break;
            case 'F': o.separator = arg(); break;
            case 'N': o.noPad = true; break;
            case '0': o.print0 = true; break;
            case 'n': o.noBuffer = true; break;
            case 'k': o.keepGoing = true; break;
            case 'q': o.quiet = true; break;
            case 'r': o.recursive = true; break;
            case 'L': o.dereference = true; break;
            case 'h': o.dereference = false; break;
            case 'f': o.inputs.push_back({Input::List, arg()}); break;
            case 's': o.specialFiles = true; break;
            case 'p': o.preserveDate = true; break;
            case 'E': o.stopOnError = true; break;
            case 'j': o.jobs = parseJobs(arg()); break;
            case 'z': o.archives = true; break;
            case 'v': o.action = Options::Action::Version; break;
            default: unknownOption(std::string("-") + c);
            }
        }
    }
    if (o.jobs == 0) o.jobs = usableCores();
    if (o.action != Options::Action::Identify) return o;

    if (o.inputs.empty()) usageError("no file given");
    int stdinUses = 0;
    for (const Input &in : o.inputs) stdinUses += in.name == "-";
    if (stdinUses > 1) usageError("standard input can be read only once");
    if (o.listNul)
        for (Input &in : o.inputs)
            if (in.kind == Input::List) in.kind = Input::List0;
    if (o.format != Format::Text && (o.print0 || o.separator != ":"))
        usageError("-0 and -F apply to text output only");
    return o;
}

}  // namespace vyfi
