// Command-line options of vyfi.
#ifndef VYFI_TOOL_OPTIONS_H
#define VYFI_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"

namespace vyfi {

enum class Format { Text, Tsv, Csv, Json, Droid };

struct Input {
    enum Kind { File, List, List0 } kind;  // a name, a list of names, a NUL-separated list
    std::string name;
};

struct Options {
    enum class Action { Identify, List, Name, Help, Version } action = Action::Identify;
    std::string nameArg;

    Format format = Format::Text;
    bool brief = false;          // -b
    bool showId = false;         // --id
    bool mimeType = false;       // --mime-type
    bool mime = false;           // -i: MIME type with its charset
    bool mimeEncoding = false;   // --mime-encoding: the charset alone
    bool explain = false;        // --explain
    bool tableOnly = false;      // --table-only
    bool magic = false;          // --magic
    bool recursive = false;      // -r
    bool dereference = false;    // -L
    bool stopOnError = false;    // -E
    bool noPad = false;          // -N
    bool print0 = false;         // -0
    bool specialFiles = false;   // -s
    bool preserveDate = false;   // -p
    bool keepGoing = false;      // -k
    bool noBuffer = false;       // -n
    bool listNul = false;        // --null
    bool header = false;         // --header
    bool summary = false;        // --summary
    bool quiet = false;          // -q
    bool verbose = false;        // --verbose
    bool progress = true;        // --no-progress turns it off
    bool raw = false;            // --raw: names as they are in text output
    std::string hash;            // --hash: "md5", "sha1", "sha256" or none
    std::string commandLine;     // the options as given, for the report header
    bool pronom = true;          // --no-pronom turns PRONOM identification off
    std::string signatureFile;           // --signature: a binary signature file for the shipped one
    std::string containerSignatureFile;  // --container-signature
    std::string separator = ":";
    unsigned jobs = 0;           // 0 until parsed: the usable cores
    uint64_t stdinMax = 64ull << 20;
    bool haveStdinName = false;
    std::string stdinName;
    std::vector<Input> inputs;
    bool archives = false;       // -z: the members of archives too
    ArchiveLimits archive;       // their bounds (--archive-*)

    // Whether the records need the file's size (a stat the text output can skip).
    bool wantSize() const
    {
        return summary || format == Format::Csv || format == Format::Json || format == Format::Droid;
    }
};

// Parses the command line; a usage error prints its message and exits with status 2.
Options ParseOptions(int argc, char **argv);
// The --help text, written from the table of options.
std::string UsageText();

// One option of the table that drives the parser, --help and the man page's check.
struct OptionSpec {
    char shortName;        // 0 when it has none
    const char *longName;  // null when it has none
    int arg;               // no_argument, required_argument or optional_argument
    const char *argName;   // the argument's name in --help ("SEP"), or null
    const char *help;      // its line(s) in --help; a heading when there is no option; null: not listed
    void (*apply)(Options &o, const char *value);  // null for a heading or a refused option
    const char *refused;   // for an option of file(1) that is not offered: why, else null
};
// The table, in --help order; count receives its length.
const OptionSpec *OptionTable(size_t *count);

}  // namespace vyfi

#endif
