// Compound files (OLE2 structured storage) and the handles over the streams inside them,
// read through libgsf.
//
// A compound file starts with the signature D0 CF 11 E0 A1 B1 1A E1; only a handle whose
// first eight bytes say so is ever handed to libgsf, and it is parsed at most once.  The
// class identifier reported is the one in the root storage's directory entry: the header's
// own class id field is kept zero by the applications that write these files.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <unistd.h>

#include <gsf/gsf.h>

#include "ut_handle.h"

namespace ut {

struct StorageView {
    GsfInfile *ole = nullptr;
};

namespace {

constexpr unsigned char kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// libgsf makes no promise about calls on different objects from different threads, and the
// streams of one storage share its file.  Every call into it is made under this lock; it is
// taken only for compound files, once to parse one and then per stream read.
std::mutex gGsfLock;

void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // Damaged compound files make libgsf complain; identification reports no storage
        // instead, and the user's terminal stays clean.
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char *domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(domain, GLogLevelFlags(levels & ~G_LOG_LEVEL_ERROR), quiet, nullptr);
    });
}

struct SubStreamHandle : Handle {
    GsfInput *input = nullptr;
    GsfInfile *parentOle = nullptr;
};

SubStreamHandle *sub(Handle *h) { return static_cast<SubStreamHandle *>(h); }

IOERR subReadAt(Handle *h, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    SubStreamHandle *s = sub(h);
    *got = 0;
    std::lock_guard<std::mutex> lock(gGsfLock);
    gsf_off_t total = gsf_input_size(s->input);
    if (at >= uint64_t(total)) return IOERR_OK;
    gsf_off_t n = std::min<gsf_off_t>(size, total - gsf_off_t(at));
    if (gsf_input_seek(s->input, gsf_off_t(at), G_SEEK_SET)) return IOERR_READ;
    if (!gsf_input_read(s->input, size_t(n), static_cast<guint8 *>(dst))) return IOERR_READ;
    *got = uint32_t(n);
    return IOERR_OK;
}

int64_t subSize(Handle *h)
{
    std::lock_guard<std::mutex> lock(gGsfLock);
    return int64_t(gsf_input_size(sub(h)->input));
}

void subDestroy(Handle *h)
{
    SubStreamHandle *s = sub(h);
    {
        std::lock_guard<std::mutex> lock(gGsfLock);
        if (s->input) g_object_unref(s->input);
        if (s->parentOle) g_object_unref(s->parentOle);
    }
    delete s;
}

const HandleKind kSubStream = {subReadAt, subSize, subDestroy, false, [](Handle *) { return -1; },
                               [](Handle *, size_t *) -> const void * { return nullptr; }};

GsfInput *inputOf(Handle *h)
{
    size_t size = 0;
    if (const void *data = h->kind->memory(h, &size)) return gsf_input_memory_new(static_cast<const guint8 *>(data), gsf_off_t(size), FALSE);
    int fd = h->kind->descriptor(h);
    if (fd < 0) return nullptr;
    int fd2 = dup(fd);
    if (fd2 < 0) return nullptr;
    lseek(fd2, 0, SEEK_SET);  // the duplicate shares the offset that reading the window moved
    FILE *fp = fdopen(fd2, "rb");
    if (!fp) { ::close(fd2); return nullptr; }
    GsfInput *input = gsf_input_stdio_new_FILE(h->hasName ? h->name : "", fp, FALSE);
    if (!input) std::fclose(fp);
    return input;
}

}  // namespace

bool isStorage(Handle *h)
{
    if (h->storage != Handle::Storage::Unknown) return h->storage == Handle::Storage::Yes;
    h->storage = Handle::Storage::No;
    if (!h->kind->mayBeStorage) return false;

    unsigned char sig[8];
    uint32_t got = 0;
    if (h->kind->readAt(h, 0, sig, 8, &got) != IOERR_OK || got != 8 || std::memcmp(sig, kOleSignature, 8) != 0)
        return false;

    initGsf();
    std::lock_guard<std::mutex> lock(gGsfLock);
    GsfInput *input = inputOf(h);
    if (!input) return false;
    GError *err = nullptr;
    GsfInfile *ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);  // the infile keeps its own reference
    if (err) g_error_free(err);
    if (!ole) return false;
    auto *view = new (std::nothrow) StorageView;
    if (!view) { g_object_unref(ole); return false; }
    view->ole = ole;
    h->view = view;
    h->hasClassId = gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), h->classId);
    h->storage = Handle::Storage::Yes;
    return true;
}

void releaseStorage(Handle *h)
{
    if (!h->view) return;
    {
        std::lock_guard<std::mutex> lock(gGsfLock);
        g_object_unref(h->view->ole);
    }
    delete h->view;
    h->view = nullptr;
}

// A stream of exactly this name directly under the root storage; storages do not count.
IOERR openSubStream(IOHandle *out, const IOSpecSubStream *spec, uint32_t /*flags*/)
{
    if (!spec || !isHostHandle(spec->parent)) return IOERR_BADSPEC;
    if (!memchr(spec->name, '\0', sizeof spec->name)) return IOERR_BADSPEC;
    Handle *parent = of(spec->parent);
    if (!isStorage(parent)) return IOERR_NOTSTORAGE;
    std::lock_guard<std::mutex> lock(gGsfLock);
    GsfInfile *ole = parent->view->ole;
    int n = gsf_infile_num_children(ole);
    for (int i = 0; i < n; ++i) {
        const char *childName = gsf_infile_name_by_index(ole, i);
        if (!childName || std::strcmp(childName, spec->name) != 0) continue;
        GsfInput *child = gsf_infile_child_by_index(ole, i);
        if (!child) return IOERR_NOSTREAM;
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            g_object_unref(child);
            continue;  // a storage of that name; a stream may still follow
        }
        auto *s = new (std::nothrow) SubStreamHandle;
        if (!s) { g_object_unref(child); return IOERR_NOMEM; }
        initHandle(s, &kSubStream);
        s->input = child;
        s->parentOle = GSF_INFILE(g_object_ref(ole));
        setName(s, spec->name);
        *out = &s->rec;
        return IOERR_OK;
    }
    return IOERR_NOSTREAM;
}

}  // namespace ut
