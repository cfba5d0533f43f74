// Identification on N threads with the records still in input order (-j N).
#ifndef VYFI_TOOL_JOBS_H
#define VYFI_TOOL_JOBS_H

#include <functional>

#include "record.h"

namespace vyfi {

struct Options;

// Receives the records in input order; returns false to stop the run (-E).
using Writer = std::function<bool(Record &&)>;

// Produces, identifies and writes every input; false when the writer stopped the run.
bool runJobs(const Options &o, const Writer &write);

}  // namespace vyfi

#endif
