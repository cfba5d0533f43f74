// Identification on N threads with the records still in input order (-j N).
#ifndef VYFI_TOOL_JOBS_H
#define VYFI_TOOL_JOBS_H

#include <functional>
#include <string>

#include "record.h"

namespace vyfi {

struct Options;

// Appends the bytes the output writes for a record; runs on the identifying threads.
using Formatter = std::function<void(const Record &, std::string &bytes)>;
// Receives the records in input order with their bytes; returns false to stop the run (-E,
// a failed write).
using Writer = std::function<bool(Record &&, const std::string &bytes)>;

// Produces, identifies, formats and writes every input; false when the writer stopped the run.
bool RunJobs(const Options &o, const Formatter &format, const Writer &write);

}  // namespace vyfi

#endif
