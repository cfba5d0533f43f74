// The answers handed to Python: the Result type (a plain CPython heap type, for speed), the
// Basis beside it, and the Python objects shared between results (names, MIME types, words).
#ifndef VYFI_PY_RESULT_H
#define VYFI_PY_RESULT_H

#include <string>

#include "job.h"

namespace vypy {

struct Basis {
    unsigned row;
    py::object kind;        // "pattern", "classid", "extension", "recogniser"
    py::object recogniser;  // e.g. "FIHtml", or None
    py::object text;        // the row in the table's notation

    // In the library's words, as every client writes a basis.
    std::string str() const;
};

// The shared names and words, made once at import before any result is.
void initCache();

// The Result type, made once at import; this file keeps the reference for good.
PyObject *createResultType();

// The Result of a job: its OSError when the source could not be opened, its description when
// it was not read, else both answers.
py::object makeResult(const Job &job, const Outcome &o);

// A file ID's name, MIME type and PUID, each None where it has none; shared between results.
py::object nameOf(unsigned id);
py::object mimeOf(unsigned id);
py::object puidOf(unsigned id);

py::object strOrNone(const char *s);

}  // namespace vypy

#endif
