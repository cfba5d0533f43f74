// Python sources into jobs, with the GIL held: everything a worker needs is taken out of the
// Python objects here (the encoded path, the held buffer, the descriptor).
#include "sources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>

namespace vypy {

namespace {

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

}  // namespace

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

}  // namespace vypy
