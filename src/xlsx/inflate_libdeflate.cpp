#include <libdeflate.h>

#include <algorithm>
#include <memory>

#include "xlsx/inflate.h"
#include "xlsx/zip.h"

namespace xlsx::inflate {

namespace {

// The largest declared size inflated in one call. The buffer it takes lives beside the
// rows being read, so it is kept to a few MiB; a larger part (the sheet of some tens of
// thousands of rows and up) streams, and so does any part that claims more.
constexpr uint64_t kWholeMax = uint64_t{8} << 20;
constexpr size_t kPiece = 64 * 1024;

struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

tu::Result<Done> entry(std::string_view in, uint64_t size, const Sink& sink) {
    if (size > kWholeMax) return inflateStream(in, size, sink);
    std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    if (!d) return tu::fail(std::string(kCorrupt));
    auto out = std::make_unique_for_overwrite<char[]>(std::max<uint64_t>(size, 1));
    size_t got = 0;
    // More than declared does not fit (LIBDEFLATE_INSUFFICIENT_SPACE); fewer shows in `got`.
    if (libdeflate_deflate_decompress(d.get(), in.data(), in.size(), out.get(), size, &got) !=
            LIBDEFLATE_SUCCESS ||
        got != size) {
        return tu::fail(std::string(kCorrupt));
    }
    Done done;
    done.crc = libdeflate_crc32(0, out.get(), got);
    for (size_t at = 0; at < got; at += kPiece) {
        if (!sink(std::string_view(out.get() + at, std::min(kPiece, got - at)))) {
            done.stopped = true;
            return done;
        }
    }
    return done;
}

}  // namespace xlsx::inflate
