// The ZIP container of an OOXML package: reading an archive held in memory (stored and
// deflated entries, Zip64 records, CRC check) and writing one (deflated entries).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "xlsx/texts.h"

namespace xlsx {

struct ZipEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t headerOffset = 0;
};

class ZipReader {
  public:
    // Takes the whole archive. Fails with kNotZip (tu::Error::Kind::notWorkbook) when it is not a
    // ZIP archive, and with kBadMethod when an entry uses a method other than stored or deflated,
    // or is encrypted.
    static tu::Result<ZipReader> open(std::string data);

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Part names are compared without regard to case, as OPC requires, and a backslash
    // counts as a slash. Of entries whose names compare equal the first one in the
    // central directory is found.
    const ZipEntry* find(std::string_view name) const;

    // Streams the entry's content to `sink` in pieces of at most 64 KiB; the sink
    // returns false to stop early (then neither size nor CRC is checked). The whole
    // content is checked against the CRC and size of the central directory.
    tu::Result<void> read(const ZipEntry& e,
                          const std::function<bool(std::string_view)>& sink) const;
    // The whole content, failing when it is longer than `limit`.
    tu::Result<std::string> readAll(const ZipEntry& e, size_t limit) const;

  private:
    std::string data_;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, size_t> byName_;
};

// Where the compressor takes its memory: zlib's allocation functions (the types of
// zlib's alloc_func and free_func). Left empty, zlib's own, malloc and free.
struct ZipMemory {
    void* (*alloc)(void* opaque, unsigned items, unsigned size) = nullptr;
    void (*free)(void* opaque, void* address) = nullptr;
    void* opaque = nullptr;
};

// Builds an archive in memory; every entry is deflated.
class ZipWriter {
  public:
    explicit ZipWriter(ZipMemory memory = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    tu::Result<void> add(std::string_view name, std::string_view content);
    // An entry whose content comes in pieces: begin, any number of writes, end. A
    // compressor that fails (out of memory) is reported by end; the writes after it
    // add nothing.
    void begin(std::string_view name);
    void write(std::string_view piece);
    tu::Result<void> end();
    // Appends the central directory and returns the finished archive; fails when an
    // entry failed, so that no archive with a damaged entry is ever handed out.
    tu::Result<std::string> finish();

  private:
    void deflatePiece(std::string_view piece, bool last);
    void failed(int rc);

    ZipMemory memory_;
    std::string out_;
    std::string central_;
    uint16_t count_ = 0;
    struct Stream;
    std::unique_ptr<Stream> entry_;   // the entry being written
    std::optional<tu::Error> error_;  // the first entry that failed, with the reason
};

}  // namespace xlsx
