// vyfi._vyfi: the Python face of libvy_fi, through its public headers only.
//
// Every identification runs with the GIL released.  A bytes-like source is identified in
// place through an IOTYPE_MEMORY handle: its buffer is held (and so cannot be resized) until
// the identification has returned.  identify_many pulls its sources in batches, identifies
// each batch on native threads while the caller consumes the one before, and hands results
// back in input order; a file that cannot be read is a result with .error, never an exception.
#include <pybind11/pybind11.h>

#include <structmember.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vykfi.h"
#include "vykpronom.h"
#include "vykio.h"
#include "vykut.h"

#include "ordered_pool.h"
#ifdef VYFI_HAVE_LIBARCHIVE
#include "../../source/tools/vyfi/archive.h"  // by its path: <archive.h> is libarchive's
#endif

namespace py = pybind11;

namespace {

// ---- one identification, without the GIL --------------------------------------------------

enum class Kind { Path, Memory, Fd, Invalid };

// What a source becomes before the GIL is let go: the workers read the path, the buffer or
// the descriptor, never a Python object.
struct BufferView {
    Py_buffer view{};
    bool held = false;
    BufferView() = default;
    BufferView(const BufferView &) = delete;
    BufferView &operator=(const BufferView &) = delete;
    ~BufferView()
    {
        if (held) PyBuffer_Release(&view);  // destroyed with the GIL held
    }
};

struct Job {
    Kind kind = Kind::Invalid;
    std::string path;     // Path: the encoded file name; Memory/Fd: the name for extension rows
    bool hasName = false;
    std::unique_ptr<BufferView> buffer;  // Memory: held, at a fixed address, until the job goes
    int fd = -1;
    uint32_t flags = IOOPEN_READ;  // with IOOPEN_DEVICES, IOOPEN_NOATIME, IOOPEN_NOFOLLOW as asked
    bool describe = false;         // a directory, FIFO, socket, device or link is described, not an error
    py::object keep;      // Fd: the file object, so that its descriptor stays open; Memory: the bytes read
    py::object label;     // what Result.path reports (the caller's object, or None)
    py::object invalid;   // Invalid: the exception raised when this position is reached
};

// PRONOM's answer, kept small: a batch holds one per source.
struct PronomFound {
    std::string puid, name, version, mime, basis, text;
    uint16_t warnings = 0;
};

struct Outcome {
    FIResult r{};
    IOERR err = IOERR_OK;
    long long size = -1;
    uint16_t fileType = 0;   // UT_FILETYPE_* of an entry described instead of read
    std::string linkTarget;  // a symbolic link's
    bool brokenLink = false;
    std::vector<PronomFound> pronom;
    uint32_t pronomWarnings = 0;
};

// The size the library's open saw, or -1 when it could not tell.
long long sizeOf(const FIResult &r) { return r.fileSize == UINT64_MAX ? -1 : (long long)r.fileSize; }

// As the command-line tool reports what it does not read: a link (not followed) by its target,
// a directory, FIFO, socket or device (unless devices are read) by what it is.
void describeEntry(const Job &job, Outcome &out)
{
    if (out.err != IOERR_ISDIR && out.err != IOERR_NOTREGULAR && out.err != IOERR_SYMLINK) return;
    const uint16_t t = UTFileType(job.path.c_str(), job.flags & IOOPEN_NOFOLLOW);
    if (t == UT_FILETYPE_SYMLINK) {
        char buf[4096];
        ssize_t n = readlink(job.path.c_str(), buf, sizeof buf);
        if (n < 0) return;
        out.linkTarget.assign(buf, size_t(n));
        struct stat st;
        out.brokenLink = stat(job.path.c_str(), &st) != 0;
    } else if (t != UT_FILETYPE_DIRECTORY && t != UT_FILETYPE_FIFO && t != UT_FILETYPE_SOCKET &&
               !((t == UT_FILETYPE_CHARDEV || t == UT_FILETYPE_BLOCKDEV) && !(job.flags & IOOPEN_DEVICES))) {
        return;
    }
    out.fileType = t;
    out.err = IOERR_OK;
}

IOERR identifyBoth(uint32_t specType, const void *spec, uint32_t flags, Outcome &out)
{
    FIPronomResult p{};
    p.size = sizeof p;
    IOERR e = FIIdentifyWithPronom(specType, spec, flags, &out.r, &p);
    out.pronom.clear();
    if (e == IOERR_OK && p.error == IOERR_OK) {
        for (uint32_t i = 0; i < p.count; ++i) {
            const FIPronomMatch &m = p.matches[i];
            out.pronom.push_back({m.puid, m.name, m.version, m.mime, FIPronomBasisString(m.basis), m.basisText, m.warnings});
        }
        out.pronomWarnings = p.warnings;
    }
    return e;
}

void runJob(const Job &job, Outcome &out)
{
    out.r = FIResult{};
    out.r.size = sizeof(FIResult);
    switch (job.kind) {
    case Kind::Path: {
        out.err = identifyBoth(IOTYPE_PATH, job.path.c_str(), job.flags, out);
        if (out.err != IOERR_OK) {
            if (job.describe) describeEntry(job, out);
            break;
        }
        // Without special_files only a regular file opens, and its size is the one the open
        // saw; a device's is what its directory entry says.
        if (!(job.flags & IOOPEN_DEVICES) && out.r.fileSize != UINT64_MAX) out.size = (long long)out.r.fileSize;
        else if (struct stat st; stat(job.path.c_str(), &st) == 0) out.size = st.st_size;
        break;
    }
    case Kind::Memory: {
        const Py_buffer &v = job.buffer->view;
        IOSpecMemory spec{v.buf, size_t(v.len), job.hasName ? job.path.c_str() : nullptr};
        out.err = identifyBoth(IOTYPE_MEMORY, &spec, job.flags, out);
        out.size = v.len;
        break;
    }
    case Kind::Fd: {
        // The host reads a descriptor at absolute offsets: the file is identified from its
        // start, and the offset it shares with the caller's file object stays where it was.
        IOSpecFd spec{job.fd, job.hasName ? job.path.c_str() : nullptr};
        out.err = identifyBoth(IOTYPE_FD, &spec, job.flags, out);
        if (out.err == IOERR_OK) out.size = sizeOf(out.r);
        break;
    }
    case Kind::Invalid:
        break;
    }
}

// special_files reads block and character devices (disk images, partitions); FIFOs and
// sockets stay refused.  preserve_date leaves the access time alone where the system allows.
uint32_t openFlags(bool specialFiles, bool preserveDate, bool followSymlinks = true)
{
    return IOOPEN_READ | (specialFiles ? IOOPEN_DEVICES : 0u) | (preserveDate ? IOOPEN_NOATIME : 0u) |
           (followSymlinks ? 0u : IOOPEN_NOFOLLOW);
}

// ---- sources ---------------------------------------------------------------------------------

py::object fsEncode(py::handle s)
{
    PyObject *b = PyUnicode_EncodeFSDefault(s.ptr());
    if (!b) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(b);
}

void setPath(Job &job, py::handle encoded)
{
    char *p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(encoded.ptr(), &p, &n) != 0) throw py::error_already_set();
    if (std::memchr(p, '\0', size_t(n))) throw py::value_error("embedded null byte in path");
    job.path.assign(p, size_t(n));
}

// A name given beside the content (a memory buffer or a descriptor), for extension rows.
void setName(Job &job, py::handle name)
{
    if (name.is_none()) return;
    py::object fs = py::reinterpret_steal<py::object>(PyOS_FSPath(name.ptr()));
    if (!fs) throw py::error_already_set();
    py::object enc = PyUnicode_Check(fs.ptr()) ? fsEncode(fs) : fs;
    setPath(job, enc);
    job.hasName = true;
}

// The most of a file object without a descriptor that is read, as the CLI spools a pipe: past
// it, the first window and the window before the cap are identified, which is as much as any
// row reads near either end.
constexpr Py_ssize_t kReadCap = Py_ssize_t(64) << 20;
constexpr Py_ssize_t kReadWindow = Py_ssize_t(64) << 10;

// fileno() as an int, or -1 when the object has no descriptor (io.BytesIO, a zip member) but
// can be read; TypeError for a fileno() that is not an int, OSError EBADF for one not open.
int descriptorOf(py::handle src)
{
    PyObject *r = PyObject_CallMethod(src.ptr(), "fileno", nullptr);
    if (!r) {
        py::error_already_set err;  // taken out of the indicator before anything else runs
        if ((err.matches(py::module_::import("io").attr("UnsupportedOperation")) ||
             err.matches(PyExc_AttributeError)) &&
            py::hasattr(src, "read"))
            return -1;
        throw err;
    }
    py::object v = py::reinterpret_steal<py::object>(r);
    if (!PyLong_Check(r) || PyBool_Check(r))
        throw py::type_error(std::string("fileno() returned ") + Py_TYPE(r)->tp_name + ", not int");
    int overflow = 0;
    long fd = PyLong_AsLongAndOverflow(r, &overflow);
    if (overflow || fd < 0) throw py::value_error("fileno() returned a negative or oversized descriptor");
    if (fd > INT32_MAX || fcntl(int(fd), F_GETFD) == -1) {
        errno = EBADF;
        PyErr_SetFromErrno(PyExc_OSError);
        throw py::error_already_set();
    }
    return int(fd);
}

// The bytes of a file object through its read(): from its start when it can seek (its position
// put back afterwards), else from where it stands; at most kReadCap of them.
py::bytes readAll(py::handle src)
{
    bool seekable = py::hasattr(src, "seekable") && src.attr("seekable")().cast<bool>();
    py::object pos;
    if (seekable) {
        pos = src.attr("tell")();
        src.attr("seek")(0);
    }
    std::string data;
    bool more = false;
    try {
        for (;;) {
            Py_ssize_t want = std::min<Py_ssize_t>(Py_ssize_t(1) << 20, kReadCap + 1 - Py_ssize_t(data.size()));
            py::object chunk = src.attr("read")(want);
            if (!PyObject_CheckBuffer(chunk.ptr()))
                throw py::type_error(std::string("read() returned ") + Py_TYPE(chunk.ptr())->tp_name +
                                     ", not bytes: a binary file is needed");
            py::buffer_info b = py::buffer(chunk).request();
            const size_t n = size_t(b.size * b.itemsize);
            if (n == 0) break;
            data.append(static_cast<const char *>(b.ptr), std::min(n, size_t(kReadCap + 1) - data.size()));
            if (Py_ssize_t(data.size()) > kReadCap) {
                more = true;
                break;
            }
        }
    } catch (...) {
        if (seekable) src.attr("seek")(pos);
        throw;
    }
    if (seekable) src.attr("seek")(pos);
    if (more) {
        // The first window and the window before the cap, as a spooled pipe past --stdin-max.
        std::string kept = data.substr(0, size_t(kReadWindow));
        kept.append(data, size_t(kReadCap - kReadWindow), size_t(kReadWindow));
        data = std::move(kept);
    }
    return py::bytes(data);
}

// str and os.PathLike are paths; bytes, bytearray and memoryview (anything with a contiguous
// buffer) are content; anything else with fileno() is an open file, read through its
// descriptor, or through read() when it has none.  A bytes object is content
// here, as the buffer protocol says; a path held in bytes goes through os.fsdecode.
Job makeJob(py::handle src, py::handle name, uint32_t flags)
{
    Job job;
    job.flags = flags;
    job.label = py::none();
    if (PyUnicode_Check(src.ptr())) {
        setPath(job, fsEncode(src));
        job.kind = Kind::Path;
        job.label = py::reinterpret_borrow<py::object>(src);
    } else if (PyObject_CheckBuffer(src.ptr())) {
        job.buffer = std::make_unique<BufferView>();
        if (PyObject_GetBuffer(src.ptr(), &job.buffer->view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
        job.buffer->held = true;
        job.kind = Kind::Memory;
        setName(job, name);
    } else if (py::hasattr(src, "__fspath__")) {
        py::object fs = py::reinterpret_steal<py::object>(PyOS_FSPath(src.ptr()));
        if (!fs) throw py::error_already_set();
        setPath(job, PyUnicode_Check(fs.ptr()) ? fsEncode(fs) : fs);
        job.kind = Kind::Path;
        job.label = fs;
    } else if (py::hasattr(src, "fileno") || py::hasattr(src, "read")) {
        const int fd = py::hasattr(src, "fileno") ? descriptorOf(src) : -1;
        if (fd >= 0) {
            job.fd = fd;
            job.kind = Kind::Fd;
            job.keep = py::reinterpret_borrow<py::object>(src);
        } else {
            job.keep = readAll(src);
            job.buffer = std::make_unique<BufferView>();
            if (PyObject_GetBuffer(job.keep.ptr(), &job.buffer->view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
            job.buffer->held = true;
            job.kind = Kind::Memory;
        }
        py::object given = py::reinterpret_borrow<py::object>(name);
        if (given.is_none() && py::hasattr(src, "name")) {
            py::object n = src.attr("name");
            if (PyUnicode_Check(n.ptr()) || PyBytes_Check(n.ptr())) given = n;
        }
        if (!given.is_none()) {
            setName(job, given);
            job.label = given;
        }
    } else {
        throw py::type_error("vyfi: expected a path (str or os.PathLike), a bytes-like object or a "
                             "binary file with fileno(), not " +
                             std::string(Py_TYPE(src.ptr())->tp_name));
    }
    return job;
}

// In identify_many a source of the wrong kind stops the run where it stands, after the
// results before it, as a loop calling identify() would.
Job makeJobOrInvalid(py::handle src, uint32_t flags)
{
    try {
        return makeJob(src, py::none(), flags);
    } catch (py::error_already_set &e) {
        Job job;
        job.invalid = e.value();
        return job;
    } catch (py::builtin_exception &e) {
        e.set_error();
        py::error_already_set err;
        Job job;
        job.invalid = err.value();
        return job;
    }
}

// ---- results ----------------------------------------------------------------------------------

struct Basis {
    unsigned row;
    py::object kind;        // "pattern", "classid", "extension", "recogniser"
    py::object recogniser;  // e.g. "FIHtml", or None
    py::object text;        // the row in the table's notation

    // In the library's words, as every client writes a basis.
    std::string str() const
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
};

// Results are made by the hundred thousand a second on the one thread that holds the GIL, so
// they are a plain C type: a fixed record of references, read-only, without a __dict__.
struct ResultObject {
    PyObject_HEAD
    PyObject *path, *size, *id, *name, *mime, *puid, *basis, *contentClass, *error, *readError;
    PyObject *tableName, *version, *warnings, *modified, *puids, *pronom;
};
// The fields in order, as pickle hands them back to Result().
enum {
    F_PATH, F_SIZE, F_ID, F_NAME, F_MIME, F_PUID, F_BASIS, F_CLASS, F_ERROR, F_READERROR,
    F_TABLENAME, F_VERSION, F_WARNINGS, F_MODIFIED, F_PUIDS, F_PRONOM, kResultFields
};

PyObject **fieldsOf(ResultObject *r) { return &r->path; }

PyTypeObject *gResultType = nullptr;

// Takes the references (new ones) in field order.
PyObject *newResult(PyObject *const *v)
{
    auto *r = PyObject_GC_New(ResultObject, gResultType);
    if (!r) {
        for (int i = 0; i < kResultFields; ++i) Py_XDECREF(v[i]);
        throw py::error_already_set();
    }
    for (int i = 0; i < kResultFields; ++i) fieldsOf(r)[i] = v[i];
    PyObject_GC_Track(r);
    return reinterpret_cast<PyObject *>(r);
}

int resultTraverse(PyObject *self, visitproc visit, void *arg)
{
    for (int i = 0; i < kResultFields; ++i) Py_VISIT(fieldsOf(reinterpret_cast<ResultObject *>(self))[i]);
    return 0;
}

int resultClear(PyObject *self)
{
    for (int i = 0; i < kResultFields; ++i) Py_CLEAR(fieldsOf(reinterpret_cast<ResultObject *>(self))[i]);
    return 0;
}

void resultDealloc(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    resultClear(self);
    PyObject_GC_Del(self);
}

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

PyObject *resultReduce(PyObject *self, PyObject *)
{
    auto *r = reinterpret_cast<ResultObject *>(self);
    PyObject *args = PyTuple_New(kResultFields);
    if (!args) return nullptr;
    for (int i = 0; i < kResultFields; ++i) {
        Py_INCREF(fieldsOf(r)[i]);
        PyTuple_SET_ITEM(args, i, fieldsOf(r)[i]);
    }
    return Py_BuildValue("(ON)", reinterpret_cast<PyObject *>(Py_TYPE(self)), args);
}

// Result(path, size, id, name, mime, puid, basis, content_class, error, read_error, table_name,
// version, warnings, modified, puids, pronom): for pickle.
PyObject *resultNew(PyTypeObject *, PyObject *args, PyObject *kw)
{
    if ((kw && PyDict_Size(kw)) || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) != kResultFields) {
        PyErr_SetString(PyExc_TypeError, "Result takes its sixteen fields in order");
        return nullptr;
    }
    PyObject *v[kResultFields];
    for (int i = 0; i < kResultFields; ++i) {
        v[i] = PyTuple_GET_ITEM(args, i);
        Py_INCREF(v[i]);
    }
    try {
        return newResult(v);
    } catch (py::error_already_set &e) {
        e.restore();
        return nullptr;
    }
}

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
    {"warnings", T_OBJECT, offsetof(ResultObject, warnings), READONLY,
     "Warnings of PRONOM's answer (a tuple of str: 'extension only', 'extension mismatch', "
     "'several formats match', 'limit reached')."},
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

PyType_Spec kResultSpec = {"vyfi.Result", sizeof(ResultObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, kResultSlots};

// Python objects shared between results: names, MIME types and bases are the same for every
// file of a kind.  Kept for the life of the process (never destroyed after the interpreter).
struct Cache {
    std::unordered_map<unsigned, py::object> names, mimes, puids, bases;
    py::object kinds[5], classes[6];
    std::unordered_map<uint32_t, py::object> warnings;
    py::object emptyTuple;
};
Cache *gCache = nullptr;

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

py::object basisOf(const FIResult &r)
{
    if (r.row == 0 || r.basis == FI_BASIS_NONE || r.basis > FI_BASIS_RECOGNISER) return py::none();
    // A row decides the same way every time; its record is made once.
    auto it = gCache->bases.find(r.row);
    if (it != gCache->bases.end()) return it->second;
    Basis b;
    b.row = r.row;
    b.kind = gCache->kinds[r.basis];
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
    for (uint32_t bit = 1; bit && bit <= bits; bit <<= 1)
        if ((bits & bit) && FIWarningString(bit)) words.append(py::str(FIWarningString(bit)));
    py::object v = py::tuple(words);
    gCache->warnings.emplace(bits, v);
    return v;
}

py::object strOrNone(const char *s) { return s ? py::object(py::str(s)) : py::object(py::none()); }

// OSError(errno, message, filename) picks the subclass (FileNotFoundError, PermissionError,
// IsADirectoryError...).  A failure with no errno of its own (a FIFO or a device, which are never
// opened) is a plain OSError with the library's message.
py::object errorOf(IOERR e, const py::object &filename)
{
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
    auto own = [](const py::object &x) { return x.inc_ref().ptr(); };
    auto replace = [&](int i, const py::object &x) {
        Py_DECREF(v[i]);
        v[i] = own(x);
    };
    if (o.pronom.empty()) {
        v[F_PUIDS] = own(gCache->emptyTuple);
        v[F_PRONOM] = own(gCache->emptyTuple);
        return;
    }
    py::tuple puids(o.pronom.size()), pronom(o.pronom.size());
    const PronomFound *lead = nullptr;
    for (size_t i = 0; i < o.pronom.size(); ++i) {
        const PronomFound &p = o.pronom[i];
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
    if (v[F_PUID] == Py_None && lead) replace(F_PUID, py::str(lead->puid));
    if (lead && o.r.id == FI_UNKNOWN) {
        std::string name = lead->version.empty() || lead->name.find(lead->version) != std::string::npos
                               ? lead->name
                               : lead->name + " " + lead->version;
        replace(F_NAME, py::str(name));
        replace(F_MIME, py::str(lead->mime.empty() ? "application/octet-stream" : lead->mime.substr(0, lead->mime.find(','))));
        if (!lead->version.empty()) replace(F_VERSION, py::str(lead->version));
    }
    v[F_PUIDS] = own(puids);
    v[F_PRONOM] = own(pronom);
}

py::object makeResult(const Job &job, const Outcome &o)
{
    auto own = [](const py::object &x) { return x.inc_ref().ptr(); };
    PyObject *none = Py_None;
    PyObject *v[kResultFields] = {};
    v[F_PATH] = own(job.label);
    if (o.err != IOERR_OK || o.fileType) {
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
            v[F_NAME] = own(py::reinterpret_steal<py::object>(
                PyUnicode_DecodeFSDefaultAndSize(what.data(), Py_ssize_t(what.size()))));
            Py_DECREF(v[F_MIME]);
            v[F_MIME] = own(py::str(UTFileTypeMime(o.fileType)));
        }
        for (int i : {F_PUIDS, F_PRONOM}) {
            Py_DECREF(v[i]);
            v[i] = own(gCache->emptyTuple);
        }
        Py_DECREF(v[F_READERROR]);
        v[F_READERROR] = (Py_INCREF(Py_False), Py_False);
        Py_DECREF(v[F_WARNINGS]);
        v[F_WARNINGS] = own(warningsOf(0));
        return py::reinterpret_steal<py::object>(newResult(v));
    }
    v[F_SIZE] = o.size >= 0 ? PyLong_FromLongLong(o.size) : (Py_INCREF(none), none);
    v[F_ID] = PyLong_FromLong(o.r.id);
    // One answer with the command-line tool: the table's name, else the content's.
    const char *byContent = o.r.id == FI_UNKNOWN ? FIContentName(o.r.contentClass) : nullptr;
    v[F_NAME] = byContent ? own(py::str(byContent)) : own(nameOf(o.r.id));
    v[F_MIME] = byContent ? own(py::str(FIContentMime(o.r.contentClass))) : own(mimeOf(o.r.id));
    v[F_TABLENAME] = own(nameOf(o.r.id));
    v[F_VERSION] = own(strOrNone(UTGetVersion(o.r.id)));
    v[F_WARNINGS] = own(warningsOf(FIResultWarnings(&o.r)));
    v[F_MODIFIED] = o.r.modified == INT64_MIN ? (Py_INCREF(none), none) : PyLong_FromLongLong(o.r.modified);
    v[F_PUID] = own(puidOf(o.r.id));
    try {
        pronomFields(o, v);
    } catch (...) {
        for (PyObject *x : v) Py_XDECREF(x);
        throw;
    }
    v[F_BASIS] = own(basisOf(o.r));
    v[F_CLASS] = (o.r.id == FI_UNKNOWN && o.r.contentClass > FI_CONTENT_NONE && o.r.contentClass <= FI_CONTENT_BINARY)
                     ? own(gCache->classes[o.r.contentClass])
                     : (Py_INCREF(none), none);
    v[F_ERROR] = (Py_INCREF(none), none);
    PyObject *re = (o.r.flags & FI_RESULT_READERROR) ? Py_True : Py_False;
    v[F_READERROR] = (Py_INCREF(re), re);
    if (!v[F_SIZE] || !v[F_ID] || !v[F_MODIFIED] || !v[F_PUID]) {
        for (PyObject *x : v) Py_XDECREF(x);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(newResult(v));
}

std::string reprOf(py::handle o) { return py::repr(o).cast<std::string>(); }

// ---- members of archives ------------------------------------------------------------------

#ifdef VYFI_HAVE_LIBARCHIVE
// The members of the source's archive, as vyfi -z lists them, with its bounds: a list of
// (Result, parent, depth, notes), parent being the index of the holder in the list that has
// the source itself first (0).  Notes of the source itself come as the last element.
py::tuple identifyMembers(const Job &job)
{
    std::vector<vyfi::ArchiveMember> listing(1);
    std::vector<Outcome> outs;
    {
        py::gil_scoped_release nogil;
        listing[0].path = job.kind == Kind::Path ? job.path : std::string(job.hasName ? job.path : "");
        listing[0].name = listing[0].path;
        vyfi::ArchiveLimits limits;
        vyfi::ArchiveRun run;
        vyfi::ArchiveSource src;
        int fd = -1;
        if (job.kind == Kind::Path) fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
        else if (job.kind == Kind::Fd) fd = fcntl(job.fd, F_DUPFD_CLOEXEC, 0);
        if (job.kind == Kind::Memory) {
            src.data = job.buffer->view.buf;
            src.size = size_t(job.buffer->view.len);
        } else {
            src.fd = fd;
        }
        if (job.kind == Kind::Memory || fd >= 0)
            vyfi::readArchive(src, limits, run, listing,
                              [&](size_t index, const vyfi::ArchiveMember &, uint32_t specType, const void *spec) {
                                  if (outs.size() <= index) outs.resize(index + 1);
                                  outs[index].r.size = sizeof(FIResult);
                                  outs[index].err = identifyBoth(specType, spec, IOOPEN_READ, outs[index]);
                              });
        if (fd >= 0) ::close(fd);
    }
    py::list members;
    for (size_t i = 1; i < listing.size(); ++i) {
        const vyfi::ArchiveMember &m = listing[i];
        Outcome o;
        if (i < outs.size() && outs[i].r.size) o = outs[i];
        else o.r.id = FI_UNKNOWN;  // a link, or contents that could not be read: the notes say
        o.size = m.symlink || !m.haveSize ? -1 : (long long)m.size;
        Job label;
        label.label = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(m.path.data(), Py_ssize_t(m.path.size())));
        if (!label.label) throw py::error_already_set();
        py::list notes;
        if (m.symlink) notes.append(py::str("symbolic link to ") + py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(m.linkTarget.data(), Py_ssize_t(m.linkTarget.size()))));
        for (const std::string &n : m.notes) notes.append(py::str(n));
        members.append(py::make_tuple(makeResult(label, o), m.holder, m.depth, py::tuple(notes)));
    }
    py::list own;
    for (const std::string &n : listing[0].notes) own.append(py::str(n));
    return py::make_tuple(members, py::tuple(own));
}
#endif

// ---- native threads ---------------------------------------------------------------------------

// One place in the window of the ordered pool (the one the command-line tool runs on): the
// workers fill in the outcome; the job, with every Python reference it holds, is destroyed by
// the thread that holds the GIL, once the caller's iteration has reached it.
struct Slot {
    Job job;
    Outcome out;
};
using Pool = vypool::OrderedPool<Slot>;

unsigned coresAvailable() { return UTCoreCount(); }

// The iterator identify_many returns.  At most the batch being handed out and two more are
// pulled ahead of the caller (the pool's window holds two), so a run over a million paths
// holds a few thousand jobs at a time, never the whole list.
class Many {
public:
    Many(py::iterable sources, unsigned jobs, size_t batch, uint32_t flags, bool describe)
        : src_(py::iter(sources)),
          pool_(std::make_unique<Pool>(jobs, 2 * batch, [](Slot &s) { runJob(s.job, s.out); })),
          batchSize_(batch), flags_(flags), describe_(describe)
    {
    }
    ~Many() { shutdown(); }

    py::object next()
    {
        for (;;) {
            if (pos_ < ready_.size()) {
                Slot &slot = ready_[pos_++];
                if (slot.job.kind == Kind::Invalid) {
                    py::object exc = slot.job.invalid;
                    shutdown();
                    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
                    throw py::error_already_set();
                }
                return makeResult(slot.job, slot.out);
            }
            ready_.clear();  // the jobs handed out go here, with the GIL held
            pos_ = 0;
            if (!pool_) throw py::stop_iteration();
            fill();
            bool more;
            {
                py::gil_scoped_release nogil;
                more = pool_->take(ready_);
            }
            if (!more) {
                shutdown();  // the threads end with the run, not with the iterator
                throw py::stop_iteration();
            }
        }
    }

private:
    // Pulls sources into the pool as far as its window and the limit ahead of the caller
    // allow; the pool never waits here for room.
    void fill()
    {
        while (!exhausted_) {
            size_t room = pool_->room();
            size_t held = pool_->window() - room;
            size_t limit = 3 * batchSize_ - std::min(3 * batchSize_, held + (ready_.size() - pos_));
            size_t n = std::min({room, limit, batchSize_});
            if (n == 0) return;
            std::vector<Slot> batch;
            batch.reserve(n);
            while (batch.size() < n) {
                PyObject *item = PyIter_Next(src_.ptr());
                if (!item && !PyErr_Occurred()) {
                    exhausted_ = true;
                    break;
                }
                Slot slot;
                if (!item) {
                    // The input failed: that too is raised in its place, after the results
                    // before it.
                    py::error_already_set err;
                    slot.job.invalid = err.value();
                    batch.push_back(std::move(slot));
                    exhausted_ = true;
                    break;
                }
                py::object o = py::reinterpret_steal<py::object>(item);
                slot.job = makeJobOrInvalid(o, flags_);
                slot.job.describe = describe_;
                bool invalid = slot.job.kind == Kind::Invalid;
                batch.push_back(std::move(slot));
                if (invalid) {
                    exhausted_ = true;  // nothing after it is reached
                    break;
                }
            }
            pool_->publish(batch);
            if (exhausted_) pool_->close();
        }
    }

    // Stops the threads before the buffers they read are released, and releases what the
    // window still holds with the GIL held.
    void shutdown()
    {
        if (!pool_) return;
        {
            py::gil_scoped_release nogil;
            pool_->stop();
        }
        std::vector<Slot> rest;
        pool_->drain(rest);
        rest.clear();
        pool_.reset();
        ready_.clear();
        pos_ = 0;
        exhausted_ = true;
    }

    py::iterator src_;
    std::unique_ptr<Pool> pool_;
    size_t batchSize_;
    uint32_t flags_;
    bool describe_;
    std::vector<Slot> ready_;  // complete jobs taken from the pool, handed out from pos_
    size_t pos_ = 0;
    bool exhausted_ = false;
};

}  // namespace

PYBIND11_MODULE(_vyfi, m)
{
    m.doc() = "File-format identification with libvy_fi (the native part of the vyfi package).";

    gCache = new Cache;
    for (uint16_t b = FI_BASIS_NONE; b <= FI_BASIS_RECOGNISER; ++b) gCache->kinds[b] = py::str(FIBasisString(b));
    gCache->emptyTuple = py::tuple();
    gCache->classes[FI_CONTENT_NONE] = py::none();
    for (uint16_t c = FI_CONTENT_EMPTY; c <= FI_CONTENT_BINARY; ++c) gCache->classes[c] = py::str(FIContentString(c));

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
                 if (!py::isinstance<Basis>(o)) return false;
                 const Basis &b = o.cast<const Basis &>();
                 return a.row == b.row && a.kind.equal(b.kind) && a.recogniser.equal(b.recogniser) &&
                        a.text.equal(b.text);
             })
        .def("__hash__", [](const Basis &b) { return py::hash(py::make_tuple(b.row, b.kind, b.text)); })
        .def(py::pickle([](const Basis &b) { return py::make_tuple(b.row, b.kind, b.recogniser, b.text); },
                        [](py::tuple t) {
                            return Basis{t[0].cast<unsigned>(), t[1], t[2], t[3]};
                        }));

    gResultType = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&kResultSpec));
    if (!gResultType) throw py::error_already_set();
    m.add_object("Result", reinterpret_cast<PyObject *>(gResultType));

    py::class_<Many>(m, "_Many")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Many::next);

    m.def(
        "identify",
        [](py::object source, py::object name, bool specialFiles, bool preserveDate) {
            Job job = makeJob(source, name, openFlags(specialFiles, preserveDate));
            Outcome out;
            {
                py::gil_scoped_release nogil;
                runJob(job, out);
            }
            py::object res = makeResult(job, out);
            if (out.err != IOERR_OK) {
                py::object exc = res.attr("error");  // the OSError made for the result
                PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
                throw py::error_already_set();
            }
            return res;
        },
        py::arg("source"), py::kw_only(), py::arg("name") = py::none(), py::arg("special_files") = false,
        py::arg("preserve_date") = false);

    m.def(
        "identify_many",
        [](py::iterable sources, py::object jobs, bool specialFiles, bool preserveDate, size_t batch,
           bool followSymlinks, bool describe) {
            unsigned n = coresAvailable();
            if (!jobs.is_none()) {
                long j = jobs.cast<long>();
                if (j < 1 || j > 1024) throw py::value_error("jobs must be from 1 to 1024");
                n = unsigned(j);
            }
            if (batch < 1) throw py::value_error("batch must be at least 1");
            return std::make_unique<Many>(sources, n, batch, openFlags(specialFiles, preserveDate, followSymlinks),
                                          describe);
        },
        py::arg("sources"), py::arg("jobs") = py::none(), py::kw_only(), py::arg("special_files") = false,
        py::arg("preserve_date") = false, py::arg("batch") = 1024, py::arg("follow_symlinks") = true,
        py::arg("describe") = false);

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
    m.attr("archives_available") = true;
#else
    m.attr("archives_available") = false;
#endif
    m.def("cores_available", &coresAvailable);
    // The record's words, for vyfi.dask's table, which writes the command-line tool's columns.
    m.def("errno_name", [](int n) { return strOrNone(IOErrnoName(n)); }, py::arg("errno"));
    m.def("library_code", [](int n) { return int(IOErrorFromErrno(n)); }, py::arg("errno"));
    m.def("warning_text", [](const std::string &keyword) -> py::object {
        for (uint32_t bit = 1; bit < (1u << FI_WARNING_COUNT); bit <<= 1)
            if (keyword == FIWarningString(bit)) return py::str(FIWarningText(bit));
        return py::none();
    }, py::arg("keyword"));
    m.attr("library_version") = py::str(FIVersion());
    m.attr("UNKNOWN") = py::int_(FI_UNKNOWN);
}
