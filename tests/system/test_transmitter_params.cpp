// The transmitter's parameter files in a simulated box: written at the first start, used at
// the next, and never a pass phrase in its log.
#include "BoxRoot.h"
#include "Program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The transmitter runs twice in one box: the first run must create the parameter files and their
// backups, the second must find and keep them. Between the runs the test takes the pass phrases
// out of the written files and searches the first run's output and log file for them. Each name
// here yields both paths, as in DeviceParam.json and DeviceParam_bak.json.
const char* const kGroups[] = {"DeviceParam", "FactoryParam", "CodecParam", "VersionParam"};

// Runs the transmitter until it idles, stops it, and returns what it printed.
std::string runOnce()
{
    vxtest::Program program{VX_TRANSMITTER};
    // The checks are EXPECT_ ones because ASSERT_ returns without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(program.start());
    EXPECT_TRUE(program.waitOutput("CVXIpcMng Init OK", 20s)) << program.output();
    program.signal(SIGINT);
    int status = 0;
    EXPECT_TRUE(program.waitExit(20s, &status)) << program.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Standard error is appended so that the search for pass phrases covers both streams.
    return program.output() + program.errors();
}

TEST(TransmitterParams, FirstStartWritesTheFilesAndLogsNoPassPhrase)
{
    vxtest::BoxRoot box;
    std::string log = runOnce();
    EXPECT_NE(log.find("default device param !!!!"), std::string::npos) << log;
    EXPECT_NE(log.find("password: ******"), std::string::npos);
    // If the first text is missing, find gives npos, the largest value, and the comparison fails
    // as well.
    EXPECT_LT(log.find("enter param init"), log.find("CVXAVBufMng Init OK"));

    for (const char* group : kGroups) {
        std::string file = box.readFile(std::string("/tmp/cfgfs/param/") + group + ".json");
        ASSERT_FALSE(file.empty()) << group;
        EXPECT_TRUE(nlohmann::json::accept(file)) << group;
        // The backup must match its file byte for byte, not just hold equal JSON.
        EXPECT_EQ(box.readFile(std::string("/tmp/firmware/param_bak/") + group + "_bak.json"), file)
            << group;
    }

    nlohmann::json device =
        nlohmann::json::parse(box.readFile("/tmp/cfgfs/param/DeviceParam.json"));
    nlohmann::json factory =
        nlohmann::json::parse(box.readFile("/tmp/cfgfs/param/FactoryParam.json"));
    const nlohmann::json& network = factory["networkinfo"];
    std::vector<std::string> secrets = {device["user_param"]["password"],
                                        device["dev_info_param"]["encrypt_code"],
                                        network["passwd"],
                                        network["passwd5G"],
                                        network["tel_passwd"],
                                        network["default_tx_5g_passwd"]};
    std::string logFile = box.readFile("/opt/firmware/msg.log");
    // This shows the log file was really written; in an empty one the searches below would pass
    // without proving anything.
    ASSERT_NE(logFile.find("enter param init"), std::string::npos);
    for (const std::string& secret : secrets) {
        // An empty string is found at position 0 of any text, so an empty pass phrase has to be
        // caught here first.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log.find(secret), std::string::npos) << "pass phrase in the output: " << secret;
        EXPECT_EQ(logFile.find(secret), std::string::npos)
            << "pass phrase in the log file: " << secret;
    }

    // The next start takes the files as they are.
    std::string again = runOnce();
    EXPECT_NE(again.find("file:/tmp/cfgfs/param/DeviceParam.json exist!!!!"), std::string::npos)
        << again;
    EXPECT_NE(again.find("already init!"), std::string::npos);
    // The absence of this line shows that the second run did not fall back to defaults.
    EXPECT_EQ(again.find("default device param !!!!"), std::string::npos);
}

}  // namespace
