// SHA-256 against the examples of FIPS 180-4 and the NIST vectors around the padding's
// block edge, whole and added in pieces.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace tu {
namespace {

struct DigestCase {
    std::string name;
    std::string input;
    std::string digest;
};

class Sha256Digest : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Digest, WholeAndInPieces) {
    const DigestCase& c = GetParam();
    EXPECT_EQ(sha256Hex(c.input), c.digest);
    // The sizes lie on both sides of the 64-byte block, so input is carried over partly filled
    // blocks as well as handed over in whole ones.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}}) {
        Sha256 s;
        // substr shortens the last piece to what is left. For the empty input the loop does not
        // run, so finish works on an object that was given nothing.
        for (size_t at = 0; at < c.input.size(); at += piece)
            s.add(std::string_view(c.input).substr(at, piece));
        EXPECT_EQ(hexDigest(s.finish()), c.digest) << "pieces of " << piece;
    }
}

// Padding adds one marker byte and an eight-byte length. With 55 bytes that makes 55 + 1 + 8 = 64,
// exactly one block; 56 bytes need a second block, and 64 bytes leave the padding a block of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256Digest,
    testing::Values(
        DigestCase{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"abc", "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"a million a", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        DigestCase{"fifty-five bytes", std::string(55, 'a'),
                   "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        DigestCase{"fifty-six bytes", std::string(56, 'a'),
                   "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        DigestCase{"sixty-four bytes", std::string(64, 'a'),
                   "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"}),
    testsupport::CaseName());

}  // namespace
}  // namespace tu
