// The streaming machinery every inflater shares (pump), and zlib's streaming inflater,
// the Windows backend (inflate_zlib.cpp picks it) and the reference the tests hold the
// others to.
#include "xlsx/inflate/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "xlsx/texts.h"

namespace xlsx {

namespace inflate {

tu::Result<Done> pump(uint64_t size, const Sink& sink,
                      const std::function<tu::Result<Inflated>(unsigned char*, size_t)>& next) {
    auto out = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    uint64_t total = 0;
    for (bool end = false; !end;) {
        auto step = next(out.get(), kPiece);
        if (!step) return tu::fail(step.error());
        total += step->got;
        // Checked before the sink is called, so bytes beyond the declared size never reach it.
        // With size 100000, pieces of 65536 and 34464 pass, and one more byte fails.
        if (total > size) return tu::fail(std::string(kCorrupt));
        // A step may take input and give no output yet; the sink is not called for it.
        if (step->got > 0 &&
            !sink(std::string_view(reinterpret_cast<char*>(out.get()), step->got))) {
            return Done{.stopped = true};
        }
        end = step->end;
    }
    if (total != size) return tu::fail(std::string(kCorrupt));
    return Done{};
}

tu::Result<Done> inflateStream(std::string_view in, uint64_t size, const Sink& sink) {
    z_stream zs{};
    // Negative window bits select raw deflate, with no zlib header or checksum, which is why the
    // CRC is computed here.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return tu::fail(std::string(kCorrupt));
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&zs, inflateEnd);
    uLong crc = crc32(0, nullptr, 0);
    size_t fed = 0;
    auto done = pump(size, sink, [&](unsigned char* out, size_t room) -> tu::Result<Inflated> {
        // New input is given only once the last is used up, at most 1 GiB at a time because
        // avail_in is a 32-bit count.
        if (zs.avail_in == 0 && fed < in.size()) {
            size_t n = std::min<size_t>(in.size() - fed, 1u << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(room);
        int rc = ::inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR, zlib's reply when it can make no progress, also ends here, as with empty
        // input.
        if (rc != Z_OK && rc != Z_STREAM_END) return tu::fail(std::string(kCorrupt));
        size_t got = room - zs.avail_out;
        if (got == 0 && rc == Z_OK && zs.avail_in == 0 && fed == in.size()) {
            return tu::fail(std::string(kCorrupt));  // truncated stream
        }
        crc = crc32(crc, out, static_cast<uInt>(got));
        return Inflated{got, rc == Z_STREAM_END};
    });
    // Set only when the whole content went through; comparing it with an expected value is left to
    // the caller.
    if (done && !done->stopped) done->crc = static_cast<uint32_t>(crc);
    return done;
}

}  // namespace inflate

}  // namespace xlsx
