// An application of <vyfi/vyfi.hpp>: "ID NAME PATH" for each file, identified by path, from
// its bytes in memory and through a handle, which must agree; then the header's errors.
// Exit status 1 at the first disagreement or a wrong error.
#include <vyfi/vyfi.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

int Fail(const char *what, const char *path)
{
    std::fprintf(stderr, "%s: %s\n", path, what);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code ec;
        const vyfi::result byPath = vyfi::identify(path, ec);
        if (ec) return Fail(ec.message().c_str(), argv[i]);

        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = path.filename().string();
#ifdef __cpp_lib_span
        const vyfi::result inMemory = vyfi::identify(std::as_bytes(std::span(bytes)), name.c_str());
#else
        const vyfi::result inMemory = vyfi::identify(bytes.data(), bytes.size(), name.c_str());
#endif
        vyfi::handle h = vyfi::handle::open(path, ec);
        if (ec || !h) return Fail("cannot open a handle", argv[i]);
        const FileId byHandle = vyfi::identify_handle(h);

        vyfi::result copy = byPath;  // a value: its views are its own
        if (inMemory.id() != byPath.id() || byHandle != byPath.id() || copy.name() != byPath.name() ||
            copy.name().empty() || byPath.size() != std::optional<uint64_t>(bytes.size()) ||
            (byPath.basis() == vyfi::basis::none) != (byPath.row() == 0) || byPath.row_text().empty())
            return Fail("the answers disagree", argv[i]);
        std::printf("%u %.*s %s\n", unsigned(byPath.id()), int(byPath.name().size()), byPath.name().data(), argv[i]);
    }

    // A file that is not there: an error code that is the standard one, and the throwing form.
    std::error_code ec;
    const vyfi::result missing = vyfi::identify(std::filesystem::path("/nonexistent/vyfi.doc"), ec);
    if (ec != std::errc::no_such_file_or_directory || ec.message() != IOErrorString(IOERR_NOFILE) ||
        missing.id() != 0 || !missing.name().empty())
        return Fail("wrong error for a missing file", "/nonexistent/vyfi.doc");
    try {
        vyfi::identify(std::filesystem::path("/nonexistent/vyfi.doc"));
        return Fail("no exception", "/nonexistent/vyfi.doc");
    } catch (const std::filesystem::filesystem_error &e) {
        if (e.code() != std::errc::no_such_file_or_directory) return Fail("wrong exception", "/nonexistent/vyfi.doc");
    }
    vyfi::handle none = vyfi::handle::open(std::filesystem::path("/nonexistent"), ec);
    if (none || !ec || vyfi::identify_handle(none) != 0) return Fail("an open handle for a missing file", "/nonexistent");
    // Text that no row claims keeps the unknown ID and says what it holds.
    const char text[] = "just words\n";
    const vyfi::result words = vyfi::identify(text, sizeof text - 1);
    if (!words.unknown() || words.content_class() != vyfi::content::ascii || words.basis() != vyfi::basis::none)
        return Fail("wrong answer for plain text", "(memory)");
    if (vyfi::version() != FIVersion()) return Fail("versions differ", "(library)");
    return 0;
}
