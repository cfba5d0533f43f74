// Builds OLE2 compound files in memory with libgsf's writer: a root class identifier and
// named streams directly under the root.
#pragma once

#include <gsf/gsf.h>

#include <string>
#include <utility>
#include <vector>

namespace vytest {

// MakeOle2 adds the storages, then the streams, as children of one libgsf outfile that writes into
// a memory output, and returns a copy of the finished bytes.
struct OleStream {
    std::string name;
    std::vector<unsigned char> data;
};

inline std::vector<unsigned char> MakeOle2(const unsigned char classId[16], const std::vector<OleStream> &streams,
                                           const std::vector<std::string> &storages = {})
{
    gsf_init();
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(mem);
    // With a null classId the root keeps the identifier libgsf gives it by default.
    if (classId) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), classId);
    for (const std::string &st : storages) {
        GsfOutput *dir = gsf_outfile_new_child(ole, st.c_str(), TRUE);
        // A one-byte stream keeps the storage from being empty; it is closed before its parent.
        GsfOutput *inner = gsf_outfile_new_child(GSF_OUTFILE(dir), "inner", FALSE);
        gsf_output_write(inner, 1, reinterpret_cast<const guint8 *>("x"));
        gsf_output_close(inner);
        g_object_unref(inner);
        gsf_output_close(dir);
        g_object_unref(dir);
    }
    for (const OleStream &s : streams) {
        GsfOutput *child = gsf_outfile_new_child(ole, s.name.c_str(), FALSE);
        // An empty stream skips the write but still gets its directory entry.
        if (!s.data.empty()) gsf_output_write(child, s.data.size(), s.data.data());
        gsf_output_close(child);
        g_object_unref(child);
    }
    // Closing the root completes the compound file in mem, so it must precede reading the bytes.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    // The bytes belong to mem, so they are copied before its last reference goes.
    std::vector<unsigned char> out(bytes, bytes + gsf_output_size(mem));
    g_object_unref(mem);
    return out;
}

}  // namespace vytest
