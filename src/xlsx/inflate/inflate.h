// Inflating one deflated entry of an archive held in memory. The build picks the
// backend: inflate_isal.cpp (Linux) streams every part through ISA-L's inflater, more
// than twice as fast as zlib; inflate_zlib.cpp (Windows, where no ISA-L is packaged)
// streams every part through zlib (inflateStream). Either way memory stays bounded by
// the rows read, not by what a part claims or inflates to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace xlsx::inflate {

using Sink = std::function<bool(std::string_view)>;

// The most an entry's content is handed on in at once, stored or inflated.
inline constexpr size_t kPiece = 64 * 1024;

struct Done {
    bool stopped = false;  // the sink returned false: the content was not checked
    uint32_t crc = 0;      // CRC-32 of the whole content
};

// Inflates the raw deflate data `in` of an entry that declares `size` bytes, handing the
// content to `sink` in pieces of at most 64 KiB. Fails with kCorrupt when the data is
// damaged or gives more or fewer bytes than declared.
tu::Result<Done> entry(std::string_view in, uint64_t size, const Sink& sink);

// The same as entry(), with the inflating done on a thread of its own a few pieces ahead
// of the sink for a large part, so that inflating and parsing overlap. The sink is
// called on the calling thread, in order, with the same pieces and the same outcome
// as entry() would give.
tu::Result<Done> ahead(std::string_view in, uint64_t size, const Sink& sink);

// What one call of a streaming inflater gave: bytes in the piece, and whether the
// stream has ended.
struct Inflated {
    size_t got = 0;
    bool end = false;
};
// The loop every streaming inflater runs: `next` inflates into the piece it is given (or
// fails with kCorrupt, for damaged data or data that ends before its stream does); each
// piece goes to `sink`, and more or fewer bytes than the declared `size` fail with
// kCorrupt. The CRC is the caller's to fill in.
tu::Result<Done> pump(uint64_t size, const Sink& sink,
                      const std::function<tu::Result<Inflated>(unsigned char*, size_t)>& next);

// The same through zlib's streaming inflater, whatever the size.
tu::Result<Done> inflateStream(std::string_view in, uint64_t size, const Sink& sink);

}  // namespace xlsx::inflate
