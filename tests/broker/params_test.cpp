// TMult, TParams and the registry routines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdlib>

#include "broker/Kmqut1.h"
#include "broker/Trpcb.h"

using namespace kmq;

TEST(TMult, SubscriptsAreCaseBlindAndKeepTheirFirstSpelling) {
    TMult m;
    m.SetValue("a", "1");
    // Setting "A" replaces the value stored under "a" and adds no entry, so the count stays at 2
    // and the first subscript keeps its small letter.
    m.SetValue("A", "2");
    m.SetValue("b", "3");
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(m.FirstSubscript(), "a");
    EXPECT_EQ(m.Value("a"), "2");
    EXPECT_EQ(m.IndexOfSubscript("B"), 1);
    // Positions start at 0, so 2 is one past the end. A position outside the list gives an empty
    // string, not an exception.
    EXPECT_EQ(m.SubscriptAt(2), "");
    EXPECT_EQ(m.SubscriptAt(-1), "");
}

TEST(TMult, NextSubscriptTable) {
    TMult m;
    for (const char* s : {"x", "y", "z"}) m.SetValue(s, s);
    struct Row {
        const char* from;
        int dir;
        const char* expected;
    };
    // An empty start with direction 1 gives the first subscript, and with 0 or -1 the last. From
    // an existing subscript, 1 and -1 step forward and back, while 0 gives "". Running off either
    // end or starting at an unknown subscript ("q") also gives "". "Y" finds "y" and steps on to
    // "z".
    const Row rows[] = {{"", 1, "x"},   {"", 0, "z"},  {"", -1, "z"}, {"x", 1, "y"}, {"z", 1, ""},
                        {"y", -1, "x"}, {"x", -1, ""}, {"y", 0, ""},  {"q", 1, ""},  {"Y", 1, "z"}};
    for (const Row& r : rows)
        EXPECT_EQ(m.NextSubscript(r.from, r.dir), r.expected) << r.from << r.dir;
    TMult empty;
    EXPECT_EQ(empty.NextSubscript("", 1), "");
}

TEST(TMult, AssignFromLinesAndFromAnother) {
    TMult m;
    m.SetValue("old", "gone");
    // Assigning lines drops the old entries and numbers the lines from "0", so the count is 3 and
    // not 4.
    m.Assign(std::vector<std::string>{"l0", "l1", "l2"});
    ASSERT_EQ(m.Count(), 3);
    EXPECT_EQ(m.SubscriptAt(0), "0");
    EXPECT_EQ(m.Value("2"), "l2");
    TMult copy;
    copy.Assign(m);
    EXPECT_EQ(copy.Count(), 3);
    copy.SetValue("0", "changed");
    EXPECT_EQ(m.Value("0"), "l0") << "values are copied, not shared";
}

TEST(TMult, MissingSubscriptNamesTheWholePath) {
    TMult alone;
    try {
        (void)alone.Value("7");
        // FAIL() returns from the test body without throwing, so a missing exception ends the test
        // here and the later cases do not run.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TMult_instance[7]\r\nis undefined");
    }
    // Inside a broker the message names the owner, the parameter index and the subscript. The
    // owner part is the object name, or "TRPCBroker_instance" when none was set, as the third case
    // shows.
    TRPCBroker broker;
    broker.setObjectName("Broker1");
    broker.Param[2].Kind = list;
    try {
        (void)broker.Param[2].Mult.Value("7");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Broker1.Param[2].Mult[7]\r\nis undefined");
    }
    TRPCBroker unnamed;
    try {
        (void)unnamed.Param[0].Mult.Value("k");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TRPCBroker_instance.Param[0].Mult[k]\r\nis undefined");
    }
}

TEST(TParams, ReadingAnIndexCreatesTheSlotsBeforeIt) {
    TParams p;
    // Merely reading index 5 makes the count 6 (slots 0 to 5).
    EXPECT_EQ(p[5].Kind, undefined);
    EXPECT_EQ(p.Count(), 6);
    // The slots before the one that was read are counted but hold no parameter yet. At() reports
    // that as a null pointer and does not fill the slot, so its result needs a null check.
    EXPECT_EQ(p.At(2), nullptr);
    p[1].Kind = list;
    p[1].Mult.SetValue("s", "v");
    p[1].Value = "keep";
    TParams q;
    // Assign keeps the positions: the unfilled slots count too, so q also has 6, and the parameter
    // at index 1 stays at index 1 with its kind, value and list.
    q.Assign(p);
    EXPECT_EQ(q.Count(), 6);
    EXPECT_EQ(q[1].Kind, list);
    EXPECT_EQ(q[1].Value, "keep");
    EXPECT_EQ(q[1].Mult.Value("S"), "v");
    p.ClearAll();
    EXPECT_EQ(p.Count(), 0);
}

TEST(Registry, ReadWithDefaultWritesTheDefaultBack) {
    const std::string key = "Software\\Morva\\Test";
    // The order matters here: the first read shows that nothing is stored, the second stores
    // "dflt" as a side effect, and the third finds it without giving a default.
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, key, "Missing"), "");
    EXPECT_EQ(ReadRegStringDefault(RegRoot::CurrentUser, key, "Missing", "dflt"), "dflt");
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, key, "Missing"), "dflt");
    WriteRegString(RegRoot::CurrentUser, key, "Empty", "");
    // A value stored as empty counts as missing when a default is given, so "x" comes back.
    EXPECT_EQ(ReadRegStringDefault(RegRoot::CurrentUser, key, "Empty", "x"), "x");
    WriteRegString(RegRoot::CurrentUser, key, "host;9200", "");
    std::vector<std::string> names;
    ReadRegValueNames(RegRoot::CurrentUser, key, names);
    // An empty value reads the same as a missing one, so the name list is what shows that it was
    // stored. It also shows that the semicolon survives as part of the name.
    EXPECT_NE(std::find(names.begin(), names.end(), "host;9200"), names.end());
    DeleteRegValue(RegRoot::CurrentUser, key, "Missing");
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, key, "Missing"), "");
    // The two scopes are separate hives.
    EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, key, "Empty"), "");
}

// Storing the value that is stored already leaves the file alone (no rewrite on every read
// of a value that keeps its default); any other value is stored as before.
TEST(Registry, StoringTheStoredValueAgainLeavesTheFileAlone) {
    const std::string key = "Software\\Morva\\Test";
    // XDG_CONFIG_HOME must be set before this runs, because a std::string cannot be built from a
    // null pointer.
    const std::string file = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Morva/registry.conf";
    // The file's identity and change time: a rewrite makes a new file (a rename), and a
    // file system may hand the freed inode number out again, so the number alone is not enough.
    auto inode = [&] {
        struct stat st {};
        // A file that cannot be examined gives "0". The ASSERT_NE below rules that out, as
        // otherwise two failed lookups would compare equal and pass.
        if (::stat(file.c_str(), &st) != 0) return std::string("0");
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
               std::to_string(st.st_ctim.tv_nsec);
    };
    WriteRegString(RegRoot::CurrentUser, key, "Same", "");
    WriteRegString(RegRoot::CurrentUser, key, "Kept", "value");
    // Taken after the first two writes, since those may create or change the file.
    const std::string before = inode();
    ASSERT_NE(before, "0") << file;
    WriteRegString(RegRoot::CurrentUser, key, "Same", "");
    WriteRegString(RegRoot::CurrentUser, key, "Kept", "value");
    // The default equals the stored empty value, so writing the default back must not touch the
    // file either.
    EXPECT_EQ(ReadRegStringDefault(RegRoot::CurrentUser, key, "Same", ""), "");
    EXPECT_EQ(inode(), before) << "the file was written again";
    WriteRegString(RegRoot::CurrentUser, key, "Kept", "other");
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, key, "Kept"), "other");
    WriteRegString(RegRoot::CurrentUser, key, "Fresh", "");  // a new empty value is created
    std::vector<std::string> names;
    ReadRegValueNames(RegRoot::CurrentUser, key, names);
    EXPECT_NE(std::find(names.begin(), names.end(), "Fresh"), names.end());
}

// Run as root the broker could write the administrator's machine file: its defaults are
// used in memory and the machine scope stays as it was (no file is created).
TEST(Registry, ABrokerUsesItsMissingDefaultsWithoutWritingTheMachineScope) {
    // The whole variable is used as one folder, so it must hold a single path and not a
    // colon-separated list. The file is removed first so that values left in it cannot replace the
    // defaults checked below.
    const std::string machineFile =
        std::string(std::getenv("XDG_CONFIG_DIRS")) + "/Morva/registry.conf";
    ::unlink(machineFile.c_str());
    {
        TRPCBroker b;
        EXPECT_EQ(b.Server(), "localhost");
        EXPECT_EQ(b.ListenerPort, 9200);
        EXPECT_TRUE(b.ClearParameters());
        EXPECT_TRUE(b.ClearResults());
        EXPECT_EQ(b.RpcVersion(), "0");
        EXPECT_EQ(b.CallTimeLimit(), 30);
        // The interval is in milliseconds, so this is 81 seconds. Building a broker sets the
        // interval but does not start the timer.
        EXPECT_EQ(b.KeepAliveTimer->interval(), 81000);
        EXPECT_FALSE(b.KeepAliveTimer->isActive());
        EXPECT_EQ(b.BrokerVersion, "KMQ*1.1*31");
    }
    struct stat st {};
    EXPECT_NE(::stat(machineFile.c_str(), &st), 0) << machineFile << " was created";
    for (const char* name : {"ClearParameters", "ClearResults", "ListenerPort", "Server"})
        EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, kBrokerKey, name), "") << name;
    // Values the administrator sets are read.
    WriteRegString(RegRoot::LocalMachine, kBrokerKey, "ClearResults", "0");
    // Registry values are text; the broker turns "9300" into the number 9300 and "0" into false.
    WriteRegString(RegRoot::LocalMachine, kBrokerKey, "ListenerPort", "9300");
    {
        TRPCBroker b;
        EXPECT_FALSE(b.ClearResults());
        EXPECT_EQ(b.ListenerPort, 9300);
    }
    ::unlink(machineFile.c_str());
}

TEST(Broker, SettersCutAndClamp) {
    TRPCBroker b;
    // A limit under 30 does not take effect: after 10 the limit reads 30, while 45 is kept.
    b.SetCallTimeLimit(10);
    EXPECT_EQ(b.CallTimeLimit(), 30);
    b.SetCallTimeLimit(45);
    EXPECT_EQ(b.CallTimeLimit(), 45);
    // Text that is too long is cut without an exception: 150 characters become 100 for a procedure
    // name, and 300 become 255 for a server name.
    b.SetRemoteProcedure(std::string(150, 'P'));
    EXPECT_EQ(b.RemoteProcedure().size(), 100u);
    b.SetServer(std::string(300, 's'));
    EXPECT_EQ(b.Server().size(), 255u);
    b.Param[0].Kind = literal;
    // Setting the flag to true empties Param at once, without waiting for a call, and does so even
    // if the flag was true already. SetClearResults does the same to Results.
    b.SetClearParameters(true);
    EXPECT_EQ(b.Param.Count(), 0);
    b.Results = {"x"};
    b.SetClearResults(true);
    EXPECT_TRUE(b.Results.empty());
}

TEST(Registry, AnUnreadableCipherFileFailsTheConnectWithItsName) {
    WriteRegString(RegRoot::LocalMachine, kBrokerKey, "CipherFile", "/nonexistent/rows.txt");
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    // The expected error concerns the file and not the connection, so the cipher rows have to be
    // read before a refused connection could be reported.
    b.ListenerPort = 1;
    try {
        b.SetConnected(true);
        FAIL();
    } catch (const EBrokerError& e) {
        // The path appears twice: first as the value of the setting, then within the reason why
        // reading it failed.
        EXPECT_EQ(e.Action, "CipherFile /nonexistent/rows.txt: cannot read /nonexistent/rows.txt");
        EXPECT_EQ(e.Mnemonic, "File was not found.");
    }
    // A failed connect must also take back the Connecting flag.
    EXPECT_FALSE(b.Connecting);
    // The value sits in the machine scope that the brokers share; left there, it would make later
    // connects fail on the same file.
    DeleteRegValue(RegRoot::LocalMachine, kBrokerKey, "CipherFile");
}

int main(int argc, char** argv) {
    // QCoreApplication keeps a reference to argc, so argc must outlive it. It is created before
    // the tests build brokers with their timers.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
