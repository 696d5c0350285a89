/*
 * Checks the wire encoders and decoders against each other, and the address parser and formatter
 * against fixed text. Messages are encoded, decoded and compared. Most refusals then start from a
 * well-formed encoding and damage one spot through small copying helpers, so a case fails for the
 * reason it names. Those cases use byte offsets counted from the message layout, so a change of
 * field order or width in the encoders must be followed here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/net/net.h"
#include "platform/net/wire.h"

using namespace platform::net;

namespace {

// The struct starts zeroed and strncpy writes at most MAX_NAME bytes into an array one byte
// longer, so the name stays NUL-ended even when it is cut.
Control Hello(const char *name)
{
    Control c{};
    c.kind = CONTROL_HELLO;
    std::memcpy(c.guid.bytes, "0123456789abcdef", 16);
    std::strncpy(c.name, name, MAX_NAME);
    return c;
}

// Ids start at 1 and names at P0, so Welcome(2) carries players 1 and 2, which agree with the
// hostid and id set here. The count may not exceed MAX_PLAYERS, the size of the players array.
Control Welcome(uint32_t count)
{
    Control c{};
    c.kind = CONTROL_WELCOME;
    c.id = 2;
    c.hostid = 1;
    c.maxplayers = 8;
    c.count = count;
    for (uint32_t i = 0; i < count; i++) {
        c.players[i].id = i + 1;
        std::snprintf(c.players[i].name, sizeof(c.players[i].name), "P%u", i);
    }
    return c;
}

// Takes the buffer by value, so the caller's message stays whole for the next case. An offset
// outside the message throws from at() and so fails the test.
std::vector<uint8_t> With(std::vector<uint8_t> b, size_t at, uint8_t value)
{
    b.at(at) = value;
    return b;
}

// Drops n bytes from the end; n may not exceed the size, or the subtraction would wrap.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

std::vector<uint8_t> Grow(std::vector<uint8_t> b, size_t n)
{
    b.resize(b.size() + n, 0x41);
    return b;
}

}  // namespace

TEST(Wire, ControlMessagesRoundTrip)
{
    Control joined{};
    joined.kind = CONTROL_JOINED;
    joined.id = 7;
    std::strcpy(joined.name, "Seven");
    Control left{};
    left.kind = CONTROL_LEFT;
    left.id = 9;
    Control end{};
    end.kind = CONTROL_TERMINATE;
    for (const Control &c : {Hello("Ann"), Hello(""), Welcome(2), Welcome(MAX_PLAYERS), joined, left, end}) {
        const std::vector<uint8_t> bytes = EncodeControl(c);
        Control back;
        ASSERT_TRUE(DecodeControl(bytes.data(), bytes.size(), &back)) << c.kind;
        EXPECT_EQ(back.kind, c.kind);
        EXPECT_EQ(back.id, c.id);
        EXPECT_STREQ(back.name, c.name);
        EXPECT_EQ(back.count, c.count);
        // Encoding the decoded message again also covers the fields not compared one by one above,
        // such as the guid, hostid and the player list.
        EXPECT_EQ(EncodeControl(back), bytes);
    }
}

TEST(Wire, BadControlMessagesAreRefused)
{
    const std::vector<uint8_t> hello = EncodeControl(Hello("Ann"));
    std::vector<uint8_t> welcome = EncodeControl(Welcome(2));
    // Offset of the player count in a WELCOME: header 8, id 4, hostid 4, guid 16, maxplayers 4,
    // which makes 36. Values are little-endian, so changing this one byte sets the low byte of the
    // count.
    const size_t countat = 8 + 4 + 4 + 16 + 4;
    std::vector<uint8_t> toomany = With(welcome, countat, MAX_PLAYERS + 1);
    std::vector<uint8_t> longname = hello;
    // The length byte follows the header and guid, at 24. It is set to 64 and the message resized
    // to hold exactly 64 name bytes, so the length limit alone can refuse it, not a short buffer.
    longname[8 + 16] = MAX_NAME + 1;
    longname.resize(8 + 16 + 1 + MAX_NAME + 1, 'x');
    struct Case {
        std::vector<uint8_t> bytes;
        const char *why;
    };
    const Case cases[] = {
        {{}, "empty"},
        {Cut(hello, hello.size() - 7), "shorter than its header"},
        {With(hello, 0, 'Y'), "wrong magic"},
        {With(hello, 4, 2), "another version"},
        {With(hello, 6, 77), "unknown kind"},
        {Cut(hello, 1), "name cut short"},
        {Grow(hello, 1), "trailing byte"},
        {With(hello, 8 + 16 + 1, 0), "zero byte in the name"},
        {longname, "name longer than allowed"},
        {toomany, "more players than a session holds"},
        {With(welcome, countat, 3), "count above the players sent"},
        {With(welcome, countat, 1), "count below the players sent"},
    };
    for (const Case &c : cases) {
        Control out;
        EXPECT_FALSE(DecodeControl(c.bytes.data(), c.bytes.size(), &out)) << c.why;
    }
}

TEST(Wire, DataQueryAndResponseSizes)
{
    Data d;
    const std::vector<uint8_t> empty = EncodeData(3, 0, nullptr, 0);
    ASSERT_TRUE(DecodeData(empty.data(), empty.size(), &d));
    EXPECT_EQ(d.from, 3u);
    EXPECT_EQ(d.size, 0u);
    const std::vector<uint8_t> largest(DATA_HEADER + MAX_PAYLOAD);
    EXPECT_TRUE(DecodeData(largest.data(), largest.size(), &d));
    EXPECT_EQ(d.size, MAX_PAYLOAD);
    const std::vector<uint8_t> toolarge(DATA_HEADER + MAX_PAYLOAD + 1);
    EXPECT_FALSE(DecodeData(toolarge.data(), toolarge.size(), &d));
    // Seven bytes are one short of the from and to fields.
    EXPECT_FALSE(DecodeData(empty.data(), 7, &d));

    Query q{};
    q.token = 42;
    const std::vector<uint8_t> query = EncodeQuery(q);
    Query qb;
    EXPECT_EQ(query.size(), QUERY_SIZE);
    EXPECT_TRUE(DecodeQuery(query.data(), query.size(), &qb));
    EXPECT_EQ(qb.token, 42u);
    EXPECT_FALSE(DecodeQuery(query.data(), query.size() - 1, &qb));
    EXPECT_FALSE(DecodeQuery(With(query, 6, 1).data(), query.size(), &qb));

    Response r{};
    r.token = 5;
    r.players = 2;
    r.maxplayers = 8;
    std::strcpy(r.name, "Race");
    const std::vector<uint8_t> response = EncodeResponse(r);
    Response rb;
    ASSERT_TRUE(DecodeResponse(response.data(), response.size(), &rb));
    EXPECT_STREQ(rb.name, "Race");
    EXPECT_FALSE(DecodeResponse(response.data(), response.size() - 1, &rb));
    // The low byte of players sits at 28, after header, token and instance. 200 is above
    // MAX_PLAYERS, while the message keeps its right length.
    EXPECT_FALSE(DecodeResponse(With(response, 8 + 4 + 16, 200).data(), response.size(), &rb)) << "players";
}

TEST(Wire, AddressesParseOnlyInTheirForm)
{
    struct Case {
        const char *text;
        bool ok;
        uint32_t ip;
        uint16_t port;
    };
    // An address without a port parses with port 0, but a port written out must be 1 to 65535, so
    // an explicit 0 is refused. Text left over after the address or port is refused too.
    const Case cases[] = {
        {"127.0.0.1", true, IP_LOOPBACK, 0},
        {"10.1.2.3:2400", true, 0x0A010203, 2400},
        {"255.255.255.255", true, IP_BROADCAST, 0},
        {"", false, 0, 0},
        {"256.0.0.1", false, 0, 0},
        {"1.2.3", false, 0, 0},
        {"1.2.3.4:", false, 0, 0},
        {"1.2.3.4:0", false, 0, 0},
        {"1.2.3.4:70000", false, 0, 0},
        {"1.2.3.4:80x", false, 0, 0},
        {"1.2.3.4x", false, 0, 0},
        {"host.example", false, 0, 0},
    };
    for (const Case &c : cases) {
        Address a{};
        EXPECT_EQ(ParseAddress(c.text, &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.ip, c.ip) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
    char text[32];
    FormatAddress(Address{IP_LOOPBACK, 2400}, text, sizeof(text));
    EXPECT_STREQ(text, "127.0.0.1:2400");
}
