/*
 * Checks the host-key helpers on fixed inputs: the SHA-256 digest, Base64 with and without
 * padding, reading the key type from a key blob, and formatting a known_hosts line and name. It
 * also checks whether known_hosts text names a given host and port. Every result is compared with
 * a literal; Hex turns a digest into text so it can be compared with written digests.
 */
#include "remote/HostKey.h"

#include <gtest/gtest.h>

namespace tovra::remote {
namespace {

// Each byte becomes two lowercase hex digits, high nibble first. 0xe3 gives "e3", so 32 bytes give
// 64 characters.
std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

TEST(HostKey, Sha256OfKnownTexts) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first padded block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Sha256(c.text)), c.digest) << c.text.size();
    }
}

TEST(HostKey, Base64WithAndWithoutPadding) {
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("foob", false), "Zm9vYg");
    // 0xff 0xfe encodes as "//4=", so value 63 uses '/', not a URL-safe character.
    EXPECT_EQ(Base64(std::string("\xff\xfe", 2)), "//4=");
}

TEST(HostKey, TypeAndKnownHostsLine) {
    // The blob is a 4-byte big-endian length of 11, then the 11-character type, then a second
    // string of length 2: 21 bytes in all. A length of 64 with nothing after it gives an empty
    // type, and so does a type holding a space.
    const std::string blob = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x02xy", 21);
    EXPECT_EQ(HostKeyType(blob), "ssh-ed25519");
    EXPECT_EQ(HostKeyType(std::string("\0\0\0\x40", 4)), "");
    EXPECT_EQ(HostKeyType(std::string("\0\0\0\x03a b", 7)), "");
    EXPECT_EQ(KnownHostsLine("127.0.0.1", 2222, blob),
              "[127.0.0.1]:2222 ssh-ed25519 " + Base64(blob) + "\n");
    // At port 22 the name stays bare, with no brackets.
    EXPECT_EQ(KnownHostsName("example.org", 22), "example.org");
}

TEST(HostKey, KnownHostsNamesTheHostWithAnyKey) {
    const std::string known = "# comment\n"
                              "example.org,192.0.2.1 ssh-ed25519 AAAA\n"
                              "[127.0.0.1]:2222 sk-ssh-ed25519@openssh.com AAAA\n"
                              "@cert-authority [ca.example]:2022 ssh-rsa AAAA\n"
                              "!banned.example,*.example ssh-rsa AAAA\n"
                              "|1|c2FsdA==|aGFzaA== ssh-ed25519 AAAA\n";
    struct Case {
        const char* host;
        int port;
        bool named;
    };
    // The bracketed form matches only its own port, and a bare name matches only port 22. A
    // negated pattern keeps its host unnamed even though *.example on the same line would match
    // it. The hashed line names none of these hosts.
    const Case cases[] = {
        {"example.org", 22, true},    {"192.0.2.1", 22, true},    {"127.0.0.1", 2222, true},
        {"127.0.0.1", 22, false},     {"ca.example", 2022, true}, {"banned.example", 22, false},
        {"example.org", 2222, false}, {"other.org", 22, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KnownHostsNamesHost(known, c.host, c.port), c.named) << c.host << ":" << c.port;
    }
}

} // namespace
} // namespace tovra::remote
