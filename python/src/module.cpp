// vyfi._vyfi: the Python face of libvy_fi, through its public headers only.  This file holds
// the bindings; sources become jobs in sources.cpp, jobs are identified without the GIL in
// job.cpp, outcomes become Result objects in result.cpp, and identify_many runs on the
// ordered pool in pool.cpp.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "vykfi.h"
#include "vykio.h"

#include "job.h"
#include "pool.h"
#include "result.h"
#include "sources.h"

using namespace vypy;

namespace {

// Calls Python's own repr, so strings come back quoted and escaped and None comes back as None. It
// needs the GIL.
std::string reprOf(py::handle o) { return py::repr(o).cast<std::string>(); }

// The job identified into its Result; the OSError of a source that could not be opened raised.
py::object identifyJob(const Job &job)
{
    // Declared outside the inner block because it is filled without the GIL and read again once
    // the GIL is back.
    Outcome out;
    {
        // The block ends the release before makeResult builds Python objects. Nothing inside it
        // may create, copy or drop a Python reference.
        py::gil_scoped_release nogil;
        runJob(job, out);
    }
    // Built even when the open failed, because the exception raised below is taken from the
    // result.
    py::object res = makeResult(job, out);
    if (out.err != IOERR_OK) {
        py::object exc = res.attr("error");  // the OSError made for the result
        // The existing exception object is raised under its own type, so a subclass of OSError
        // stays that subclass. The error indicator must be set first: error_already_set takes over
        // whatever is pending.
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
        throw py::error_already_set();
    }
    return res;
}

}  // namespace

PYBIND11_MODULE(_vyfi, m)
{
    m.doc() = "File-format identification with libvy_fi (the native part of the vyfi package).";

    // Runs during import, before Python can call any of the functions bound below.
    initCache();

    py::class_<Basis>(m, "Basis",
                      "How an answer was reached: the deciding row of the table (1-based), the kind of "
                      "test that settled it, the recogniser that did (or None) and the row in the "
                      "table's notation.")
        .def_readonly("row", &Basis::row)
        .def_readonly("kind", &Basis::kind)
        .def_readonly("recogniser", &Basis::recogniser)
        .def_readonly("text", &Basis::text)
        .def("__str__", &Basis::str)
        .def("__repr__",
             [](const Basis &b) {
                 return "Basis(row=" + std::to_string(b.row) + ", kind=" + reprOf(b.kind) +
                        ", recogniser=" + reprOf(b.recogniser) + ", text=" + reprOf(b.text) + ")";
             })
        .def("__eq__",
             [](const Basis &a, py::object o) {
                 // Another type compares unequal here. Without this test the cast below would
                 // throw instead.
                 if (!py::isinstance<Basis>(o)) return false;
                 const Basis &b = o.cast<const Basis &>();
                 // The hash below leaves out the recogniser. Equal objects still hash alike, since
                 // equality requires the same row, kind and text.
                 return a.row == b.row && a.kind.equal(b.kind) && a.recogniser.equal(b.recogniser) &&
                        a.text.equal(b.text);
             })
        .def("__hash__", [](const Basis &b) { return py::hash(py::make_tuple(b.row, b.kind, b.text)); })
        .def(py::pickle([](const Basis &b) { return py::make_tuple(b.row, b.kind, b.recogniser, b.text); },
                        [](py::tuple t) {
                            // The order must match the tuple made by the pickling half above: row,
                            // kind, recogniser, text.
                            return Basis{t[0].cast<unsigned>(), t[1], t[2], t[3]};
                        }));

    m.add_object("Result", createResultType());

    // No constructor is bound, so Python code gets one from identify_many. It is its own iterator,
    // so a second loop over it continues rather than restarts.
    py::class_<Many>(m, "_Many")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Many::next);

    m.def(
        "identify",
        [](py::object source, py::object name, bool specialFiles, bool preserveDate) {
            return identifyJob(makeJob(source, name, openFlags(specialFiles, preserveDate)));
        },
        py::arg("source"), py::kw_only(), py::arg("name") = py::none(), py::arg("special_files") = false,
        py::arg("preserve_date") = false);

    m.def(
        "identify_many",
        [](py::iterable sources, py::object jobs, bool specialFiles, bool preserveDate, size_t batch,
           bool followSymlinks, bool describe) {
            // The default when jobs is None.
            unsigned n = coresAvailable();
            if (!jobs.is_none()) {
                long j = jobs.cast<long>();
                // Checked while still signed: -1 turned straight into unsigned would ask for
                // 4294967295 workers.
                if (j < 1 || j > 1024) throw py::value_error("jobs must be from 1 to 1024");
                n = unsigned(j);
            }
            // The parameter is unsigned, so a negative number is already refused in the argument
            // conversion and only 0 is caught here.
            if (batch < 1) throw py::value_error("batch must be at least 1");
            // The unique_ptr hands ownership to the Python object.
            return std::make_unique<Many>(sources, n, batch, openFlags(specialFiles, preserveDate, followSymlinks),
                                          describe);
        },
        py::arg("sources"), py::arg("jobs") = py::none(), py::kw_only(), py::arg("special_files") = false,
        py::arg("preserve_date") = false, py::arg("batch") = 1024, py::arg("follow_symlinks") = true,
        py::arg("describe") = false);

    // Ids from 65535 up give None without a lookup, so 65534 is the largest passed on. The mime
    // and puid functions below keep the same bound.
    m.def(
        "name",
        [](unsigned id) -> py::object { return id < 0xFFFFu ? nameOf(id) : py::object(py::none()); },
        py::arg("id"));
    m.def(
        "mime",
        [](unsigned id) -> py::object { return id < 0xFFFFu ? mimeOf(id) : py::object(py::none()); },
        py::arg("id"));
    m.def(
        "puid",
        [](unsigned id) -> py::object { return id < 0xFFFFu ? puidOf(id) : py::object(py::none()); },
        py::arg("id"));

    m.def("formats", []() {
        py::list out;
        uint16_t cursor = 0;
        FileId id = 0;
        char buf[256];
        // The cursor carries the position from call to call, and a return of 0 ends the walk. Each
        // call refills buf, so the name is copied into a Python string before the next one.
        for (uint16_t more = FIGetFirstId(&cursor, &id, buf, sizeof buf); more;
             more = FIGetNextId(&cursor, &id, buf, sizeof buf))
            out.append(py::make_tuple(id, py::str(buf), mimeOf(id), puidOf(id)));
        return out;
    });

#ifdef VYFI_HAVE_LIBARCHIVE
    m.def(
        "identify_members",
        [](py::object source, py::object name) { return identifyMembers(makeJob(source, name, IOOPEN_READ)); },
        py::arg("source"), py::kw_only(), py::arg("name") = py::none());
    // The source's Result and its members from one job: a stream read through read() is read
    // once, for both.
    m.def(
        "identify_archive",
        [](py::object source, py::object name, bool specialFiles, bool preserveDate) {
            // The same job serves both calls, so what it holds must outlive the first. If the
            // source cannot be opened, identifyJob raises and the members are not tried.
            Job job = makeJob(source, name, openFlags(specialFiles, preserveDate));
            py::object top = identifyJob(job);
            py::tuple members = identifyMembers(job);
            // Flattens the pair from identifyMembers, giving the caller three items.
            return py::make_tuple(top, members[0], members[1]);
        },
        py::arg("source"), py::kw_only(), py::arg("name") = py::none(), py::arg("special_files") = false,
        py::arg("preserve_date") = false);
    m.attr("archives_available") = true;
#else
    // The two archive functions are not defined in this build, so callers can test this flag
    // before using them.
    m.attr("archives_available") = false;
#endif
    m.def("cores_available", &coresAvailable);
    // The record's words, for vyfi.dask's table, which writes the command-line tool's columns.
    m.def("errno_name", [](int n) { return strOrNone(IOErrnoName(n)); }, py::arg("errno"));
    m.def("library_code", [](int n) { return int(IOErrorFromErrno(n)); }, py::arg("errno"));
    m.def("warning_text", [](const std::string &keyword) -> py::object {
        // Tries one warning bit at a time: with a count of 3 it tests 1, 2 and 4, and stops at 8.
        // The match is exact and case-sensitive.
        for (uint32_t bit = 1; bit < (1u << FI_WARNING_COUNT); bit <<= 1)
            if (keyword == FIWarningString(bit)) return py::str(FIWarningText(bit));
        // Reached when no bit has that keyword.
        return py::none();
    }, py::arg("keyword"));
    m.attr("library_version") = py::str(FIVersion());
    m.attr("UNKNOWN") = py::int_(FI_UNKNOWN);
}
