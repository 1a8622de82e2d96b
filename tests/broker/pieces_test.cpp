// Pieces, the cipher and the error table.

#include <gtest/gtest.h>

#include <set>

#include "broker/Hash.h"
#include "broker/MFunStr.h"
#include "broker/Rpcberr.h"

using namespace kmq;

TEST(Piece, Table) {
    struct Row {
        const char* text;
        const char* delim;
        int first, last;
        const char* expected;
    };
    // A last piece of 0 means just the first one asked for: 2,0 gives "b". Piece 0 counts as an
    // empty piece before the text, so 0,2 gives "^a^b". A range past the end stops at the last
    // piece, and in "a^b^" the empty piece at the end is dropped with its delimiter. With an empty
    // delimiter the whole text is piece 1.
    const Row rows[] = {
        {"a^b^c", "^", 2, 0, "b"},
        {"a^b^c", "^", 2, 3, "b^c"},
        {"a^b^c", "^", 4, 0, ""},
        {"a^b^c", "^", 0, 0, ""},
        {"a^b^c", "^", 1, 0, "a"},
        {"a^b^c", "^", 3, 2, ""},
        {"a^^c", "^", 1, 3, "a^^c"},
        {"a^^c", "^", 2, 0, ""},
        {"a^b^", "^", 1, 3, "a^b"},
        {"a;;b", ";;", 2, 0, "b"},
        {"abc", "", 1, 0, "abc"},
        {"abc", "", 2, 0, ""},
        {"", "^", 1, 0, ""},
        {"^a", "^", 1, 2, "^a"},
        {"a^b^c", "^", 0, 2, "^a^b"},
        {"a^b^c", "^", 1, 99, "a^b^c"},
        {"(400) SOUTH", "(", 2, 0, "400) SOUTH"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Piece(r.text, r.delim, r.first, r.last), r.expected)
            << r.text << " [" << r.delim << "] " << r.first << ".." << r.last;
}

TEST(Cipher, DefaultRowsAreArrangementsOfOneSetWithoutCaret) {
    const CipherRows& rows = DefaultCipherRows();
    for (const std::string& row : rows) {
        EXPECT_EQ(row.size(), 94u);
        EXPECT_EQ(row.find('^'), std::string::npos);
        // 94 characters of which 94 are different means that none repeats, so a position in a row
        // can be found again from its character.
        EXPECT_EQ(std::set<char>(row.begin(), row.end()).size(), 94u);
    }
}

TEST(Cipher, EncryptShapeAndRoundTrip) {
    std::set<std::pair<char, char>> rowPairs;
    // The rows are drawn at random, so one round would prove little.
    for (int i = 0; i < 400; ++i) {
        const std::string plain = "DEMO1234;DEMO1234!";
        const std::string c = Encrypt(plain);
        // The two extra characters carry the row numbers, one before the text and one after it.
        // Each is the row index plus 32, so the 20 rows give 32 to 51.
        ASSERT_EQ(c.size(), plain.size() + 2);
        ASSERT_GE(c.front(), 32);
        ASSERT_LE(c.front(), 51);
        ASSERT_GE(c.back(), 32);
        ASSERT_LE(c.back(), 51);
        ASSERT_NE(c.front(), c.back()) << "source and target row must differ";
        EXPECT_EQ(c.find('^'), std::string::npos);
        // The "?" makes a refused decryption compare unequal instead of throwing.
        ASSERT_EQ(Decrypt(c).value_or("?"), plain);
        rowPairs.insert({c.front(), c.back()});
    }
    // A generator seeded once draws many row pairs, not the same pair per clock tick.
    EXPECT_GT(rowPairs.size(), 50u);
    // An empty text still gets its two row characters.
    const std::string empty = Encrypt("");
    EXPECT_EQ(empty.size(), 2u);
    EXPECT_NE(empty[0], empty[1]);
    // Characters outside the rows pass through unchanged.
    const std::string ctl = Encrypt("\x01\xff^");
    // Position 0 holds the row character, so the text starts at 1.
    EXPECT_EQ(ctl.substr(1, 3), "\x01\xff^");
}

TEST(Cipher, SubstituteCharsMapsByPosition) {
    const CipherRows& rows = DefaultCipherRows();
    // Taking the text from row 3 itself keeps the test independent of the characters in the rows:
    // positions 10 to 14 of row 3 must become positions 10 to 14 of row 7.
    const std::string text = rows[3].substr(10, 5);
    EXPECT_EQ(SubstituteChars(text, 3, 7, rows), rows[7].substr(10, 5));
}

TEST(Cipher, MalformedFilesAreRefusedWithAReason) {
    std::string good;
    for (const std::string& r : DefaultCipherRows()) good += r + "\n";
    std::string error;
    EXPECT_TRUE(ParseCipherRows(good, &error).has_value()) << error;

    std::string shortRow = good;
    // Removing one character leaves the line break in place, so the first row is short by one.
    // Rows are numbered from 1 in the message.
    shortRow.erase(5, 1);
    EXPECT_FALSE(ParseCipherRows(shortRow, &error));
    EXPECT_EQ(error, "row 1 has 93 characters, not 94");

    std::string repeated = good;
    // Overwriting keeps the length at 94, so the length check passes and the repeat is what gets
    // reported.
    repeated[1] = repeated[0];
    EXPECT_FALSE(ParseCipherRows(repeated, &error));
    EXPECT_NE(error.find("repeats"), std::string::npos);

    // A row takes 95 characters with its line break, so this keeps exactly 19 whole rows.
    EXPECT_FALSE(ParseCipherRows(good.substr(0, 95 * 19), &error));
    EXPECT_EQ(error, "expected 20 rows, found 19");
}

TEST(BrokerError, MessagesAndMnemonics) {
    struct Row {
        const char* action;
        int code;
        int lastSocketError;
        int number;
        const char* mnemonic;
    };
    // Code 0 takes the last socket error instead, so 0 with 10061 gives 10061. A positive code is
    // used as it is, and a negative one becomes 0 even when a socket error is set. A number
    // without a known name is its own mnemonic, as with 12345.
    const Row rows[] = {
        {"connect", 0, 10061, 10061, "WSAECONNREFUSED"},
        {"recv", 0, 10004, 10004, "WSAEINTR"},
        {"x", 12345, 0, 12345, "12345"},
        {"M ERROR AT LINE", 20002, 0, 20002, "M Error - Use ^ZVER"},
        {"y", 0, 0, 0, "0"},
        {"z", -3, 10061, 0, "0"},
        {"store connection", 20005, 0, 20005, "BrokerConnections list could not be created"},
        {"", 20201, 0, 20201, "Remote procedure not registered to application."},
        {"", 11001, 0, 11001, "WSAHOST_NOT_FOUND"},
    };
    for (const Row& r : rows) {
        SetLastSocketError(r.lastSocketError);
        try {
            RaiseBrokerError(r.action, r.code);
        } catch (const EBrokerError& e) {
            EXPECT_EQ(e.Code, r.number);
            EXPECT_EQ(e.Mnemonic, r.mnemonic);
            EXPECT_EQ(e.Action, r.action);
            EXPECT_EQ(std::string(e.what()), std::string("Error encountered.\r\nFunction was: ") +
                                                 r.action + "\r\nError was: " + r.mnemonic);
        }
    }
    // The last socket error outlives the loop, so it is cleared for the tests that follow.
    SetLastSocketError(0);
}
