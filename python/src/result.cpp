// Outcomes into Result objects, with the GIL held, and the Result type itself: its fields,
// pickle and repr.  Names, MIME types, bases and words are made once and shared.
#include "result.h"

#include <structmember.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "vykpronom.h"
#include "vykut.h"

namespace vypy {

namespace {

// Results are made by the hundred thousand a second on the one thread that holds the GIL, so
// they are a plain C type: a fixed record of references, read-only, without a __dict__.
struct ResultObject {
    // From path on, the members must stay PyObject pointers with nothing between them and in the
    // order of the F_ enum below, because fieldsOf() reads them as one array. A new field
    // therefore goes in both places, and resultNew and makeResult have to supply it.
    PyObject_HEAD
    PyObject *path, *size, *id, *name, *mime, *puid, *basis, *contentClass, *error, *readError;
    PyObject *tableName, *version, *warnings, *modified, *puids, *pronom, *pronomWarnings;
};
// The fields in order, as pickle hands them back to Result().
enum {
    // Indexes into fieldsOf() and into the arrays given to newResult(). kResultFields comes out as
    // 17, and F_PRONOMWARNINGS, being 16, doubles as the length of the older pickles that
    // resultNew still takes.
    F_PATH, F_SIZE, F_ID, F_NAME, F_MIME, F_PUID, F_BASIS, F_CLASS, F_ERROR, F_READERROR,
    F_TABLENAME, F_VERSION, F_WARNINGS, F_MODIFIED, F_PUIDS, F_PRONOM, F_PRONOMWARNINGS, kResultFields
};

PyObject **fieldsOf(ResultObject *r) { return &r->path; }

// Set by createResultType(); newResult() allocates from it without a check, so the type has to
// exist before the first result.
PyTypeObject *gResultType = nullptr;

// Takes the references (new ones) in field order.
PyObject *newResult(PyObject *const *v)
{
    // The new object's fields are uninitialised memory here, so nothing may look at it until the
    // loop below has filled them.
    auto *r = PyObject_GC_New(ResultObject, gResultType);
    // The references are used up on failure too, so a caller must not release v again after this
    // call, whether it returns or throws.
    if (!r) {
        for (int i = 0; i < kResultFields; ++i) Py_XDECREF(v[i]);
        throw py::error_already_set();
    }
    for (int i = 0; i < kResultFields; ++i) fieldsOf(r)[i] = v[i];
    // Tracking comes last: from here on a garbage collection may traverse the object, and every
    // field has to be a valid pointer by then.
    PyObject_GC_Track(r);
    return reinterpret_cast<PyObject *>(r);
}

// Reports every field to the cycle collector, since some, such as the exception in error, can
// refer to arbitrary objects. Py_VISIT skips null fields and returns from this function as soon as
// visit gives a non-zero value.
int resultTraverse(PyObject *self, visitproc visit, void *arg)
{
    for (int i = 0; i < kResultFields; ++i) Py_VISIT(fieldsOf(reinterpret_cast<ResultObject *>(self))[i]);
    return 0;
}

// Drops all the references, for the collector when it breaks a cycle and for resultDealloc.
// Py_CLEAR nulls a field before releasing what it held, so code run by that release never meets a
// dangling pointer, and a second pass does nothing.
int resultClear(PyObject *self)
{
    for (int i = 0; i < kResultFields; ++i) Py_CLEAR(fieldsOf(reinterpret_cast<ResultObject *>(self))[i]);
    return 0;
}

// Untracks first, so that a collection set off while the fields are being released does not
// traverse a half-cleared object.
void resultDealloc(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    resultClear(self);
    PyObject_GC_Del(self);
}

// Shows the path and then either the error alone or the answer, leaving out basis, content_class
// and read_error when they have nothing to tell. A described entry has no error, so it takes the
// second branch and shows id=None with its name. The interpreter calls this as a C slot, so a
// Python error caught as an exception is put back into the indicator and signalled by null.
PyObject *resultRepr(PyObject *self)
{
    try {
        auto *r = reinterpret_cast<ResultObject *>(self);
        auto rep = [](PyObject *o) { return py::repr(o).cast<std::string>(); };
        std::string s = "Result(path=" + rep(r->path);
        if (r->error != Py_None) {
            s += ", error=" + rep(r->error) + ")";
        } else {
            s += ", id=" + rep(r->id) + ", name=" + rep(r->name) + ", mime=" + rep(r->mime);
            if (r->basis != Py_None) s += ", basis=" + py::str(r->basis).cast<std::string>();
            if (r->contentClass != Py_None) s += ", content_class=" + rep(r->contentClass);
            if (r->readError == Py_True) s += ", read_error=True";
            s += ")";
        }
        return PyUnicode_FromStringAndSize(s.data(), Py_ssize_t(s.size()));
    } catch (py::error_already_set &e) {
        e.restore();
        return nullptr;
    }
}

// Pickles a result as its type and the tuple of its fields; loading calls the type with that
// tuple, which lands in resultNew. PyTuple_SET_ITEM steals a reference, hence the increment before
// it.
PyObject *resultReduce(PyObject *self, PyObject *)
{
    auto *r = reinterpret_cast<ResultObject *>(self);
    PyObject *args = PyTuple_New(kResultFields);
    if (!args) return nullptr;
    for (int i = 0; i < kResultFields; ++i) {
        Py_INCREF(fieldsOf(r)[i]);
        PyTuple_SET_ITEM(args, i, fieldsOf(r)[i]);
    }
    // "O" adds a reference to the type, while "N" hands over the one held on args, so args is not
    // released here.
    return Py_BuildValue("(ON)", reinterpret_cast<PyObject *>(Py_TYPE(self)), args);
}

// Result(path, size, id, name, mime, puid, basis, content_class, error, read_error, table_name,
// version, warnings, modified, puids, pronom, pronom_warnings): for pickle.  The sixteen fields
// of a result pickled before pronom_warnings are taken too, with none of those.
PyObject *resultNew(PyTypeObject *, PyObject *args, PyObject *kw)
{
    // The values are taken as they come, without a check of their types; only their number is
    // tested. An empty keyword dict passes, a filled one is refused.
    const Py_ssize_t n = PyTuple_Check(args) ? PyTuple_GET_SIZE(args) : -1;
    if ((kw && PyDict_Size(kw)) || (n != kResultFields && n != F_PRONOMWARNINGS)) {
        PyErr_SetString(PyExc_TypeError, "Result takes its seventeen fields in order");
        return nullptr;
    }
    PyObject *v[kResultFields];
    // Each slot gets a reference of its own, as newResult() takes them over. With sixteen
    // arguments the last round, i = 16, finds none left and puts an empty tuple in
    // pronom_warnings. If that allocation fails, the references gathered so far are given back.
    for (int i = 0; i < kResultFields; ++i) {
        if (i < n) {
            v[i] = PyTuple_GET_ITEM(args, i);
            Py_INCREF(v[i]);
        } else if (!(v[i] = PyTuple_New(0))) {
            for (int k = 0; k < i; ++k) Py_DECREF(v[k]);
            return nullptr;
        }
    }
    try {
        return newResult(v);
    } catch (py::error_already_set &e) {
        e.restore();
        return nullptr;
    }
}

// Python finds these by name through their offsets, so their order here is free, unlike that of
// the struct and the enum. The null entry ends the table.
PyMemberDef kResultMembers[] = {
    {"path", T_OBJECT, offsetof(ResultObject, path), READONLY,
     "The path as given, the file object's name, or None for a buffer."},
    {"size", T_OBJECT, offsetof(ResultObject, size), READONLY, "Size in bytes, or None when unknown."},
    {"id", T_OBJECT, offsetof(ResultObject, id), READONLY,
     "File ID; 1999 when no row claims the file; None when it could not be opened or is described."},
    {"name", T_OBJECT, offsetof(ResultObject, name), READONLY,
     "The answer: the file ID's name, or for id 1999 the content's ('ASCII text'), as the command-line "
     "tool names it; for a described entry what it is ('directory', 'symbolic link to x')."},
    {"mime", T_OBJECT, offsetof(ResultObject, mime), READONLY,
     "MIME type of that answer, or None when the file ID has none registered."},
    {"puid", T_OBJECT, offsetof(ResultObject, puid), READONLY,
     "PRONOM format identifier of the answer (e.g. 'fmt/4'): the file ID's where it has one, else "
     "PRONOM's first format matched by a signature; None where none fits."},
    {"puids", T_OBJECT, offsetof(ResultObject, puids), READONLY,
     "Every PUID PRONOM's signatures give the file (a tuple of str; extension-only guesses included)."},
    {"pronom", T_OBJECT, offsetof(ResultObject, pronom), READONLY,
     "PRONOM's formats: a tuple of dicts with puid, name, version, mime, basis ('signature', "
     "'container' or 'extension'), text (the basis in words) and warnings."},
    {"pronom_warnings", T_OBJECT, offsetof(ResultObject, pronomWarnings), READONLY,
     "Warnings about PRONOM's answer as a whole, a tuple: those of its formats, 'several formats "
     "match', and 'limit reached' where a signature or a container was cut short."},
    {"basis", T_OBJECT, offsetof(ResultObject, basis), READONLY,
     "The Basis of the answer, or None for an unclaimed file."},
    {"content_class", T_OBJECT, offsetof(ResultObject, contentClass), READONLY,
     "For id 1999: 'empty', 'ascii', 'utf-8', 'utf-16' or 'binary'; else None."},
    {"error", T_OBJECT, offsetof(ResultObject, error), READONLY,
     "The OSError when the source could not be opened, else None."},
    {"read_error", T_OBJECT, offsetof(ResultObject, readError), READONLY,
     "True when a read failed and the answer rests on fewer bytes."},
    {"table_name", T_OBJECT, offsetof(ResultObject, tableName), READONLY,
     "The table's own name of the file ID ('Unknown format' for 1999), or None."},
    {"version", T_OBJECT, offsetof(ResultObject, version), READONLY,
     "The format's version where its name states one ('4.2'), else None."},
    {"warnings", T_OBJECT, offsetof(ResultObject, warnings), READONLY,
     "Keywords of the warnings about the answer ('extension-only', ...), a tuple."},
    {"modified", T_OBJECT, offsetof(ResultObject, modified), READONLY,
     "Last modification in seconds since the epoch (UTC), or None."},
    {nullptr, 0, 0, 0, nullptr}};

// Pickle and copy both go through __reduce__, so it serves the two of them.
PyMethodDef kResultMethods[] = {{"__reduce__", resultReduce, METH_NOARGS, nullptr},
                                {nullptr, nullptr, 0, nullptr}};

PyType_Slot kResultSlots[] = {
    {Py_tp_doc, const_cast<char *>("The answer for one source.  id, name and mime are None (and error is the "
                                   "OSError) when the source could not be opened; content_class says what "
                                   "an unclaimed file (id 1999) holds.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(resultDealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(resultTraverse)},
    {Py_tp_clear, reinterpret_cast<void *>(resultClear)},
    {Py_tp_repr, reinterpret_cast<void *>(resultRepr)},
    {Py_tp_new, reinterpret_cast<void *>(resultNew)},
    {Py_tp_members, kResultMembers},
    {Py_tp_methods, kResultMethods},
    {0, nullptr}};

// The part of the name before the dot becomes the type's __module__, which is where pickle looks
// the class up again. Without Py_TPFLAGS_BASETYPE the type cannot be subclassed, so resultNew may
// ignore the type it is passed.
PyType_Spec kResultSpec = {"vyfi.Result", sizeof(ResultObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, kResultSlots};

// Python objects shared between results: names, MIME types and bases are the same for every
// file of a kind.  Kept for the life of the process (never destroyed after the interpreter).
struct Cache {
    // names, mimes and puids are keyed by file ID, bases by table row. A None is stored like any
    // other answer, so an ID without a name or type is looked up only once.
    std::unordered_map<unsigned, py::object> names, mimes, puids, bases;
    // Indexed directly by the FI_BASIS_ and FI_CONTENT_ values; a further value in either range
    // needs a larger array here.
    py::object kinds[5], classes[6];
    std::unordered_map<uint32_t, py::object> warnings;
    py::object emptyTuple;
};
// Null until initCache() has run, and used below without a check. There is no lock of its own: the
// GIL guards it.
Cache *gCache = nullptr;

py::object basisOf(const FIResult &r)
{
    // The upper bound also keeps the index into kinds below within what initCache() filled.
    if (r.row == 0 || r.basis == FI_BASIS_NONE || r.basis > FI_BASIS_RECOGNISER) return py::none();
    // A row decides the same way every time; its record is made once.
    auto it = gCache->bases.find(r.row);
    if (it != gCache->bases.end()) return it->second;
    Basis b;
    b.row = r.row;
    b.kind = gCache->kinds[r.basis];
    // strnlen stops at the end of the array, so a name that fills it without a terminator is not
    // read past.
    b.recogniser = r.recogniserName[0] ? py::object(py::str(std::string(r.recogniserName, strnlen(r.recogniserName, sizeof r.recogniserName))))
                                       : py::object(py::none());
    b.text = py::str(std::string(r.rowText, strnlen(r.rowText, sizeof r.rowText)));
    py::object v = py::cast(std::move(b));
    gCache->bases.emplace(r.row, v);
    return v;
}

// The warnings' keywords, one tuple per combination.
py::object warningsOf(uint32_t bits)
{
    auto it = gCache->warnings.find(bits);
    if (it != gCache->warnings.end()) return it->second;
    py::list words;
    // For bits = 5 the loop tests 1, 2 and 4, takes the words of 1 and 4, and stops at 8. When the
    // top bit is set, the shift finally turns bit into 0, which the first condition catches;
    // without it the loop would not end. Bits that have no word are passed over.
    for (uint32_t bit = 1; bit && bit <= bits; bit <<= 1)
        if ((bits & bit) && FIWarningString(bit)) words.append(py::str(FIWarningString(bit)));
    py::object v = py::tuple(words);
    gCache->warnings.emplace(bits, v);
    return v;
}

// OSError(errno, message, filename) picks the subclass (FileNotFoundError, PermissionError,
// IsADirectoryError...).  A failure with no errno of its own (a FIFO or a device, which are never
// opened) is a plain OSError with the library's message.
py::object errorOf(IOERR e, const py::object &filename)
{
    // The errno goes first because OSError chooses its subclass by it; None in that place matches
    // no subclass, and the message and filename are kept all the same.
    const char *msg = IOErrorString(e);
    int en = IOErrorErrno(e);
    PyObject *exc;
    if (en)
        exc = PyObject_CallFunction(PyExc_OSError, "isO", en, msg, filename.ptr());
    else
        exc = PyObject_CallFunction(PyExc_OSError, "OsO", Py_None, msg, filename.ptr());
    if (!exc) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(exc);
}

// Like warningsOf but for PRONOM's bits, and built anew on each call. Bits above
// FI_PRONOM_WARN_LIMIT are ignored; each one up to it that is set needs a string.
py::object warningTuple(uint32_t w)
{
    py::list l;
    for (uint32_t bit = 1; bit <= FI_PRONOM_WARN_LIMIT; bit <<= 1)
        if (w & bit) l.append(py::str(FIPronomWarningString(bit)));
    return py::tuple(l);
}

// puids and pronom into v; the answer's PUID, name and MIME type are PRONOM's
// first signature match where no row claims the file (v[F_PUID], v[F_NAME], v[F_MIME] are
// replaced then).
void pronomFields(const Outcome &o, PyObject **v)
{
    // v holds raw pointers that outlive the py::object temporaries, so each entry needs a
    // reference of its own.
    auto own = [](const py::object &x) { return x.inc_ref().ptr(); };
    // Releases the old entry first, so the PUID, name, MIME type and version must already be in v
    // when pronomFields is called.
    auto replace = [&](int i, const py::object &x) {
        Py_DECREF(v[i]);
        v[i] = own(x);
    };
    v[F_PRONOMWARNINGS] = own(warningTuple(o.pronomWarnings));
    if (o.pronom.empty()) {
        v[F_PUIDS] = own(gCache->emptyTuple);
        v[F_PRONOM] = own(gCache->emptyTuple);
        return;
    }
    // Both tuples follow the order of o.pronom, so puids[i] belongs to pronom[i].
    py::tuple puids(o.pronom.size()), pronom(o.pronom.size());
    const PronomFound *lead = nullptr;
    for (size_t i = 0; i < o.pronom.size(); ++i) {
        const PronomFound &p = o.pronom[i];
        // A guess from the extension never leads: with an extension entry first and a signature
        // entry second, the second does. If all are extension guesses, lead stays null and the
        // answer is left as it was.
        if (!lead && p.basis != "extension") lead = &p;
        puids[i] = py::str(p.puid);
        py::dict d;
        d["puid"] = py::str(p.puid);
        d["name"] = py::str(p.name);
        d["version"] = py::str(p.version);
        d["mime"] = p.mime.empty() ? py::object(py::none()) : py::object(py::str(p.mime));
        d["basis"] = py::str(p.basis);
        d["text"] = py::str(p.text);
        d["warnings"] = warningTuple(p.warnings);
        pronom[i] = d;
    }
    // This does not depend on the file being unclaimed: a file whose ID has no PUID of its own
    // gets the lead's as well, but keeps its name and MIME type.
    if (v[F_PUID] == Py_None && lead) replace(F_PUID, py::str(lead->puid));
    if (lead && o.r.id == FI_UNKNOWN) {
        // The version is added only if the name does not contain it already: "Foo" with "1.4"
        // gives "Foo 1.4", while "Foo 1.4" stays as it is.
        std::string name = lead->version.empty() || lead->name.find(lead->version) != std::string::npos
                               ? lead->name
                               : lead->name + " " + lead->version;
        replace(F_NAME, py::str(name));
        // Of a list such as "image/a, image/b" only the part before the first comma is kept;
        // without a comma, find gives npos and substr returns the whole string.
        replace(F_MIME, py::str(lead->mime.empty() ? "application/octet-stream" : lead->mime.substr(0, lead->mime.find(','))));
        if (!lead->version.empty()) replace(F_VERSION, py::str(lead->version));
    }
    v[F_PUIDS] = own(puids);
    v[F_PRONOM] = own(pronom);
}

}  // namespace

// Rebuilds just enough of an FIResult, the row, its text and the recogniser, for FIBasisText to do
// the wording; the other fields stay zero. snprintf cuts a text too long for its array and still
// terminates it.
std::string Basis::str() const
{
    FIResult r{};
    r.row = uint16_t(row);
    std::snprintf(r.rowText, sizeof r.rowText, "%s", text.cast<std::string>().c_str());
    if (!recogniser.is_none())
        std::snprintf(r.recogniserName, sizeof r.recogniserName, "%s", recogniser.cast<std::string>().c_str());
    char words[sizeof r.rowText + 64];
    FIBasisText(&r, words, sizeof words);
    return words;
}

// None when UTGetString reports anything but 0. Like the two lookups after it, this needs the GIL
// and a filled gCache.
py::object nameOf(unsigned id)
{
    auto it = gCache->names.find(id);
    if (it != gCache->names.end()) return it->second;
    char buf[256];
    py::object v = UTGetString(id + UT_FILEID_STRING_BASE, buf, sizeof buf, 0) == 0 ? py::object(py::str(buf))
                                                                                   : py::object(py::none());
    gCache->names.emplace(id, v);
    return v;
}

py::object mimeOf(unsigned id)
{
    auto it = gCache->mimes.find(id);
    if (it != gCache->mimes.end()) return it->second;
    const char *m = UTGetMimeType(id);
    py::object v = m ? py::object(py::str(m)) : py::object(py::none());
    gCache->mimes.emplace(id, v);
    return v;
}

py::object puidOf(unsigned id)
{
    auto it = gCache->puids.find(id);
    if (it != gCache->puids.end()) return it->second;
    const char *p = UTGetPuid(id);
    py::object v = p ? py::object(py::str(p)) : py::object(py::none());
    gCache->puids.emplace(id, v);
    return v;
}

// Not cached: each call with a string makes a new object.
py::object strOrNone(const char *s) { return s ? py::object(py::str(s)) : py::object(py::none()); }

// Collects one owned reference per field in v, in F_ order, and passes the lot to newResult(). A
// failure or an entry that was only described returns early; a file that was read gets the
// library's answer first and PRONOM's laid over it.
py::object makeResult(const Job &job, const Outcome &o)
{
    auto own = [](const py::object &x) { return x.inc_ref().ptr(); };
    PyObject *none = Py_None;
    // Starts as all nulls, so the clean-up paths below can run Py_XDECREF over the whole array
    // however far it has been filled.
    PyObject *v[kResultFields] = {};
    v[F_PATH] = own(job.label);
    if (o.err != IOERR_OK || o.fileType) {
        // Every field starts as a counted None, which is why each replacement below releases the
        // old entry first.
        for (int i = F_PATH + 1; i < kResultFields; ++i) v[i] = (Py_INCREF(none), none);
        if (o.err != IOERR_OK) {
            // An empty path names no file, as open("") says.
            const IOERR e = o.err == IOERR_BADSPEC && job.kind == Kind::Path && job.path.empty() ? IOERR_NOFILE : o.err;
            Py_DECREF(v[F_ERROR]);
            v[F_ERROR] = errorOf(e, job.label).release().ptr();
        } else {
            // Described, not read: its name and MIME type in the words of the command-line tool.
            std::string what = o.fileType == UT_FILETYPE_SYMLINK
                                   ? (o.brokenLink ? "broken symbolic link to " : "symbolic link to ") + o.linkTarget
                                   : UTFileTypeName(o.fileType);
            Py_DECREF(v[F_NAME]);
            // Link targets are bytes from the file system and need not be valid UTF-8, so they are
            // decoded the way Python decodes file names.
            v[F_NAME] = own(py::reinterpret_steal<py::object>(
                PyUnicode_DecodeFSDefaultAndSize(what.data(), Py_ssize_t(what.size()))));
            Py_DECREF(v[F_MIME]);
            v[F_MIME] = own(py::str(UTFileTypeMime(o.fileType)));
        }
        // These stay tuples even when there is no answer, so a caller can loop over them without
        // testing for None.
        for (int i : {F_PUIDS, F_PRONOM, F_PRONOMWARNINGS}) {
            Py_DECREF(v[i]);
            v[i] = own(gCache->emptyTuple);
        }
        Py_DECREF(v[F_READERROR]);
        v[F_READERROR] = (Py_INCREF(Py_False), Py_False);
        Py_DECREF(v[F_WARNINGS]);
        v[F_WARNINGS] = own(warningsOf(0));
        return py::reinterpret_steal<py::object>(newResult(v));
    }
    // A negative size means unknown, as identifyMembers sets it for symbolic links; 0 is a real
    // size.
    v[F_SIZE] = o.size >= 0 ? PyLong_FromLongLong(o.size) : (Py_INCREF(none), none);
    v[F_ID] = PyLong_FromLong(o.r.id);
    // One answer with the command-line tool: the table's name, else the content's.
    const char *byContent = o.r.id == FI_UNKNOWN ? FIContentName(o.r.contentClass) : nullptr;
    // For an unclaimed file this is provisional: pronomFields puts the name of a signature match
    // in its place. table_name below keeps the table's own name either way.
    v[F_NAME] = byContent ? own(py::str(byContent)) : own(nameOf(o.r.id));
    v[F_MIME] = byContent ? own(py::str(FIContentMime(o.r.contentClass))) : own(mimeOf(o.r.id));
    v[F_TABLENAME] = own(nameOf(o.r.id));
    v[F_VERSION] = own(strOrNone(UTGetVersion(o.r.id)));
    v[F_WARNINGS] = own(warningsOf(FIResultWarnings(&o.r)));
    // INT64_MIN alone stands for no time, so 0 and times before 1970 come through as numbers.
    v[F_MODIFIED] = o.r.modified == INT64_MIN ? (Py_INCREF(none), none) : PyLong_FromLongLong(o.r.modified);
    v[F_PUID] = own(puidOf(o.r.id));
    try {
        pronomFields(o, v);
    } catch (...) {
        // No Result owns these references yet, so they are released here; the entries not yet set
        // are null and skipped.
        for (PyObject *x : v) Py_XDECREF(x);
        throw;
    }
    v[F_BASIS] = own(basisOf(o.r));
    // Only an unclaimed file has a class, and the two comparisons keep the index inside the
    // classes array.
    v[F_CLASS] = (o.r.id == FI_UNKNOWN && o.r.contentClass > FI_CONTENT_NONE && o.r.contentClass <= FI_CONTENT_BINARY)
                     ? own(gCache->classes[o.r.contentClass])
                     : (Py_INCREF(none), none);
    v[F_ERROR] = (Py_INCREF(none), none);
    PyObject *re = (o.r.flags & FI_RESULT_READERROR) ? Py_True : Py_False;
    v[F_READERROR] = (Py_INCREF(re), re);
    // The PyLong calls report failure by returning null rather than by throwing, so their results
    // are checked together here, before newResult() can store a null.
    if (!v[F_SIZE] || !v[F_ID] || !v[F_MODIFIED] || !v[F_PUID]) {
        for (PyObject *x : v) Py_XDECREF(x);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(newResult(v));
}

// Has to run before any lookup or result. The loops fill kinds and classes at the very indexes by
// which basisOf and makeResult read them.
void initCache()
{
    gCache = new Cache;
    for (uint16_t b = FI_BASIS_NONE; b <= FI_BASIS_RECOGNISER; ++b) gCache->kinds[b] = py::str(FIBasisString(b));
    gCache->emptyTuple = py::tuple();
    gCache->classes[FI_CONTENT_NONE] = py::none();
    for (uint16_t c = FI_CONTENT_EMPTY; c <= FI_CONTENT_BINARY; ++c) gCache->classes[c] = py::str(FIContentString(c));
}

// The pointer returned is the same reference gResultType keeps, with none added for the caller,
// who must take one of its own to hold on to it.
PyObject *createResultType()
{
    gResultType = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kResultSpec));
    if (!gResultType) throw py::error_already_set();
    return reinterpret_cast<PyObject *>(gResultType);
}

}  // namespace vypy
