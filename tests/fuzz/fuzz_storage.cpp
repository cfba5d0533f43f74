// libFuzzer target for compound files: each input through the host's memory handle and the
// whole identification, once as it is and once with the compound-file signature forced onto
// its start (so nearly every input reaches the storage reader and the stream-name
// recogniser), and straight through the reader for each stream name identification asks for.
// It aborts when an answer is not repeatable, when the handle is not left at offset 0, or
// when a stream read in pieces differs from the same stream read again elsewhere; the
// sanitizers catch everything else.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../../source/module/ut/ut_cfb.h"
#include "vykfi.h"
#include "vykfi_engine.h"
#include "vykio.h"

namespace {

const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

void Check(bool ok)
{
    if (!ok) std::abort();
}

FileId identify(const std::vector<unsigned char> &data)
{
    IOSpecMemory spec = {data.data(), data.size(), "input.bin"};
    IOHandle h = nullptr;
    if (IOOpen(&h, IOTYPE_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) std::abort();
    FileId id = 0;
    FIIdHandle(h, &id);
    uint32_t pos = 1;
    Check(id != 0 && h->procs->tell(h, &pos) == IOERR_OK && pos == 0);

    // Every stream identification may ask for, opened and read to its end through the host.
    for (const SSINFO &row : ssInfo) {
        IOSpecSubStream sub = {h, {}};
        std::strncpy(sub.name, row.name, sizeof sub.name - 1);
        IOHandle s = nullptr;
        if (h->procs->open(&s, IOTYPE_SUBSTREAM, &sub, IOOPEN_READ) != IOERR_OK) continue;
        unsigned char buf[4096];
        uint32_t got = 0;
        uint64_t total = 0;
        while (s->procs->read(s, buf, sizeof buf, &got) == IOERR_OK && got) {
            total += got;
            Check(total <= uint64_t(data.size()) + 4096);  // no sector is read twice
        }
        s->procs->close(s);
    }
    h->procs->close(h);
    return id;
}

int readAt(void *ctx, uint64_t at, void *dst, uint32_t size, uint32_t *got)
{
    const auto &b = *static_cast<const std::vector<unsigned char> *>(ctx);
    *got = 0;
    if (at >= b.size()) return 0;
    *got = uint32_t(std::min<uint64_t>(size, b.size() - at));
    std::memcpy(dst, b.data() + at, *got);
    return 0;
}

void Direct(const std::vector<unsigned char> &data)
{
    cfb::Source src = {readAt, const_cast<std::vector<unsigned char> *>(&data), data.size()};
    unsigned char id[16];
    cfb::RootClassId(src, id);
    cfb::Storage *st = cfb::OpenStorage(src);
    if (!st) return;
    cfb::RootChildren(st);
    for (const SSINFO &row : ssInfo) {
        cfb::StreamRef ref;
        if (!cfb::FindRootStream(st, row.name, &ref)) continue;
        // In pieces of 1000 bytes, then each piece again at an offset inside it.
        std::vector<unsigned char> all;
        unsigned char buf[1000];
        uint32_t got = 0;
        while (cfb::ReadStream(st, ref, all.size(), buf, sizeof buf, &got) == 0 && got) {
            all.insert(all.end(), buf, buf + got);
            Check(all.size() <= ref.size && all.size() <= uint64_t(data.size()) + 4096);
        }
        for (size_t at = 7; at < all.size(); at += 1000) {
            Check(cfb::ReadStream(st, ref, at, buf, 300, &got) == 0);
            Check(got == std::min<size_t>(300, all.size() - at) && std::memcmp(buf, all.data() + at, got) == 0);
        }
    }
    cfb::CloseStorage(st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> asIs(data, data + size);
    FileId a = identify(asIs);
    Check(identify(asIs) == a);
    Direct(asIs);

    std::vector<unsigned char> signed_ = asIs;
    if (signed_.size() < 8) signed_.resize(8);
    std::memcpy(signed_.data(), kSignature, 8);
    FileId b = identify(signed_);
    Check(identify(signed_) == b);
    Direct(signed_);
    return 0;
}
