// Project uploads as the simulated controller takes them: announcement on
// the command port, raw bytes on the transfer port, acknowledgement, import.

#include <gtest/gtest.h>

#include "raw_client.h"
#include "sim/server/sim_controller.h"
#include "sim/server/wire.h"
#include "sim/subsystems/file_transfer.h"

namespace tandu::sim::testing {
namespace {

// The controller's own digest, which checks the library's: the reference
// suite, and inputs whose padding takes one block more (55, 56, 63, 64 bytes).
TEST(SimMd5, MatchesTheReferenceTestSuite) {
    // MD5 padding needs one byte and an eight-byte length: 55 + 9 = 64 bytes just fill a block,
    // while 56 + 9 = 65 spill into a second. An input of 64 bytes fills a block alone and leaves
    // the padding to the next.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(md5Hex(input), digest) << input.size() << " bytes";
}

// A controller with one client on the command port and one on the transfer port. The two
// connections are independent streams, so nothing orders bytes on one against messages on the
// other; the tests wait for a reply or a state of the controller before they go on.
class SimFileTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = SimController::startOnFreeAddress();
        command_ = std::make_unique<RawClient>(sim_->address(), 6666);
        transfer_ = std::make_unique<RawClient>(sim_->address(), 7777);
        // A client's connect can return before the controller has accepted it, so the file channel
        // is waited for.
        ASSERT_TRUE(sim_->waitForConnections(1, kStallDeadline, Channel::file));
    }

    // Announces `bytes` under `md5` and returns the announcement's reply code.
    int announce(const std::string& bytes, const std::string& md5, const char* name = "cell") {
        Json::Value request(Json::objectValue);
        Json::Value& params = request["c"]["ix.sdk.transferInit"];
        params["name"] = name;
        params["md5"] = md5;
        params["len"] = static_cast<Json::UInt64>(bytes.size());
        params["function"] = "import_project";
        params["overwrite"] = true;
        request["id"] = ++id_;
        command_->sendJson(request);
        auto reply = command_->readJson();
        // 999 stands for no usable reply within the deadline; no test here expects it as a code,
        // so a time-out fails the comparison.
        return reply ? (*reply)["c"]["ix.sdk.transferInit"].asInt() : 999;
    }

    // Waits until the controller has thrown away `count` unannounced bytes.
    bool discarded(std::size_t count) {
        auto& transfer = sim_->extension<FileTransfer>();
        // The figure is a running total over the controller's life, so a later call must add the
        // bytes of the earlier ones.
        return sim_->waitFor(
            [&] { return transfer.read([](const FileTransferValues& v) { return v.discarded; }) >= count; },
            kStallDeadline);
    }

    // Declared before the clients, so it is destroyed after them.
    std::unique_ptr<SimController> sim_;
    std::unique_ptr<RawClient> command_;
    std::unique_ptr<RawClient> transfer_;
    int id_ = 0;
};

TEST_F(SimFileTransfer, AcceptsBytesWithMatchingDigestAndImports) {
    // Bytes with a zero and a carriage return inside: no framing applies.
    const std::string content = std::string("PK\x03\x04") + '\0' + "\r\nproject";
    // 4 + 1 + 2 + 7 bytes. The zero is appended as a char, because a string built from a literal
    // would end at it.
    ASSERT_EQ(content.size(), 14u);
    ASSERT_EQ(md5Hex(content).size(), 32u);
    ASSERT_EQ(announce(content, md5Hex(content)), 0);
    // Sent in two pieces, as a stream may deliver them.
    transfer_->send(content.substr(0, 5));
    // The first 5 bytes must not be taken for a whole file: the announced length, 14, decides
    // where it ends.
    transfer_->send(content.substr(5));
    EXPECT_EQ(transfer_->read().value_or(""), R"({"f":"success"})");
    ASSERT_TRUE(sim_->waitForFiles(1, kStallDeadline));

    const std::vector<ReceivedFile> files = sim_->receivedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "cell");
    EXPECT_EQ(files[0].function, "import_project");
    EXPECT_TRUE(files[0].overwrite.asBool());
    EXPECT_EQ(files[0].bytes, content);
    EXPECT_TRUE(files[0].md5Matches);

    command_->send(std::string(R"({"c":{"ix.sdk.import_project":null},"id":50})") + '\r');
    auto reply = command_->readJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["c"]["ix.sdk.import_project"]["data"]["f"].asString(), "success");
}

TEST_F(SimFileTransfer, KnownDigest) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(SimFileTransfer, DigestMismatchIsAcknowledgedAsError) {
    const std::string content = "zip bytes";
    // The announcement is still accepted with 0, since the digest can only be checked once the
    // bytes are there.
    ASSERT_EQ(announce(content, std::string(32, '0')), 0);
    transfer_->send(content);
    EXPECT_EQ(transfer_->read().value_or(""), R"({"f":"error"})");
    ASSERT_TRUE(sim_->waitForFiles(1, kStallDeadline));
    EXPECT_FALSE(sim_->receivedFiles().at(0).md5Matches);
}

TEST_F(SimFileTransfer, ScriptedAcknowledgements) {
    const std::string content = "zip bytes";
    sim_->setFileAck(FileAck::error);
    // The digest is correct, so the error below comes from the setting alone.
    ASSERT_EQ(announce(content, md5Hex(content)), 0);
    transfer_->send(content);
    EXPECT_EQ(transfer_->read().value_or(""), R"({"f":"error"})");

    sim_->setFileAck(FileAck::never);
    ASSERT_EQ(announce(content, md5Hex(content)), 0);
    transfer_->send(content);
    // The second file is complete before the silence is checked, so the silence cannot be mere
    // slowness of the transfer.
    ASSERT_TRUE(sim_->waitForFiles(2, kStallDeadline));
    EXPECT_FALSE(transfer_->read(50ms));

    sim_->setFileAck(FileAck::closeConnection);
    ASSERT_EQ(announce(content, md5Hex(content)), 0);
    transfer_->send(content);
    EXPECT_TRUE(transfer_->waitClosed());
    // Nothing was sent ahead of the close: waitClosed keeps what arrives, so an acknowledgement
    // would show here.
    EXPECT_EQ(transfer_->pending(), "");
}

TEST_F(SimFileTransfer, RefusalsAndUnannouncedBytes) {
    // Bytes that nobody announced are not kept.
    transfer_->send("stray");
    // The bytes must be gone before the next announcement, which travels on the other connection
    // and could overtake them.
    ASSERT_TRUE(discarded(5));
    EXPECT_EQ(announce("", md5Hex("")), -1);  // nothing to send
    SimController::Options options;
    options.maxFileBytes = 8;
    auto small = SimController::startOnFreeAddress(options);
    RawClient command(small->address(), 6666);
    command.send(std::string(R"({"c":{"ix.sdk.transferInit":{"len":9,"md5":"x"}},"id":1})") + '\r');
    EXPECT_EQ(command.read().value_or(""), R"({"c":{"ix.sdk.transferInit":-1},"id":1})");
    // A scripted refusal does not arm the transfer either.
    sim_->script("ix.sdk.transferInit", Reply::withCode(-2));
    EXPECT_EQ(announce("abc", md5Hex("abc")), -2);
    transfer_->send("abc");
    // The 5 stray bytes and the 3 of the refused transfer.
    ASSERT_TRUE(discarded(8));
    sim_->clearScripts();
    ASSERT_EQ(announce("abc", md5Hex("abc")), 0);
    transfer_->send("abc");
    EXPECT_EQ(transfer_->read().value_or(""), R"({"f":"success"})");
    ASSERT_TRUE(sim_->waitForFiles(1, kStallDeadline));
    EXPECT_EQ(sim_->receivedFiles().size(), 1u);
}

TEST_F(SimFileTransfer, TransferConnectionLostMidwayKeepsNothing) {
    ASSERT_EQ(announce("0123456789", md5Hex("0123456789")), 0);
    transfer_->send("01234");
    transfer_.reset();
    // The controller has to notice the loss before the next announcement, or that one could meet
    // the half-filled transfer.
    ASSERT_TRUE(sim_->waitFor([&] { return sim_->openConnections(Channel::file) == 0; }, kStallDeadline));
    RawClient again(sim_->address(), 7777);
    ASSERT_EQ(announce("abc", md5Hex("abc")), 0);
    again.send("abc");
    EXPECT_EQ(again.read().value_or(""), R"({"f":"success"})");
    ASSERT_TRUE(sim_->waitForFiles(1, kStallDeadline));
    // Had the five bytes of the lost transfer stayed, they would stand in front of these or in
    // their place.
    EXPECT_EQ(sim_->receivedFiles().at(0).bytes, "abc");
}

}  // namespace
}  // namespace tandu::sim::testing
