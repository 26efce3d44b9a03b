/*
 * Reads a zip archive held whole in memory, and writes one by appending to a single string.
 * Opening checks the end record and walks the central directory into an entry list with a name
 * index; reading goes from an entry to its local header and passes the content piece by piece to a
 * callback, with the checksum compared last. Writing runs begin, any number of writes, then end
 * for each entry, and finish once after them. The first compression or size error is kept, and
 * from then on every entry and the finish report it.
 */
#include "xlsx/zip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "xlsx/inflate/inflate.h"

namespace xlsx {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocSig = 0x07064b50;

// Reads `n` bytes at `at` as a little-endian number, starting from the highest byte: 50 4B 05 06
// gives 0x06054b50. There is no bounds check here, so callers first make sure that `at + n` lies
// within `d`.
uint64_t le(std::string_view d, size_t at, int n) {
    uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(d[at + k]);
    return v;
}

void put(std::string& out, uint64_t v, int n) {
    for (int k = 0; k < n; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The form of a part name in which names are looked up: case folded, as OPC requires,
// and with backslashes for slashes, as some Windows programs write entry names.
std::string lookupKey(std::string_view s) {
    // Only ASCII letters are folded and other bytes stay as they are: "XL\Workbook.xml" and
    // "xl/workbook.xml" share one key. Both open() and find() must build keys here, or lookups
    // would miss.
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    return r;
}

// Converts to a Result of any type.
std::unexpected<tu::Error> notZip() {
    // The error kind sets a malformed archive apart from the failures below that carry only a
    // text.
    return tu::fail(tu::Error{std::string(kNotZip), tu::Error::Kind::notWorkbook});
}

}  // namespace

tu::Result<ZipReader> ZipReader::open(std::string data) {
    ZipReader z;
    z.data_ = std::move(data);
    std::string_view d(z.data_);
    if (d.size() < 22) return notZip();

    size_t end = std::string_view::npos;
    size_t lowest = d.size() >= 22 + 65535 ? d.size() - 22 - 65535 : 0;
    // The end record is 22 bytes plus a comment of at most 65535, so the search goes backwards
    // from the last place it could start. The decrement sits in the condition, so the body sees
    // size - 22 first and `lowest` last, which also works when `lowest` is 0.
    for (size_t at = d.size() - 22 + 1; at-- > lowest;) {
        if (le(d, at, 4) == kEndSig && at + 22 + le(d, at + 20, 2) <= d.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return notZip();
    uint64_t count = le(d, end + 10, 2);
    uint64_t cdSize = le(d, end + 12, 4);
    uint64_t cdOffset = le(d, end + 16, 4);
    // A field filled with ones means that the real value is in the Zip64 end record, found through
    // the 20-byte locator right before this record. Without a locator the values are taken
    // literally.
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        if (end >= 20 && le(d, end - 20, 4) == kEnd64LocSig) {
            uint64_t at = le(d, end - 20 + 8, 8);
            // Comparing `at` with the size first keeps the subtraction from wrapping around.
            if (at > d.size() || d.size() - at < 56 || le(d, at, 4) != kEnd64Sig) {
                return notZip();
            }
            count = le(d, at + 32, 8);
            cdSize = le(d, at + 40, 8);
            cdOffset = le(d, at + 48, 8);
        }
    }
    // A directory record takes at least 46 bytes, so 460 bytes can hold no more than 10 entries.
    // This bounds `count` by the real data before it is used to reserve memory.
    if (cdOffset > d.size() || cdSize > d.size() - cdOffset || count > cdSize / 46) {
        return notZip();
    }

    size_t at = cdOffset;
    size_t cdEnd = cdOffset + cdSize;
    bool badMethod = false;
    z.entries_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        if (cdEnd - at < 46 || le(d, at, 4) != kCentralSig) return notZip();
        ZipEntry e;
        e.flags = static_cast<uint16_t>(le(d, at + 8, 2));
        e.method = static_cast<uint16_t>(le(d, at + 10, 2));
        e.crc = static_cast<uint32_t>(le(d, at + 16, 4));
        e.compressedSize = le(d, at + 20, 4);
        e.size = le(d, at + 24, 4);
        size_t nameLen = le(d, at + 28, 2);
        size_t extraLen = le(d, at + 30, 2);
        size_t commentLen = le(d, at + 32, 2);
        e.headerOffset = le(d, at + 42, 4);
        // Keeps `at` from passing `cdEnd`, which the unsigned subtractions here and at the top of
        // the loop rely on.
        if (cdEnd - at - 46 < nameLen + extraLen + commentLen) {
            return notZip();
        }
        e.name = std::string(d.substr(at + 46, nameLen));
        // The Zip64 extra field holds, in this order, whichever of the sizes and the
        // offset did not fit in 32 bits.
        std::string_view extra = d.substr(at + 46 + nameLen, extraLen);
        // Each extra field is a 2-byte tag, a 2-byte length and its data. A field that overruns
        // the area just ends the walk.
        for (size_t x = 0; x + 4 <= extra.size();) {
            uint64_t tag = le(extra, x, 2);
            size_t len = le(extra, x + 2, 2);
            if (x + 4 + len > extra.size()) break;
            if (tag == 0x0001) {
                std::string_view f = extra.substr(x + 4, len);
                size_t p = 0;
                // Values that did fit take no room in the field. With `size` and `headerOffset`
                // all ones but `compressedSize` 10, bytes 0 to 7 are the size and bytes 8 to 15
                // the offset.
                for (uint64_t* v : {&e.size, &e.compressedSize, &e.headerOffset}) {
                    if (*v != 0xFFFFFFFF) continue;
                    if (p + 8 > f.size()) return notZip();
                    *v = le(f, p, 8);
                    p += 8;
                }
            }
            x += 4 + len;
        }
        // Only noted here, so that a malformed record further on is still reported as not being a
        // zip. Bit 0 of the flags marks an encrypted entry.
        if ((e.method != 0 && e.method != 8) || (e.flags & 1) != 0) badMethod = true;
        at += 46 + nameLen + extraLen + commentLen;
        // Of two entries with the same name the first one counts.
        z.byName_.emplace(lookupKey(e.name), z.entries_.size());
        z.entries_.push_back(std::move(e));
    }
    if (badMethod) return tu::fail(std::string(kBadMethod));
    return z;
}

// The result points into `entries_`, so it must not be used after the reader is gone; null means
// no such name.
const ZipEntry* ZipReader::find(std::string_view name) const {
    auto it = byName_.find(lookupKey(name));
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

// A sink that returns false ends the read with success and without the size and checksum tests, so
// a caller that stops early must remember why. Pieces reach the sink before the checksum is known:
// on an error, what was received must be discarded.
tu::Result<void> ZipReader::read(const ZipEntry& e,
                                 const std::function<bool(std::string_view)>& sink) const {
    std::string_view d(data_);
    uint64_t h = e.headerOffset;
    if (h > d.size() || d.size() - h < 30 || le(d, h, 4) != kLocalSig) return notZip();
    // The name and extra lengths are read from the local header, since its extra field may differ
    // in length from the central one. Sizes and checksum come from the central directory.
    uint64_t start = h + 30 + le(d, h + 26, 2) + le(d, h + 28, 2);
    if (start > d.size() || d.size() - start < e.compressedSize) return notZip();
    std::string_view in = d.substr(start, e.compressedSize);

    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    if (e.method == 0) {
        if (e.compressedSize != e.size) return notZip();
        for (size_t p = 0; p < in.size(); p += inflate::kPiece) {
            std::string_view piece = in.substr(p, inflate::kPiece);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()),
                        static_cast<uInt>(piece.size()));
            if (!sink(piece)) return {};
        }
        total = in.size();
    } else if (e.method == 8) {
        auto done = inflate::ahead(in, e.size, sink);
        if (!done) return tu::fail(done.error());
        if (done->stopped) return {};
        crc = done->crc;
        total = e.size;
    } else {
        return tu::fail(std::string(kBadMethod));
    }
    if (total != e.size) return tu::fail(std::string(kCorrupt));
    if (crc != e.crc) return tu::fail(std::string(kChecksum));
    return {};
}

tu::Result<std::string> ZipReader::readAll(const ZipEntry& e, size_t limit) const {
    std::string out;
    bool tooBig = false;
    auto r = read(e, [&](std::string_view piece) {
        // Tested on the bytes that really arrive, before they are appended: with a limit of 10 and
        // 8 held, a piece of 2 is accepted and one of 3 refused.
        if (out.size() + piece.size() > limit) {
            tooBig = true;
            return false;
        }
        out.append(piece);
        return true;
    });
    if (!r) return tu::fail(r.error());
    if (tooBig) return tu::fail("zip: part " + e.name + " is too large");
    return out;
}

// begin() assigns these members straight to zlib's hooks; a type that differs stops the build
// here.
static_assert(std::is_same_v<decltype(ZipMemory::alloc), alloc_func>);
static_assert(std::is_same_v<decltype(ZipMemory::free), free_func>);

// The entry being written. It lives on the heap because zlib's state points back to its
// `z_stream`, which therefore must not move.
struct ZipWriter::Stream {
    z_stream zs{};
    bool open = false;  // the compressor started: deflateEnd is owed
    std::string name;
    size_t local = 0;  // offset of the local header
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
};

ZipWriter::ZipWriter(ZipMemory memory) : memory_(memory) {}

// Covers a writer destroyed between begin() and end().
ZipWriter::~ZipWriter() {
    if (entry_ && entry_->open) deflateEnd(&entry_->zs);
}

tu::Result<void> ZipWriter::add(std::string_view name, std::string_view content) {
    // Neither call returns a result: a failure in them stays in `error_`, and end() reports it.
    begin(name);
    write(content);
    return end();
}

void ZipWriter::failed(int rc) {
    if (!error_) error_ = tu::Error{"zip: compressing " + entry_->name + ": " + zError(rc)};
}

// The content is deflated in pieces straight behind the local header, which gets its
// sizes at the end: no buffer of the content's whole bound is ever filled.
void ZipWriter::begin(std::string_view name) {
    entry_ = std::make_unique<Stream>();
    entry_->name = name;
    entry_->local = out_.size();
    if (error_) return;
    // Set before deflateInit2, which already allocates through them. Its negative window bits
    // select raw deflate without a zlib header, as zip entries need.
    entry_->zs.zalloc = memory_.alloc;
    entry_->zs.zfree = memory_.free;
    entry_->zs.opaque = memory_.opaque;
    // Level 5: on sheet XML about twice as fast as the default level 6, for files
    // within a few tenths of a percent of the same size.
    int rc = deflateInit2(&entry_->zs, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return failed(rc);
    entry_->open = true;
    // Room for the local header, which end() overwrites with exactly as many bytes.
    out_.append(30 + name.size(), '\0');
}

void ZipWriter::write(std::string_view piece) {
    constexpr size_t kFeed = size_t{1} << 30;  // zlib counts its input in 32 bits
    while (!error_) {
        std::string_view part = piece.substr(0, kFeed);
        piece.remove_prefix(part.size());
        entry_->crc = crc32(entry_->crc, reinterpret_cast<const Bytef*>(part.data()),
                            static_cast<uInt>(part.size()));
        entry_->size += part.size();
        deflatePiece(part, false);
        if (piece.empty()) break;
    }
}

// Any result but progress fails the entry: Z_BUF_ERROR is only "nothing to do" while
// input is taken, and cannot come while the stream is finished into free room.
void ZipWriter::deflatePiece(std::string_view piece, bool last) {
    z_stream& zs = entry_->zs;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    zs.avail_in = static_cast<uInt>(piece.size());
    constexpr size_t kPiece = size_t{1} << 18;
    // Each round grows `out_` by one piece and cuts off what deflate left unused. The growth may
    // move the string, so `next_out` is set anew each time.
    for (;;) {
        size_t at = out_.size();
        out_.resize(at + kPiece);
        zs.next_out = reinterpret_cast<Bytef*>(out_.data() + at);
        zs.avail_out = static_cast<uInt>(kPiece);
        int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        out_.resize(out_.size() - zs.avail_out);
        if (last) {
            if (rc == Z_STREAM_END) return;
            if (rc != Z_OK) return failed(rc);
        } else {
            if (rc != Z_OK && rc != Z_BUF_ERROR) return failed(rc);
            // Room left over means that all input was taken. A full buffer may hide pending
            // output, so another round follows.
            if (zs.avail_out != 0) return;
        }
    }
}

tu::Result<void> ZipWriter::end() {
    if (!error_) deflatePiece({}, true);
    Stream& e = *entry_;
    if (e.open) {
        e.open = false;
        // Z_DATA_ERROR: the stream was left unfinished.
        if (int rc = deflateEnd(&e.zs); rc != Z_OK) failed(rc);
    }
    std::string_view name = e.name;
    // Everything behind the header and name is compressed data: with `local` 0, a 5-byte name and
    // 135 bytes in `out_`, that is 100. After an error the header room may never have been added,
    // and the subtraction could wrap.
    const uint64_t packed = error_ ? 0 : out_.size() - e.local - 30 - name.size();
    // The headers carry sizes and offsets in 32 bits: no Zip64 records are written.
    if (!error_ && (e.size > 0xFFFFFFFF || packed > 0xFFFFFFFF || e.local > 0xFFFFFFFF)) {
        error_ = tu::Error{"zip: part " + e.name + " is too large"};
    }
    if (error_) {
        entry_.reset();
        return tu::fail(*error_);
    }

    // Fixed time stamp 1980-01-01 00:00: the same rows always give the same bytes.
    auto header = [&](std::string& o, bool central) {
        put(o, central ? kCentralSig : kLocalSig, 4);
        if (central) put(o, 20, 2);  // made by
        put(o, 20, 2);               // needed
        put(o, 0, 2);                // flags
        put(o, 8, 2);                // deflated
        put(o, 0, 2);                // time
        // Day in bits 0 to 4, month in bits 5 to 8, years since 1980 above: 0x21 is 1 << 5 | 1,
        // the first of January 1980.
        put(o, 0x21, 2);             // date
        put(o, e.crc, 4);
        put(o, packed, 4);
        put(o, e.size, 4);
        put(o, name.size(), 2);
        put(o, 0, 2);  // extra
        if (central) {
            put(o, 0, 2);  // comment
            put(o, 0, 2);  // disk
            put(o, 0, 2);  // internal attributes
            put(o, 0, 4);  // external attributes
            put(o, e.local, 4);
        }
        o.append(name);
    };
    // Central records are collected apart, as they must follow the last entry's data.
    header(central_, true);
    std::string head;
    header(head, false);
    // Both lengths are 30 plus the name, so the compressed data behind does not shift.
    out_.replace(e.local, head.size(), head);
    ++count_;
    entry_.reset();
    return {};
}

tu::Result<std::string> ZipWriter::finish() {
    if (error_) return tu::fail(*error_);
    // Taken before the directory is appended, as the end record needs its starting offset.
    size_t cdOffset = out_.size();
    if (cdOffset > 0xFFFFFFFF || central_.size() > 0xFFFFFFFF) {
        return tu::fail("zip: archive is too large");
    }
    out_.append(central_);
    put(out_, kEndSig, 4);
    put(out_, 0, 2);
    put(out_, 0, 2);
    put(out_, count_, 2);
    put(out_, count_, 2);
    put(out_, central_.size(), 4);
    put(out_, cdOffset, 4);
    put(out_, 0, 2);
    central_.clear();
    count_ = 0;
    // `out_` is a member, so without the move the whole archive would be copied into the result.
    return std::move(out_);
}

}  // namespace xlsx
