// What one signed-on session may do to data that is not its own, and how much it may make
// the devserver hold: unfinished reviews are changed only by their creator (unless the
// server shares them), and mail drafts, list parameters and section texts have byte caps
// answered with "-1^" and the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "broker/MFunStr.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DevServer.h"

using kmq::Piece;
using kmqtest::DevServer;
using kmqtest::ListOf;
using kmqtest::Lit;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

std::unique_ptr<RawClient> SignedOn(DevServer& server, const std::string& access) {
    auto c = std::make_unique<RawClient>(server.port());
    c->signOnWithContext(access, access + "!");
    return c;
}

Lines Store(RawClient& c, const std::string& section, const std::string& ien, const Lines& block) {
    return c.lines("QELD OUTCOME SECTION TEXT", {Lit(section), Lit(ien), Lit("1"), ListOf(block)});
}

// A fresh Pre/Post review of patient 1 made by c, its section stored.
std::string StoredPrePost(RawClient& c) {
    const std::string ien =
        Piece(c.lines("QELD CREATE OUTCOME", {Lit("1"), Lit("I"), Lit("R")}).at(0), 2);
    EXPECT_EQ(Store(c, "1", ien, {"PRE/POST"}), Lines{"1^Section 1 stored."});
    return ien;
}

const char kNotYours[] =
    "-1^This review was started by another user; only that user may change it.";

// ---- cross-user writes ----

struct CrossUserCase {
    const char* name;
    bool shared;         // the server runs with --shared-reviews
    const char* writer;  // access code of the user who writes (DEMO1234 made the reviews)
    bool allowed;
};

class CrossUser : public ::testing::TestWithParam<CrossUserCase> {};

TEST_P(CrossUser, OnlyTheCreatorChangesAnUnfinishedReview) {
    const CrossUserCase& c = GetParam();
    DevServer server(c.shared ? std::vector<std::string>{"--shared-reviews"}
                              : std::vector<std::string>{});
    auto creator = SignedOn(server, "DEMO1234");
    auto writer = SignedOn(server, c.writer);

    // The seeded open Annual review 3 was started by DEMO,USER and holds sections 1 and 2.
    const Lines before = writer->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("3")});
    const Lines stored = Store(*writer, "1", "3", {"OVERWRITTEN"});
    const Lines after = creator->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("3")});
    const std::string prePost = StoredPrePost(*creator);
    const Lines completed = writer->lines("QELD SET RECORD STATUS", {Lit(prePost), Lit("C")});
    const std::string status = Piece(creator->lines("QELD GET PT OUTCOMES", {Lit("1")}).back(), 5);
    if (c.allowed) {
        EXPECT_EQ(stored, Lines{"1^Section 1 stored."});
        EXPECT_EQ(after, Lines{"OVERWRITTEN"});
        EXPECT_EQ(completed, Lines{"1"});
        EXPECT_EQ(status, "C");
    } else {
        EXPECT_EQ(stored, Lines{kNotYours});
        EXPECT_EQ(after, before);
        EXPECT_EQ(completed, Lines{kNotYours});
        EXPECT_EQ(status, "I");
    }
    // Reading stays open to every user.
    EXPECT_FALSE(before.empty());
}

INSTANTIATE_TEST_SUITE_P(Users, CrossUser,
                         ::testing::Values(CrossUserCase{"Creator", false, "DEMO1234", true},
                                           CrossUserCase{"OtherUser", false, "MULTI123", false},
                                           CrossUserCase{"OtherUserSharedReviews", true, "MULTI123",
                                                         true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- byte caps ----

// count lines of width bytes each.
Lines Filled(size_t count, size_t width) { return Lines(count, std::string(width, 'T')); }

TEST(SessionCaps, ASectionTextOrAListOverItsCapIsRefusedAndNothingChanges) {
    DevServer server;
    auto c = SignedOn(server, "DEMO1234");
    const Lines before = c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("3")});
    // 36 KB of section text fits in one call but not in a section.
    EXPECT_EQ(Store(*c, "1", "3", Filled(40, 900)),
              Lines{"-1^The section text is longer than 32 KB; it was not stored."});
    // 68 KB of list values is more than one call may carry.
    EXPECT_EQ(Store(*c, "1", "3", Filled(76, 900)),
              Lines{"-1^The text is longer than 64 KB; it was not stored."});
    EXPECT_EQ(c->lines("QELD GET OUTCOME TEXT", {Lit("1"), Lit("3")}), before);
    // Just under the cap is stored.
    EXPECT_EQ(Store(*c, "1", "3", Filled(35, 900)), Lines{"1^Section 1 stored."});
}

TEST(SessionCaps, AMailDraftStopsGrowingAtItsCap) {
    DevServer server;
    auto c = SignedOn(server, "DEMO1234");
    ASSERT_EQ(Piece(c->lines("QELD TQELDMESSAGE", {Lit("CREATE"), Lit("")}).at(0), 1), "1");
    const Lines chunk = Filled(64, 990);  // 63,360 bytes
    int accepted = 0;
    Lines reply;
    for (int i = 0; i < 40; ++i) {
        reply = c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf(chunk)});
        if (reply != Lines{"1"}) break;
        ++accepted;
    }
    // 1 MB holds 16 chunks of 63,360 bytes; the 17th is refused, and so is every later one.
    EXPECT_EQ(accepted, 16);
    EXPECT_EQ(reply, Lines{"-1^The message is longer than 1024 KB; the lines were not added."});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf(Filled(1, 10))}), Lines{"1"});
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf(chunk)}), reply);
    // A new message starts empty again.
    ASSERT_EQ(Piece(c->lines("QELD TQELDMESSAGE", {Lit("CREATE"), Lit("")}).at(0), 1), "1");
    EXPECT_EQ(c->lines("QELD TQELDMESSAGE", {Lit("APPEND"), ListOf(chunk)}), Lines{"1"});
}

}  // namespace
