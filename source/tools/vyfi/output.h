// The output formats: one family per file (out_text.cpp, out_delimited.cpp, out_json.cpp,
// out_droid.cpp; the report header in out_header.cpp).
//
// A new output format touches:
//  1. its file, out_<family>.cpp, with a class deriving from Output and its make...Output
//     declared below (or a new case in an existing family's file, as csv beside tsv);
//  2. options.h and options.cpp: its value of enum Format, its name in parseFormat, the
//     --format line of the help text, and what it combines with (-0, -F are text only);
//  3. main.cpp: its case where the Output is made;
//  4. doc/vyfi.1 (the man-page test checks every option is there) and the README's CLI
//     section; its cases in tests/vyfi/ (test_formats.cpp reads the machine formats back).
#ifndef VYFI_TOOL_OUTPUT_H
#define VYFI_TOOL_OUTPUT_H

#include <memory>
#include <string>

#include "record.h"

namespace vyfi {

struct Options;
struct Summary;

class Output {
public:
    virtual ~Output() = default;
    virtual void begin() {}
    virtual void record(const Record &r) = 0;
    // The summary in this format's terms; false to let the caller print the text table.
    virtual bool summary(const Summary &) { return false; }
};

std::unique_ptr<Output> MakeTextOutput(const Options &o, size_t padWidth);
std::unique_ptr<Output> MakeDelimitedOutput(const Options &o);  // csv and tsv
std::unique_ptr<Output> MakeJsonOutput(const Options &o);
std::unique_ptr<Output> MakeDroidOutput(const Options &o);

// One record in a format, as a function of the record and the options alone (DROID's also
// of the record's number in the report), so that it can be written on any thread.  JSON's is
// without its line end (the service sends it as a body of its own).
std::string TextRecord(const Record &r, const Options &o, size_t padWidth);
std::string JsonRecord(const Record &r, const Options &o);
std::string CsvRecord(const Record &r, const Options &o);
std::string DroidRecord(const Record &r, const Options &o, uint64_t number);

// The report header (--header): the tool, library, table and signature-file versions, the
// options and the start time; a '#' comment line for csv and a first object for json.
struct ReportHeader {
    std::string tool, library, host, table, signatures, libmagic, options, started, hash;
};
ReportHeader reportHeader(const Options &o);

// Writes bytes to standard output (which may hold NULs), or to the buffer FormatInto gives.
void Put(const std::string &s);

// The bytes out writes for one record, appended to bytes: the records are formatted on the
// threads that identify them (an Output keeps no state between records), and written in order.
void FormatInto(Output &out, const Record &r, std::string &bytes);

}  // namespace vyfi

#endif
