/* vyfi.hpp - file-format identification for C++: a header-only layer over <vyfi/vykfi.h>.
 *
 *     #include <vyfi/vyfi.hpp>
 *
 *     std::error_code ec;
 *     vyfi::result r = vyfi::identify(std::filesystem::path("letter.doc"), ec);
 *     if (!ec) std::cout << r.id() << ' ' << r.name() << '\n';
 *
 *     vyfi::result g = vyfi::identify(std::as_bytes(std::span(buffer)));   // C++20; throws on failure
 *
 * C++17 or later.  Nothing here is compiled into the libraries: it calls the C interface
 * (FIIdentify, IOOpen, the name functions), so it links with vyfi::vy_fi as a C program does.
 * Errors are std::error_code values of vyfi::io_category(), whose codes are the IOERR_ values
 * and whose messages are IOErrorString's; they compare equal to the matching std::errc
 * (IOERR_NOFILE == std::errc::no_such_file_or_directory).  The overloads without an
 * error_code throw std::filesystem::filesystem_error (paths) or std::system_error (memory).
 * A result is a value: its string_views point into the result itself (the name, the row's
 * notation, the recogniser) or into the library's constant tables (MIME type, PUID), so they
 * stay valid as long as the result, and the library, do. */
#ifndef VYFI_HPP
#define VYFI_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#if __has_include(<version>)
#include <version>
#endif
#ifdef __cpp_lib_span
#include <span>
#endif

#include "vykfi.h"
#include "vykio.h"
#include "vykut.h"

namespace vyfi {

// ---- errors ------------------------------------------------------------------------------

class io_error_category final : public std::error_category {
public:
    const char *name() const noexcept override { return "vyfi"; }
    std::string message(int e) const override { return IOErrorString(IOERR(e)); }
    std::error_condition default_error_condition(int e) const noexcept override
    {
        switch (e) {
        case IOERR_NOFILE: return std::errc::no_such_file_or_directory;
        case IOERR_ACCESS: return std::errc::permission_denied;
        case IOERR_ISDIR: return std::errc::is_a_directory;
        case IOERR_NOTDIR: return std::errc::not_a_directory;
        case IOERR_LOOP: return std::errc::too_many_symbolic_link_levels;
        case IOERR_NAMETOOLONG: return std::errc::filename_too_long;
        case IOERR_NOMEM: return std::errc::not_enough_memory;
        case IOERR_READ: return std::errc::io_error;
        case IOERR_TOOBIG: return std::errc::file_too_large;
        case IOERR_BADSPEC: return std::errc::invalid_argument;
        default: return std::error_condition(e, *this);
        }
    }
};

inline const std::error_category &io_category() noexcept
{
    static const io_error_category category;
    return category;
}

inline std::error_code make_error_code(IOERR e) noexcept { return e == IOERR_OK ? std::error_code() : std::error_code(e, io_category()); }

// ---- results -----------------------------------------------------------------------------

// How the answer was reached (FI_BASIS_*).
enum class basis : uint16_t { none = FI_BASIS_NONE, pattern = FI_BASIS_PATTERN, classid = FI_BASIS_CLASSID,
                              extension = FI_BASIS_EXTENSION, recogniser = FI_BASIS_RECOGNISER };

// What a file that no row claims holds (FI_CONTENT_*).
enum class content : uint16_t { none = FI_CONTENT_NONE, empty = FI_CONTENT_EMPTY, ascii = FI_CONTENT_ASCII,
                                utf8 = FI_CONTENT_UTF8, utf16 = FI_CONTENT_UTF16, binary = FI_CONTENT_BINARY };

// The readable name of a file ID ("" when it has none).
inline std::string name(FileId id)
{
    char buf[256];
    return UTGetString(uint32_t(id) + FI_NAME_BASE, buf, sizeof buf, 0) == 0 ? std::string(buf) : std::string();
}

class result {
public:
    result() noexcept : r_(), name_() { r_.size = sizeof r_; }

    FileId id() const noexcept { return r_.id; }  // FI_UNKNOWN when no row claims the file
    bool unknown() const noexcept { return r_.id == FI_UNKNOWN; }
    std::string_view name() const noexcept { return name_; }
    std::string_view mime() const noexcept { return view(UTGetMimeType(r_.id)); }  // "" when none is registered
    std::string_view puid() const noexcept { return view(UTGetPuid(r_.id)); }      // "" when none fits
    vyfi::basis basis() const noexcept { return vyfi::basis(r_.basis); }
    unsigned row() const noexcept { return r_.row; }  // 1-based; 0 when no row decided
    std::string_view row_text() const noexcept { return bounded(r_.rowText, sizeof r_.rowText); }
    std::string_view recogniser() const noexcept { return bounded(r_.recogniserName, sizeof r_.recogniserName); }
    vyfi::content content_class() const noexcept { return vyfi::content(r_.contentClass); }
    bool read_error() const noexcept { return (r_.flags & FI_RESULT_READERROR) != 0; }
    std::optional<uint64_t> size() const noexcept
    {
        return r_.fileSize == UINT64_MAX ? std::nullopt : std::optional<uint64_t>(r_.fileSize);
    }
    const FIResult &record() const noexcept { return r_; }  // the C record, all of it

private:
    static std::string_view view(const char *s) noexcept { return s ? std::string_view(s) : std::string_view(); }
    static std::string_view bounded(const char *s, std::size_t cap) noexcept
    {
        const void *nul = std::memchr(s, 0, cap);
        return std::string_view(s, nul ? std::size_t(static_cast<const char *>(nul) - s) : cap);
    }

    friend result identify_spec(uint32_t, const void *, uint32_t, std::error_code &) noexcept;

    FIResult r_;
    char name_[128];
};

// FIIdentify on any specification of IOOpen; ec is cleared or says why it could not be opened.
inline result identify_spec(uint32_t specType, const void *spec, uint32_t flags, std::error_code &ec) noexcept
{
    result out;
    ec = make_error_code(FIIdentify(specType, spec, flags, &out.r_));
    if (ec || UTGetString(uint32_t(out.r_.id) + FI_NAME_BASE, out.name_, sizeof out.name_, 0) != 0) out.name_[0] = 0;
    return out;
}

// ---- identification ----------------------------------------------------------------------

inline result identify(const std::filesystem::path &path, std::error_code &ec, uint32_t flags = IOOPEN_READ) noexcept
{
    return identify_spec(IOTYPE_PATH, path.c_str(), flags, ec);
}

inline result identify(const std::filesystem::path &path, uint32_t flags = IOOPEN_READ)
{
    std::error_code ec;
    result r = identify(path, ec, flags);
    if (ec) throw std::filesystem::filesystem_error("cannot identify", path, ec);
    return r;
}

// Bytes in memory, read where they lie; `name` (or null) gives the extension rows a file name.
inline result identify(const void *data, std::size_t size, std::error_code &ec, const char *name = nullptr) noexcept
{
    IOSpecMemory spec = {data, size, name};
    return identify_spec(IOTYPE_MEMORY, &spec, IOOPEN_READ, ec);
}

inline result identify(const void *data, std::size_t size, const char *name = nullptr)
{
    std::error_code ec;
    result r = identify(data, size, ec, name);
    if (ec) throw std::system_error(ec, "cannot identify");
    return r;
}

#ifdef __cpp_lib_span
inline result identify(std::span<const std::byte> bytes, std::error_code &ec, const char *name = nullptr) noexcept
{
    return identify(bytes.data(), bytes.size(), ec, name);
}

inline result identify(std::span<const std::byte> bytes, const char *name = nullptr)
{
    return identify(bytes.data(), bytes.size(), name);
}
#endif

// ---- handles -----------------------------------------------------------------------------

// An IOHandle that closes itself.
class handle {
public:
    handle() noexcept = default;
    explicit handle(IOHandle h) noexcept : h_(h) {}
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    handle(handle &&o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    handle &operator=(handle &&o) noexcept
    {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~handle() { reset(); }

    // IOOpen; an empty handle and ec set when it fails.
    static handle open(uint32_t specType, const void *spec, std::error_code &ec, uint32_t flags = IOOPEN_READ) noexcept
    {
        IOHandle h = nullptr;
        ec = make_error_code(IOOpen(&h, specType, spec, flags));
        return handle(ec ? nullptr : h);
    }
    static handle open(const std::filesystem::path &path, std::error_code &ec, uint32_t flags = IOOPEN_READ) noexcept
    {
        return open(IOTYPE_PATH, path.c_str(), ec, flags);
    }

    IOHandle get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    IOHandle release() noexcept { return std::exchange(h_, nullptr); }
    void reset(IOHandle h = nullptr) noexcept
    {
        if (h_) h_->procs->close(h_);
        h_ = h;
    }

private:
    IOHandle h_ = nullptr;
};

// The file ID of an open handle (FIIdHandle), which is left open at offset 0.  FI_UNKNOWN
// when no row claims it; 0 for an empty handle.
inline FileId identify_handle(const handle &h) noexcept
{
    FileId id = 0;
    if (h) FIIdHandle(h.get(), &id);
    return id;
}

inline std::string_view version() noexcept { return FIVersion(); }

}  // namespace vyfi

#endif /* VYFI_HPP */
