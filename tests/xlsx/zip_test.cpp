/*
 * Exercises the zip reader, the zip writer and the inflaters against archives built in memory. The
 * round-trip tests feed ZipWriter or rawZip output to ZipReader::open, look entries up by name and
 * compare what readAll returns. The damage table starts from one small archive, changes or
 * misdeclares a part of it, and states whether opening or reading must fail. The last test skips
 * the zip container and runs three inflaters over the same raw deflate streams, checking content,
 * CRC, error text and how they react to a sink that stops or throws.
 */
#include "xlsx/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>

#include "support/cases.h"
#include "xlsx/inflate/inflate.h"
#include "xlsx/pkg.h"

namespace xlsx::test {
namespace {

// Folds a missing entry and a read error into the returned string, so a failed EXPECT_EQ prints
// the cause. The limit passed to readAll is 1 MiB, which must stay above the largest content read
// through here, 300000 bytes.
std::string readEntry(const ZipReader& z, const char* name) {
    const ZipEntry* e = z.find(name);
    if (e == nullptr) return "(missing)";
    auto r = z.readAll(*e, 1 << 20);
    return r ? *r : r.error().text;
}

TEST(Zip, WriterOutputReadsBack) {
    ZipWriter w;
    std::string big(300000, 'x');
    // 7 and 26 share no factor, so the letters run through the whole alphabet: offsets 0, 7, 14,
    // 21 and 28 get a, h, o, v and c. The bytes between stay 'x'.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    w.add("[Content_Types].xml", "<Types/>");
    w.add("xl/big.xml", big);
    w.add("empty", "");
    auto z = ZipReader::open(w.finish().value());
    ASSERT_TRUE(z) << z.error().text;
    EXPECT_EQ(z->entries().size(), 3u);
    // The case differs from the name that was added, so this holds only if lookup ignores case.
    EXPECT_EQ(readEntry(*z, "[content_types].XML"), "<Types/>");
    EXPECT_EQ(readEntry(*z, "xl/big.xml"), big);
    EXPECT_EQ(readEntry(*z, "empty"), "");
    EXPECT_EQ(readEntry(*z, "other"), "(missing)");
    // The entry is intact but holds 300000 bytes, so the limit of 1000 alone must make this read
    // fail.
    auto tooBig = z->readAll(*z->find("xl/big.xml"), 1000);
    EXPECT_FALSE(tooBig);
}

TEST(Zip, StoredAndZip64Archives) {
    for (bool zip64 : {false, true}) {
        auto z = ZipReader::open(rawZip({stored("a.txt", "alpha"), stored("b/c.txt", "")}, zip64));
        ASSERT_TRUE(z) << z.error().text;
        EXPECT_EQ(readEntry(*z, "a.txt"), "alpha") << zip64;
        EXPECT_EQ(readEntry(*z, "b/c.txt"), "") << zip64;
    }
}

// A small deflated archive, and the same with one byte changed.
const std::string& goodArchive() {
    // A function-local static is built on the first call, so the archive is ready whenever the
    // initialiser of kDamaged asks for it. Later calls return the same bytes, which keeps offsets
    // taken from one call valid in another.
    static const std::string good = [] {
        ZipWriter w;
        w.add("part.xml", std::string(5000, 'p'));
        return w.finish().value();
    }();
    return good;
}

// Works on a copy, so the shared archive stays intact for the other rows.
std::string withByte(size_t at, char v) {
    std::string s = goodArchive();
    s[at] = v;
    return s;
}

size_t central() {
    // Finds the signature that starts a central directory header. Offsets are counted from there:
    // the CRC field begins 16 bytes in, which is the byte the "crc wrong" row flips.
    return goodArchive().find("PK\x01\x02");
}

std::string lzmaArchive() {
    RawEntry lzma = stored("x.xml", "abc");
    lzma.method = 14;
    return rawZip({lzma});
}

// An archive of one deflated entry holding `content` that declares `declared` bytes.
std::string declaring(const std::string& content, uint64_t declared) {
    std::string out = deflateFlushed(content, Z_FINISH);
    RawEntry e;
    e.name = "part.xml";
    e.method = 8;
    e.data = std::move(out);
    // The CRC is that of the real content, so the declared size is the only false field and a
    // refusal can't be put down to the checksum.
    e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                        static_cast<uInt>(content.size())));
    e.size = declared;
    // A 32-bit size field reserves 0xFFFFFFFF to mean that the size is in the zip64 field. The 4
    // GiB row declares 4294967296 and so needs zip64; 9 MiB, 9437184, does not.
    return rawZip({e}, declared >= 0xFFFFFFFF);
}

struct DamagedCase {
    const char* name;
    std::string archive;
    const char* openError;  // nullptr: opens, then reading the entry fails with readError
    // Ignored when openError is set. If both are nullptr, the read must still fail, but with any
    // message: a changed deflate byte may surface in more than one way.
    const char* readError;
};

class ZipDamaged : public testing::TestWithParam<DamagedCase> {};

TEST_P(ZipDamaged, Refused) {
    const DamagedCase& c = GetParam();
    auto z = ZipReader::open(c.archive);
    if (c.openError) {
        ASSERT_FALSE(z);
        EXPECT_EQ(z.error().text, c.openError);
        // Without an archive there is no entry to read, so the rest applies only to rows that
        // open.
        return;
    }
    ASSERT_TRUE(z) << z.error().text;
    // Each archive that gets this far has a single entry. The rows declaring 9 MiB and 4 GiB
    // exceed this 1 MiB limit, yet must report corrupt data.
    auto r = z->readAll(z->entries().at(0), 1 << 20);
    ASSERT_FALSE(r);
    if (c.readError) {
        EXPECT_EQ(r.error().text, c.readError);
    }
}

const DamagedCase kDamaged[] = {
    {"empty", "", "zip: not a valid zip file", nullptr},
    {"text", "just some text, long enough to hold an end record", "zip: not a valid zip file",
     nullptr},
    {"cut in half", goodArchive().substr(0, goodArchive().size() / 2), "zip: not a valid zip file",
     nullptr},
    {"end record only", goodArchive().substr(goodArchive().size() - 22),
     "zip: not a valid zip file", nullptr},
    {"central directory damaged", withByte(central() + 1, 'X'), "zip: not a valid zip file",
     nullptr},
    {"method 14", lzmaArchive(), "zip: unsupported compression algorithm", nullptr},
    {"crc wrong", withByte(central() + 16, static_cast<char>(goodArchive()[central() + 16] ^ 1)),
     nullptr, "zip: checksum error"},
    {"local header damaged", withByte(0, 'X'), nullptr, "zip: not a valid zip file"},
    {"deflate data damaged", withByte(40, static_cast<char>(0xFF)), nullptr, nullptr},
    // the declared size is the file's word, not the data's: a part that inflates to
    // more or fewer bytes is refused
    {"inflates to more than declared", declaring(std::string(5000, 'p'), 4999), nullptr,
     "zip: corrupt compressed data"},
    {"inflates to fewer than declared", declaring(std::string(5000, 'p'), 5001), nullptr,
     "zip: corrupt compressed data"},
    {"empty, declared one byte", declaring("", 1), nullptr, "zip: corrupt compressed data"},
    {"declares 9 MiB, holds 5000 bytes", declaring(std::string(5000, 'p'), 9 << 20), nullptr,
     "zip: corrupt compressed data"},
    {"declares 4 GiB, holds 5000 bytes", declaring(std::string(5000, 'p'), uint64_t{1} << 32),
     nullptr, "zip: corrupt compressed data"},
};
// googletest requires unique parameter names made of letters, digits and underscores, so rows such
// as "cut in half" need a name generator.
INSTANTIATE_TEST_SUITE_P(, ZipDamaged, testing::ValuesIn(kDamaged), testsupport::CaseName{});

// The build's inflater, the same a few pieces ahead on a thread of its own, and zlib's
// (the one the Windows build uses) give the same content, CRC and verdict for every
// stream: the Linux tests then cover all three.
TEST(ZipInflaters, AgreeOnEveryStream) {
    std::string text(1500000, 'x');  // large enough to be inflated ahead, in many pieces
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    std::string data = deflateFlushed(text, Z_FINISH);
    std::string damaged = data;
    // XOR with a nonzero value is certain to change the byte, whatever it held.
    damaged[damaged.size() / 2] ^= 0x55;
    // Bytes after the end block are tolerated, but the end block itself is required: a sync flush
    // emits all the content without one and must fail. Likewise, empty content is a valid stream,
    // while no input at all is an error even with 0 bytes declared.
    struct Case {
        const char* name;
        std::string in;
        uint64_t declared;
        bool ok;
    } cases[] = {
        {"whole", data, text.size(), true},
        {"bytes after the stream's end", data + "trailing", text.size(), true},
        {"empty content", deflateFlushed("", Z_FINISH), 0, true},
        {"more than declared", data, text.size() - 1, false},
        {"fewer than declared", data, text.size() + 1, false},
        {"stream cut short", data.substr(0, data.size() / 2), text.size(), false},
        {"no end block", deflateFlushed(text, Z_SYNC_FLUSH), text.size(), false},
        {"no data", "", 0, false},
        {"damaged", damaged, text.size(), false},
    };
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    using Inflater =
        tu::Result<inflate::Done> (*)(std::string_view, uint64_t, const inflate::Sink&);
    const std::pair<const char*, Inflater> inflaters[] = {
        {"the build's", &inflate::entry},
        {"ahead", &inflate::ahead},
        {"zlib's", &inflate::inflateStream},
    };
    for (const Case& c : cases) {
        for (auto [name, inflater] : inflaters) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            std::string got;
            auto r = inflater(c.in, c.declared, [&](std::string_view p) {
                got.append(p);
                return true;
            });
            if (!c.ok) {
                ASSERT_FALSE(r);
                // The inflaters must agree on the error text too. What the sink received before
                // the failure is not checked.
                EXPECT_EQ(r.error().text, kCorrupt);
                continue;
            }
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_FALSE(r->stopped);
            EXPECT_EQ(got.size(), c.declared);
            // The empty case declares 0 bytes, so it skips the comparison with text and its CRC.
            if (c.declared == text.size()) {
                // EXPECT_TRUE keeps a mismatch from printing two strings of 1.5 million bytes.
                EXPECT_TRUE(got == text);
                EXPECT_EQ(r->crc, crc);
            }
        }
    }
    // A sink that has seen enough stops each inflater there: at once, or once the one
    // ahead has filled every piece it may hold.
    for (auto [name, inflater] : inflaters) {
        // The sink returns false on call number `enough`: the first call for 1, the twentieth
        // after nineteen true results for 20. Stopping counts as success with `stopped` set, and
        // the equal count proves no call follows the false. The text must yield at least 20 pieces
        // for this.
        for (size_t enough : {1, 20}) {
            SCOPED_TRACE(std::string(name) + ", stopped after " + std::to_string(enough));
            size_t pieces = 0;
            auto r =
                inflater(data, text.size(), [&](std::string_view) { return ++pieces < enough; });
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->stopped);
            EXPECT_EQ(pieces, enough);
        }
    }
    // A sink that throws leaves the thread ahead stopped and joined, and the exception
    // reaches the caller.
    size_t pieces = 0;
    auto throwing = [&](std::string_view) {
        if (++pieces == 3) throw std::runtime_error("sink failed");
        return true;
    };
    EXPECT_THROW((void)inflate::ahead(data, text.size(), throwing), std::runtime_error);
    // The throw came on the third call, so a higher count would mean the sink was called again
    // after it.
    EXPECT_EQ(pieces, 3u);
}

}  // namespace
}  // namespace xlsx::test
