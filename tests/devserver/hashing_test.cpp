// Code hashes computed by helper processes (morva-hasher): the same hashes and decisions as
// in the server's own process, and a helper that dies or stalls mid-hash ends the call with
// a failure (never a hang, never an accepted code), after which a new helper takes over.
#include <crypt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "devserver/HashHelper.h"
#include "devserver/HashPool.h"
#include "devserver/Secrets.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DevServer.h"
#include "tests/support/Processes.h"

using devserver::CodeMatches;
using devserver::HashCode;
using devserver::HashHelper;
using devserver::HashPool;
using kmqtest::RawClient;
using Lines = std::vector<std::string>;

namespace {

const std::string kHasher = KMQ_HASHER;
const char kBusy[] = "The server is busy; try again in a moment.";

// A setting that takes the helper minutes (and almost no memory): the hash is still being
// computed when the test ends the helper.
const std::string kSlowSetting = "$6$rounds=900000000$slowslowslow";

// The state letter of a process ('R' running or runnable, 'S' sleeping, 'Z' ended), or 0.
char State(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// True once the helper sleeps in its read: from then on it runs ('R') only for a request.
bool WaitingForWork(pid_t pid) {
    return kmqtest::WaitUntil([&] { return State(pid) == 'S'; });
}

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// ---- one helper ----

struct CodeCase {
    const char* name;
    std::string code;      // hashed through the helper
    std::string hashedAs;  // the code the stored hash was made from, in this process
    bool matches;
};

class ThroughHelper : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ThroughHelper, GivesTheHashAndDecisionOfThisProcess) {
    const CodeCase& c = GetParam();
    const std::string stored = devserver::HashNew(c.hashedAs);
    ASSERT_FALSE(stored.empty());
    HashHelper helper(kHasher);
    std::string why;
    const auto viaHelper = helper.hash(c.code, stored, &why);
    ASSERT_TRUE(viaHelper) << why;
    EXPECT_EQ(*viaHelper, HashCode(c.code, stored));
    EXPECT_EQ(!viaHelper->empty() && devserver::ConstantTimeEquals(*viaHelper, stored), c.matches);

    // The same decision through a pool whose thread sends its hashes to a helper.
    HashPool pool(1, 4, kHasher);
    bool matched = !c.matches;
    ASSERT_TRUE(pool.run([&] { matched = CodeMatches(c.code, stored); }));
    EXPECT_EQ(matched, c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ThroughHelper,
    ::testing::Values(CodeCase{"Right", "DEMO1234!", "DEMO1234!", true},
                      CodeCase{"LastCharacterWrong", "DEMO1234?", "DEMO1234!", false},
                      CodeCase{"Prefix", "DEMO1234", "DEMO1234!", false},
                      CodeCase{"Longer", "DEMO1234!!", "DEMO1234!", false},
                      CodeCase{"CaseDiffers", "demo1234!", "DEMO1234!", false},
                      CodeCase{"Empty", "", "DEMO1234!", false},
                      CodeCase{"EmptyRight", "", "", true},
                      // crypt stops at a NUL byte here and in the helper alike
                      CodeCase{"NulByte", std::string("DEMO1234!\0x", 11), "DEMO1234!", true},
                      CodeCase{"EightBit", "K\xc3\xa4se#2024", "K\xc3\xa4se#2024", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Helper, SettingCryptRefusesGivesNoHash) {
    HashHelper helper(kHasher);
    std::string why;
    for (const std::string& setting : {std::string("$y$"), std::string("*0"), std::string("$9$x"),
                                       std::string("$6$rounds=1$"), std::string("\x01\x02")}) {
        const auto h = helper.hash("DEMO1234!", setting, &why);
        ASSERT_TRUE(h) << setting << ": " << why;
        EXPECT_EQ(*h, "") << setting;
        EXPECT_EQ(*h, HashCode("DEMO1234!", setting)) << setting;
    }
    // A setting too long for the wire is none (no stored hash is that long).
    const auto longSetting =
        helper.hash("x", std::string(devserver::kMaxHelperSetting + 1, 'a'), &why);
    ASSERT_TRUE(longSetting);
    EXPECT_EQ(*longSetting, "");
    // A code too long for the wire is no hash either, as crypt makes none for it.
    const std::string stored = devserver::HashNew("x");
    const auto h = helper.hash(std::string(devserver::kMaxHelperCode + 1, 'x'), stored, &why);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, "");
    EXPECT_TRUE(HashCode(std::string(devserver::kMaxHelperCode + 1, 'x'), stored).empty());
}

TEST(Helper, SuccessiveHashesOfOneHelperMatchThisProcess) {
    // One helper keeps its working memory from hash to hash: nothing of one hash may reach
    // the next, whatever the cost (and so the size of that memory) of the settings.
    std::vector<std::string> settings;
    for (unsigned long cost : {0ul, 2ul, 0ul, 6ul, 0ul}) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        ASSERT_TRUE(crypt_gensalt_rn("$y$", cost, nullptr, 0, setting, sizeof setting));
        settings.push_back(setting);
    }
    HashHelper helper(kHasher);
    std::string why;
    int n = 0;
    for (const char* code : {"DEMO1234!", "MULTI123!", "DEMO1234!", "x"}) {
        for (const std::string& setting : settings) {
            const auto h = helper.hash(code, setting, &why);
            ASSERT_TRUE(h) << why;
            EXPECT_EQ(*h, HashCode(code, setting)) << code << " " << setting;
            EXPECT_TRUE(CodeMatches(code, *h));
            ++n;
        }
    }
    EXPECT_EQ(n, 20);
}

TEST(Helper, KilledMidHashFailsAndTheNextHashStartsANewOne) {
    HashHelper helper(kHasher);
    std::string why;
    const std::string stored = devserver::HashNew("DEMO1234!");
    ASSERT_TRUE(helper.hash("DEMO1234!", stored, &why)) << why;
    const pid_t first = helper.pid();
    ASSERT_TRUE(WaitingForWork(first));
    auto pending = std::async(std::launch::async, [&] {
        std::string w;
        auto h = helper.hash("DEMO1234!", kSlowSetting, &w);
        return std::make_pair(h, w);
    });
    ASSERT_TRUE(kmqtest::WaitUntil([&] { return State(first) == 'R'; }));
    ::kill(first, SIGKILL);
    const auto [hash, failure] = pending.get();
    EXPECT_FALSE(hash);
    EXPECT_EQ(failure, "it ended");
    EXPECT_EQ(helper.pid(), -1);
    EXPECT_TRUE(Gone(first));  // reaped, not left a zombie

    const auto again = helper.hash("DEMO1234!", stored, &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(*again, stored);
    EXPECT_NE(helper.pid(), first);
}

TEST(Helper, NoAnswerWithinTheLimitEndsTheHelper) {
    HashHelper helper(kHasher, std::chrono::milliseconds(300));
    std::string why;
    ASSERT_TRUE(helper.start(&why)) << why;
    const pid_t pid = helper.pid();
    EXPECT_FALSE(helper.hash("DEMO1234!", kSlowSetting, &why));
    EXPECT_EQ(why, "no answer in time");
    EXPECT_TRUE(Gone(pid));
}

TEST(Helper, EndedWhileIdleIsReplacedBeforeTheNextHash) {
    HashHelper helper(kHasher);
    std::string why;
    ASSERT_TRUE(helper.start(&why)) << why;
    const pid_t first = helper.pid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(kmqtest::WaitUntil([&] { return State(first) == 'Z'; }));
    const std::string stored = devserver::HashNew("DEMO1234!");
    const auto h = helper.hash("DEMO1234!", stored, &why);
    ASSERT_TRUE(h) << why;
    EXPECT_EQ(*h, stored);
    EXPECT_NE(helper.pid(), first);
}

TEST(Helper, MissingProgramIsAClearFailure) {
    const std::string missing = kmqtest::UniqueTempPath("no-hasher");
    HashHelper helper(missing);
    std::string why;
    EXPECT_FALSE(helper.start(&why));
    EXPECT_NE(why.find(missing), std::string::npos) << why;
    EXPECT_FALSE(helper.hash("DEMO1234!", "$y$", &why));
    try {
        HashPool pool(2, 4, missing);
        ADD_FAILURE() << "a pool without its helpers started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

TEST(Helper, FoundBesideTheServerOrInItsLibexecFolder) {
    namespace fs = std::filesystem;
    const fs::path root = kmqtest::UniqueTempPath("layout");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "libexec" / "morva-devserver");
    const std::string server = (root / "bin" / "morva-devserver").string();
    EXPECT_EQ(devserver::FindHasherProgram(server), "");
    const fs::path installed = root / "libexec" / "morva-devserver" / "morva-hasher";
    fs::copy_file(kHasher, installed);
    EXPECT_EQ(devserver::FindHasherProgram(server), installed.string());
    fs::copy_file(kHasher, root / "bin" / "morva-hasher");
    EXPECT_EQ(devserver::FindHasherProgram(server), (root / "bin" / "morva-hasher").string());
    fs::permissions(root / "bin" / "morva-hasher", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(devserver::FindHasherProgram(server), installed.string());
    fs::remove_all(root);
}

TEST(Pool, HelperKilledMidJobMakesTheJobFailNotMatch) {
    HashPool pool(1, 4, kHasher);
    const std::string stored = devserver::HashNew("DEMO1234!");
    bool warm = false;
    ASSERT_TRUE(pool.run([&] { warm = CodeMatches("DEMO1234!", stored); }));
    ASSERT_TRUE(warm);
    const pid_t first = pool.helperPids().at(0);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitingForWork(first));

    // A job whose hash is being computed when its helper dies: run() says it did not run,
    // and the comparison it made saw no hash.
    bool matched = true;
    auto pending = std::async(std::launch::async, [&] {
        return pool.run([&] { matched = CodeMatches("DEMO1234!", kSlowSetting); });
    });
    ASSERT_TRUE(kmqtest::WaitUntil([&] { return State(first) == 'R'; }));
    ::kill(first, SIGKILL);
    EXPECT_FALSE(pending.get());
    EXPECT_FALSE(matched);

    bool after = false;
    ASSERT_TRUE(pool.run([&] { after = CodeMatches("DEMO1234!", stored); }));
    EXPECT_TRUE(after);
    EXPECT_NE(pool.helperPids().at(0), first);
    EXPECT_TRUE(Gone(first));
}

// ---- the server ----

void SetVerifyHash(const std::string& db, const std::string& hash) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_busy_timeout(h, 10000);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "UPDATE users SET verify_hash = ?1 WHERE duz = 101", -1, &st,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(h);
}

std::string VerifyHash(const std::string& db) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT verify_hash FROM users WHERE duz = 101", -1, &st, nullptr);
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

TEST(Server, HashesInOneHelperPerHashingThread) {
    kmqtest::DevServer server({"--hash-threads", "3"});
    EXPECT_EQ(kmqtest::ChildProcesses(server.pid()).size(), 3u);
    RawClient client(server.port());
    EXPECT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    RawClient wrong(server.port());
    EXPECT_EQ(wrong.signOn("DEMO1234", "DEMO1234?")[0], "0");
}

TEST(Server, HelperKilledMidSignOnAnswersBusyAndCountsNoAttempt) {
    // Two failures lock the access code, and once one is seen the attempts in flight count
    // too: the helper's death must leave neither a failure nor an attempt behind.
    kmqtest::DevServer server(
        {"--hash-threads", "1", "--lockout-attempts", "2", "--lockout-delay", "0"});
    const std::string original = VerifyHash(server.dbPath());
    ASSERT_FALSE(original.empty());
    SetVerifyHash(server.dbPath(), kSlowSetting);
    const std::vector<pid_t> helpers = kmqtest::ChildProcesses(server.pid());
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_TRUE(WaitingForWork(helpers[0]));

    RawClient client(server.port());
    auto pending =
        std::async(std::launch::async, [&] { return client.signOn("DEMO1234", "DEMO1234!"); });
    ASSERT_TRUE(kmqtest::WaitUntil([&] { return State(helpers[0]) == 'R'; }));
    ::kill(helpers[0], SIGKILL);
    const Lines r = pending.get();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0], "0");
    EXPECT_EQ(r[3], kBusy);
    EXPECT_NE(server.stderrText().find("hashing helper " + std::to_string(helpers[0]) + " failed"),
              std::string::npos)
        << server.stderrText();

    SetVerifyHash(server.dbPath(), original);
    EXPECT_EQ(client.signOn("DEMO1234", "DEMO1234?")[3],
              "Not a valid ACCESS CODE/VERIFY CODE pair.");
    EXPECT_EQ(client.signOn("DEMO1234", "DEMO1234!")[0], "101");
    const std::vector<pid_t> now = kmqtest::ChildProcesses(server.pid());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], helpers[0]);
}

}  // namespace
