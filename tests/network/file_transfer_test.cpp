/*
 * Tests the upload of a file to the controller from end to end, together with the MD5 digest it
 * relies on. An upload announces length and digest, sends the bytes over a separate transfer
 * connection, waits for an acknowledgement and then asks for the import. The tests compare both
 * ends: the code and reply given to the caller, and the requests and files recorded by the
 * simulator. A table of failures breaks this chain at its successive steps and checks that nothing
 * after the break is sent.
 */
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "platform/md5.h"
#include "scratch_directory.h"
#include "xservice_fixture.h"

namespace tandu::test {
namespace {

using qorvex::internal::md5Hex;
using qorvex::internal::Timeouts;
using qorvex::internal::testing::changeTimeouts;

TEST(Md5, MatchesTheReferenceTestSuite) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(md5Hex(input), digest) << '"' << input << '"';
}

// Files of an upload test, removed with it.
class TempDir {
public:
    TempDir() { path_ = scratch_directory::make("tandu_upload_").string(); }
    ~TempDir() {
        for (const auto& file : files_) std::remove(file.c_str());
        std::error_code ignored;
        // This removes a directory only when it is empty, so the files have to go first. The
        // overload with an error code keeps the destructor from throwing.
        std::filesystem::remove(path_, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string file = path_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its path is returned. Binary mode keeps newline bytes as they are.
        std::ofstream(file, std::ios::binary) << bytes;
        files_.push_back(file);
        return file;
    }
    std::string missing() const { return path_ + "/missing.zip"; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// The generator gives the same sequence for the same seed on every platform, so a failing upload
// can be repeated with the same bytes.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

Json::Value importParams(const std::string& name) {
    Json::Value params;
    params["file_name"] = name;
    params["function"] = "import_project";
    params["overwrite"] = true;
    return params;
}

class FileTransferTest : public XServiceTest {
protected:
    void SetUp() override {
        XServiceTest::SetUp();
        // A generous time keeps a slow run from ending in -285; the one case that wants this code
        // shortens it for itself.
        changeTimeouts(*service_, [](Timeouts& t) { t.acknowledgement = kStallDeadline; });
        connect();
    }

    // The caller's reply is handed through, so a test can see whether a failed upload has touched
    // it.
    std::error_code upload(const std::string& path, unsigned long maxSize, Json::Value& reply) {
        Json::Value params = importParams("project");
        std::error_code ec;
        service_->sendFile(path, maxSize, params, reply, ec);
        return ec;
    }

    TempDir dir_;
};

TEST_F(FileTransferTest, OneMebibytePassesTheDigestCheckAndReturnsTheImportReply) {
    const std::string bytes = randomBytes(1 << 20, 7);
    const std::string path = dir_.write("project.zip", bytes);
    Json::Value reply;
    ASSERT_EQ(upload(path, 1 << 20, reply), apiError(0));
    EXPECT_EQ(reply["data"]["f"], Json::Value("success"));

    const auto files = sim_->receivedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].md5Matches);
    EXPECT_EQ(files[0].bytes, bytes);
    // The name comes from the parameters and not from the path, which ends in project.zip.
    EXPECT_EQ(files[0].name, "project");
    EXPECT_EQ(files[0].function, "import_project");
    EXPECT_EQ(files[0].overwrite, Json::Value(true));
    auto announcement = sim_->waitForRequest("ix.sdk.transferInit", kStallDeadline);
    ASSERT_TRUE(announcement);
    EXPECT_EQ(announcement->payload["md5"], Json::Value(md5Hex(bytes)));
    EXPECT_EQ(announcement->payload["len"].asUInt64(), bytes.size());
    EXPECT_TRUE(sim_->waitForRequest("ix.sdk.import_project", kStallDeadline));
}

// One way for an upload to fail. bytesSent and importAsked tell how far it must have got, and
// importAsked implies bytesSent, because the import is requested after the transfer.
struct FailureCase {
    const char* name;
    std::function<void(sim::SimController&)> arrange;
    std::string content;
    long maxSizeDelta;  // maxSize = content size + delta
    bool missingFile;
    int code;
    bool bytesSent;
    bool importAsked;
};

TEST_F(FileTransferTest, EachFailureHasItsCodeAndStopsTheUpload) {
    const auto nothing = [](sim::SimController&) {};
    // The rows follow the steps of an upload: file checks, announcement, transfer, import. A
    // refused announcement passes its code on, an error or a lost connection instead of an
    // acknowledgement gives -284, and silence gives -285. The text in the import reply is turned
    // into a code of its own, such as -278 for false_project_zip.
    const std::vector<FailureCase> cases = {
        {"empty file", nothing, "", 10, false, -283, false, false},
        {"missing path", nothing, "x", 0, true, -280, false, false},
        {"one byte over the maximum", nothing, "abcd", -1, false, -283, false, false},
        {"announcement refused",
         [](sim::SimController& sim) { sim.scriptNext("ix.sdk.transferInit", sim::Reply::withCode(-1)); }, "abcd", 0,
         false, -1, false, false},
        {"announcement answered with text",
         [](sim::SimController& sim) { sim.scriptNext("ix.sdk.transferInit", sim::Reply::value("ok")); }, "abcd", 0,
         false, 257, false, false},
        {"error acknowledgement", [](sim::SimController& sim) { sim.setFileAck(sim::FileAck::error); }, "abcd", 0,
         false, -284, true, false},
        {"transfer connection lost", [](sim::SimController& sim) { sim.setFileAck(sim::FileAck::closeConnection); },
         "abcd", 0, false, -284, true, false},
        {"no acknowledgement",
         [this](sim::SimController& sim) {
             sim.setFileAck(sim::FileAck::never);
             // Only this case waits for the time to run out, so it is cut to 200 ms; the loop sets
             // the long time again before the next case.
             changeTimeouts(*service_, [](Timeouts& t) { t.acknowledgement = 200ms; });
         },
         "abcd", 0, false, -285, true, false},
        {"not a project archive",
         [](sim::SimController& sim) {
             Json::Value refusal;
             refusal["data"]["f"] = "false_project_zip";
             sim.scriptNext("ix.sdk.import_project", sim::Reply::value(refusal));
         },
         "not a zip", 0, false, -278, true, true},
        {"wrong function",
         [](sim::SimController& sim) {
             Json::Value refusal;
             refusal["data"]["f"] = "function_error";
             sim.scriptNext("ix.sdk.import_project", sim::Reply::value(refusal));
         },
         "abcd", 0, false, -277, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one simulator and one service, so what an earlier case changed is put
        // back before the next is arranged.
        sim_->setFileAck(sim::FileAck::verify);
        changeTimeouts(*service_, [](Timeouts& t) { t.acknowledgement = kStallDeadline; });
        std::error_code ec;
        service_->start(ec);  // the transfer connection may have been closed by the previous case
        sim_->clearRequests();
        // Received files add up over the cases, so a new arrival is measured against this count.
        const std::size_t filesBefore = sim_->receivedFiles().size();
        c.arrange(*sim_);
        const std::string path = c.missingFile ? dir_.missing() : dir_.write(std::string("f") + c.name, c.content);
        // A start value that no reply contains; if the upload stops before the import, it must
        // still be there afterwards.
        Json::Value reply = "kept";
        // The sum is made in signed numbers because the delta may be negative: 4 bytes and -1 give
        // a maximum of 3. The empty file gets 0 + 10 = 10, so its -283 comes from being empty and
        // not from its size.
        const auto maxSize = static_cast<unsigned long>(static_cast<long>(c.content.size()) + c.maxSizeDelta);
        EXPECT_EQ(upload(path, maxSize, reply), apiError(c.code));
        // Where a file is expected, the wait ends as soon as it arrives. Where none is, 50 ms
        // without one has to do, which keeps the table quick.
        EXPECT_EQ(sim_->waitForFiles(filesBefore + 1, c.bytesSent ? std::chrono::milliseconds(kStallDeadline) : 50ms),
                  c.bytesSent);
        EXPECT_EQ(!sim_->requests("ix.sdk.import_project").empty(), c.importAsked);
        // Once the import has been asked for, the caller gets the controller's answer along with
        // the failure code.
        if (c.importAsked) {
            EXPECT_TRUE(reply["data"].isMember("f"));
        } else {
            EXPECT_EQ(reply, Json::Value("kept"));
        }
        // Let the transfer connection come back before the next case.
        sim_->waitForConnections(1, kStallDeadline, sim::Channel::file);
    }
}

TEST_F(FileTransferTest, FileOfExactlyTheMaximumIsSent) {
    const std::string path = dir_.write("exact.zip", "12345");
    Json::Value reply;
    // Five bytes against a maximum of 5: the limit itself is allowed, while the table above has 4
    // bytes against 3 refused.
    EXPECT_EQ(upload(path, 5, reply), apiError(0));
}

TEST(FileTransfer, UnreachableTransferPortGives256BeforeTheFileIsOpened) {
    qorvex::XService service;
    service.config("127.0.3.1", 6666);  // nothing listens there
    Json::Value params = importParams("project");
    Json::Value reply;
    std::error_code ec;
    // Two things are wrong here, the port and the path. Getting 256 and not the -280 of a missing
    // file shows that the connection is tried first.
    service.sendFile("/nonexistent/project.zip", 10, params, reply, ec);
    EXPECT_EQ(ec, apiError(256));
}

TEST_F(FileTransferTest, ConcurrentUploadsRunOneAfterTheOther) {
    // The two files differ in content, so if their bytes were mixed on the shared transfer
    // connection a digest would not match.
    const std::string first = randomBytes(256 << 10, 1);
    const std::string second = randomBytes(256 << 10, 2);
    const std::string firstPath = dir_.write("one.zip", first);
    const std::string secondPath = dir_.write("two.zip", second);
    std::error_code firstEc;
    std::error_code secondEc;
    std::thread a([&] {
        Json::Value reply;
        firstEc = upload(firstPath, 1 << 20, reply);
    });
    std::thread b([&] {
        Json::Value reply;
        secondEc = upload(secondPath, 1 << 20, reply);
    });
    a.join();
    b.join();
    // The codes are written by the threads and read only after both joins, so the reads cannot
    // race the writes.
    EXPECT_EQ(firstEc, apiError(0));
    EXPECT_EQ(secondEc, apiError(0));
    const auto files = sim_->receivedFiles();
    // Either upload may come first, so the check covers the number of files and their digests but
    // not their order.
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) EXPECT_TRUE(file.md5Matches);
}

}  // namespace
}  // namespace tandu::test
