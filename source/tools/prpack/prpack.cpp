// vyfi_prpack BINARY.xml CONTAINER.xml OUT: loads the two signature files as the library does
// and writes the loaded signatures in their packed form (pr_pack.h), which the build puts into
// the library in place of parsing the XML at run time.  The packed bytes are read back and
// packed again before they are written: a field that does not survive the trip fails the build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pr_load.h"
#include "pr_pack.h"

namespace {

bool ReadAll(const char *path, std::string &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

int Fail(const std::string &what)
{
    std::fprintf(stderr, "vyfi_prpack: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) return Fail("usage: vyfi_prpack BINARY.xml CONTAINER.xml OUT");
    std::string bin, con, err;
    if (!ReadAll(argv[1], bin)) return Fail(std::string(argv[1]) + ": cannot read");
    if (!ReadAll(argv[2], con)) return Fail(std::string(argv[2]) + ": cannot read");
    const pronom::Limits lim;
    std::unique_ptr<pronom::Db> db = pronom::LoadBinary(bin.data(), bin.size(), lim, err);
    if (!db) return Fail(std::string(argv[1]) + ": " + err);
    if (!pronom::LoadContainer(*db, con.data(), con.size(), lim, err)) return Fail(std::string(argv[2]) + ": " + err);
    const std::string packed = pronom::PackDb(*db);
    std::unique_ptr<pronom::Db> back = pronom::UnpackDb(packed.data(), packed.size(), err);
    if (!back) return Fail("packed signatures do not read back: " + err);
    if (pronom::PackDb(*back) != packed) return Fail("packed signatures read back differently");
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    if (!out.write(packed.data(), std::streamsize(packed.size())) || !out.flush())
        return Fail(std::string(argv[3]) + ": cannot write");
    return 0;
}
