// The cipher rows are a setting: a "CipherFile" in the machine scope replaces the built-in
// rows, and the server must hold the same table. Its own process: rows load once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <fstream>
#include <random>

#include "broker/Hash.h"
#include "broker/Kmqut1.h"
#include "broker/Trpcb.h"
#include "tests/support/DevServer.h"

using namespace kmq;

TEST(CipherSetting, ABrokerAndAServerSharingAReplacedTableSignOn) {
    CipherRows rows = DefaultCipherRows();
    std::mt19937 gen(7);
    for (std::string& r : rows) std::shuffle(r.begin(), r.end(), gen);
    const std::string path = kmqtest::UniqueTempPath("rows", "txt");
    {
        std::ofstream out(path);
        for (const std::string& r : rows) out << r << "\n";
    }
    WriteRegString(RegRoot::LocalMachine, kBrokerKey, "CipherFile", path);

    kmqtest::DevServer same({"--cipher", path});
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = same.port();
    b.PresetAVCodes = "DEMO1234;DEMO1234!";
    b.SetConnected(true);
    EXPECT_TRUE(b.Connected());
    EXPECT_EQ(ActiveCipherRows(), rows);
    EXPECT_TRUE(b.CreateContext("QELD PATIENT REVIEW"));
    b.SetConnected(false);

    // A server on the built-in rows cannot read these codes.
    kmqtest::DevServer other;
    TRPCBroker c;
    c.SetServer("127.0.0.1");
    c.ListenerPort = other.port();
    c.PresetAVCodes = "DEMO1234;DEMO1234!";
    EXPECT_THROW(c.SetConnected(true), EBrokerError);
    DeleteRegValue(RegRoot::LocalMachine, kBrokerKey, "CipherFile");
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
