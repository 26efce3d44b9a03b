#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>

#include "xlsx/inflate/inflate.h"
#include "xlsx/texts.h"

namespace xlsx::inflate {

namespace {

// avail_in is 32 bits wide: a larger entry is fed in parts of this size.
constexpr size_t kFeed = size_t{1} << 30;

}  // namespace

// ISA-L's inflater streams at the speed of a one-call inflater (more than twice zlib's),
// so every part streams through it and memory stays bounded by the rows read whatever
// a part claims. It keeps the CRC-32 of what it gives as it goes (the gzip flavour
// without a header: raw deflate data, the same CRC as ZIP's).
tu::Result<Done> entry(std::string_view in, uint64_t size, const Sink& sink) {
    auto st = std::make_unique<inflate_state>();
    isal_inflate_init(st.get());
    st->crc_flag = ISAL_GZIP_NO_HDR;
    size_t fed = 0;
    auto done = pump(size, sink, [&](unsigned char* out, size_t room) -> tu::Result<Inflated> {
        if (st->avail_in == 0 && fed < in.size()) {
            size_t n = std::min(in.size() - fed, kFeed);
            st->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in.data() + fed));
            st->avail_in = static_cast<uint32_t>(n);
            fed += n;
        }
        st->next_out = out;
        st->avail_out = static_cast<uint32_t>(room);
        if (isal_inflate(st.get()) != ISAL_DECOMP_OK) return tu::fail(std::string(kCorrupt));
        size_t got = room - st->avail_out;
        bool end = st->block_state == ISAL_BLOCK_FINISH;
        if (got == 0 && !end && st->avail_in == 0 && fed == in.size()) {
            return tu::fail(std::string(kCorrupt));  // truncated stream
        }
        return Inflated{got, end};
    });
    if (done && !done->stopped) done->crc = st->crc;
    return done;
}

}  // namespace xlsx::inflate
