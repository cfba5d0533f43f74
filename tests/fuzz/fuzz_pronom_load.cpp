// libFuzzer target: any bytes as a signature file.  The first byte picks how they are read: as
// a binary signature file, or as a container signature file beside a small binary one.  What
// loads is compiled and matched against a few buffers, so the compiled form is exercised too;
// the sanitizers catch the rest, and a load or a match that runs away is a timeout.
#include <string>

#include "pr_identify.h"
#include "pr_load.h"

namespace {

const char kSmallBinary[] =
    "<FFSignatureFile Version=\"1\"><InternalSignatureCollection><InternalSignature ID=\"1\">"
    "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\">"
    "<Sequence>504B0304</Sequence></SubSequence></ByteSequence></InternalSignature></InternalSignatureCollection>"
    "<FileFormatCollection><FileFormat ID=\"1\" PUID=\"x-fmt/263\" Name=\"ZIP\"><InternalSignatureID>1</InternalSignatureID>"
    "</FileFormat></FileFormatCollection></FFSignatureFile>";

const char kEmptyContainer[] = "<ContainerSignatureMapping signatureVersion=\"1\"/>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    pronom::Limits lim;
    lim.stepsPerSignature = 1u << 16;
    const bool container = data[0] & 1;
    const char *body = reinterpret_cast<const char *>(data + 1);
    std::string err;
    std::unique_ptr<pronom::Db> db =
        container ? pronom::LoadBinary(kSmallBinary, sizeof kSmallBinary - 1, lim, err)
                  : pronom::LoadBinary(body, size - 1, lim, err);
    if (!db) return 0;
    if (!pronom::LoadContainer(*db, container ? body : kEmptyContainer, container ? size - 1 : sizeof kEmptyContainer - 1,
                               lim, err))
        return 0;
    pronom::BuildIndex(*db);
    const std::string inputs[] = {std::string(body, size - 1), std::string(4096, 'A'), std::string("PK\3\4", 4)};
    for (const std::string &in : inputs) {
        std::vector<uint8_t> rev(in.rbegin(), in.rend());
        const auto *fwd = reinterpret_cast<const uint8_t *>(in.data());
        pronom::View v{fwd, in.size(), rev.data(), rev.size(), in.size(), fwd, true};
        std::vector<pronom::Found> found;
        uint32_t warnings = 0;
        pronom::MatchView(*db, v, lim, found, warnings);
        pronom::ApplyPriorities(*db, found);
    }
    return 0;
}
