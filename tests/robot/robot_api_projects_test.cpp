// Robot-language projects and the task scheduler.

#include <fstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "robot_api_fixture.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

using ProjectTest = RobotApiTest;

// Decoding is lenient inside the list and strict about the list itself. An unusable entry or task
// is dropped without an error, while a reply that is not an array reports -260.
TEST_F(ProjectTest, ListDecoding) {
    std::error_code ec;
    EXPECT_TRUE(robot_->projectsInfo(ec).empty());
    EXPECT_FALSE(ec);
    api().change([](auto& v) {
        // Five entries go in and two come out. "cell" loses its task 3 because it is not text, and
        // "weld" stays but with no tasks because its "tasks" is not an array. The empty name, the
        // bare 7 and the entry without a name are dropped.
        v.projects = parse(R"([{"name": "cell", "tasks": ["main", "aux", 3]}, {"name": ""},
                               {"name": "weld", "tasks": "main"}, 7, {"tasks": ["x"]}])");
    });
    const auto projects = robot_->projectsInfo(ec);
    EXPECT_FALSE(ec);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].name, "cell");
    EXPECT_EQ(projects[0].taskList, (std::vector<std::string>{"main", "aux"}));
    EXPECT_EQ(projects[1].name, "weld");
    EXPECT_TRUE(projects[1].taskList.empty());
    // A single project object is not accepted in place of a list of one.
    sim_->scriptNext("project.list", Reply::value(parse(R"({"name": "cell"})")));
    EXPECT_TRUE(robot_->projectsInfo(ec).empty());
    EXPECT_EQ(ec, code(-260));
}

// The four commands are first called in Idle, where each must fail with 262, and then again after
// the switch to NrtQLTask, where the arguments and the controller's own codes begin to matter.
TEST_F(ProjectTest, RunningNeedsTheTaskController) {
    std::error_code ec;
    robot_->loadProject("cell", {}, ec);  // the mode is checked before the arguments
    EXPECT_EQ(ec, code(262));
    robot_->ppToMain(ec);
    EXPECT_EQ(ec, code(262));
    robot_->runProject(ec);
    EXPECT_EQ(ec, code(262));
    robot_->pauseProject(ec);
    EXPECT_EQ(ec, code(262));
    // The sizes are unsigned, so the sum is 0 only if neither command reached the controller. The
    // refusal is made on the client's side.
    EXPECT_EQ(sim_->requests("project.load").size() + sim_->requests("project.start").size(), 0u);
    EXPECT_NE(log().find("runProject control mode error Idle (262,"), std::string::npos);

    // Everything below depends on this mode, hence the ASSERT: without it each later call would
    // just repeat 262.
    robot_->setMotionControlMode(MotionControlMode::NrtQLTask, ec);
    ASSERT_FALSE(ec);
    // An empty task list and an empty project name are both refused with 259 before a request is
    // made, which the count of 0 below confirms.
    robot_->loadProject("cell", {}, ec);
    EXPECT_EQ(ec, code(259));
    robot_->loadProject("", {"main"}, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(count("project.load"), 0u);
    robot_->loadProject("cell", {"main", "aux"}, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("project.load"), parse(R"({"name": "cell", "tasks": ["main", "aux"]})"));

    // Each row pairs the request key with the call that should produce it, so one loop can check
    // all three in the same way.
    const std::pair<const char*, std::function<void(std::error_code&)>> commands[] = {
        {"project.pp.main", [&](std::error_code& e) { robot_->ppToMain(e); }},
        {"project.start", [&](std::error_code& e) { robot_->runProject(e); }},
        {"project.stop", [&](std::error_code& e) { robot_->pauseProject(e); }},
    };
    // The count of 1 also covers the earlier Idle calls: had one of them been sent, its key would
    // stand at 2 here. It has to be checked before the second call, which adds a request of its
    // own and shows that a controller code of -6 reaches the caller unchanged.
    for (const auto& [key, call] : commands) {
        SCOPED_TRACE(key);
        call(ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(count(key), 1u);
        sim_->scriptNext(key, Reply::withCode(-6));
        call(ec);
        EXPECT_EQ(ec, code(-6));
    }
}

TEST_F(ProjectTest, RunOptions) {
    std::error_code ec;
    // Both ends of the range, 0.01 and 1.0, are accepted. 0.5 comes last because the payload and
    // log checks after the loop look for that rate.
    for (double rate : {0.01, 1.0, 0.5}) {
        robot_->setProjectRunningOpt(rate, true, ec);
        EXPECT_FALSE(ec) << rate;
    }
    EXPECT_EQ(payload("project.run_param"), parse(R"({"override": 0.5, "loop_mode": true})"));
    EXPECT_EQ(last("project.run_param")->verb, "s");
    // The log gives the rate in percent while the request carries the fraction: 0.5 is sent as 0.5
    // and logged as 50.
    EXPECT_NE(log().find("setProjectRunningOpt end, rate: 50, loop: true (0,"), std::string::npos);
    // The accepted rates have left requests behind. They are cleared so that the count of 0 at the
    // end speaks for the refused rates alone.
    sim_->clearRequests();
    // These values lie just outside the two ends and give 258, the code for a number out of range.
    for (double rate : {0.009, 1.01}) {
        robot_->setProjectRunningOpt(rate, false, ec);
        EXPECT_EQ(ec, code(258)) << rate;
    }
    // NaN has a code of its own, 259. It compares false with both limits, so a check written only
    // as "below the minimum or above the maximum" would let it through.
    robot_->setProjectRunningOpt(std::nan(""), false, ec);
    EXPECT_EQ(ec, code(259));
    EXPECT_EQ(count("project.run_param"), 0u);
}

// The import uploads the archive and then returns the name found in the controller's reply. The
// scripted "cell_1" differs from the file's "cell" so that the test can tell which of the two
// comes back.
TEST_F(ProjectTest, ImportUploadsTheNamedArchive) {
    const fs::path archive = dir_.path() / "cell.zip";
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the import reads them.
    std::ofstream(archive, std::ios::binary) << "PK\x03\x04 project bytes";
    sim_->script("ix.sdk.import_project", Reply::value(parse(R"({"data": {"project_name": "cell_1"}})")));
    std::error_code ec;
    EXPECT_EQ(robot_->importProject(archive.string(), true, ec), "cell_1");
    ASSERT_FALSE(ec) << ec.message();
    const auto files = sim_->receivedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "cell");
    EXPECT_EQ(files[0].function, "import_project");
    EXPECT_EQ(files[0].overwrite, Json::Value(true));
    EXPECT_TRUE(files[0].md5Matches);
    EXPECT_TRUE(fs::exists(archive));  // the caller's file is left as it was

    // The name is cut at the first ".zip": "a.zip.zip" is uploaded as "a", where the path's stem
    // would be "a.zip".
    const fs::path twice = dir_.path() / "a.zip.zip";
    std::ofstream(twice) << "x";
    robot_->importProject(twice.string(), false, ec);
    // The result of this import is not looked at, so the test waits for the second upload to
    // arrive. The ASSERT also protects the index 1 on the next line.
    ASSERT_TRUE(sim_->waitForFiles(2, kStallDeadline));
    EXPECT_EQ(sim_->receivedFiles()[1].name, "a");
}

// Archives named in the users' languages, the path given in UTF-8 as the
// library's file names are; in folders so named too, and at a path longer
// than Windows' ordinary calls take.
TEST_F(ProjectTest, ImportFindsArchivesNamedBeyondAscii) {
    // The loop appends folders until the path has more than 300 native units, which are bytes on
    // Linux and wide characters on Windows. The length is spread over several folders because a
    // single name that long would exceed the usual limit of file systems for one name.
    fs::path deep = dir_.path() / fs::u8path("工程");
    while (deep.native().size() <= 300) deep /= fs::u8path("焊接工程" + std::string(60, 'p'));
    // The three cases add one difficulty at a time: a Chinese file name, a Korean name with a
    // space inside a Chinese folder, and the long path.
    const fs::path archives[] = {
        dir_.path() / fs::u8path("焊接.zip"),
        dir_.path() / fs::u8path("工程") / fs::u8path("용접 1.zip"),
        deep / fs::u8path("焊接.zip"),
    };
    std::size_t sent = 0;
    for (const fs::path& archive : archives) {
        SCOPED_TRACE(archive.u8string());
        fs::create_directories(archive.parent_path());
        std::ofstream(archive, std::ios::binary) << "PK\x03\x04 project bytes";
        sim_->script("ix.sdk.import_project", Reply::value(parse(R"({"data": {"project_name": "weld"}})")));
        std::error_code ec;
        // The path is handed over as UTF-8 with u8string(). On Windows string() would convert to
        // the narrow system encoding, which may not hold these characters.
        EXPECT_EQ(robot_->importProject(archive.u8string(), true, ec), "weld");
        ASSERT_FALSE(ec) << ec.message();
        const auto files = sim_->receivedFiles();
        // The expected count grows by one with each archive, so a missing or a doubled upload
        // stops the test here, before back() is read.
        ASSERT_EQ(files.size(), ++sent);
        EXPECT_EQ(files.back().name, archive.stem().u8string());
        EXPECT_TRUE(files.back().md5Matches);
    }
}

// The project is loaded by the name the controller stored it under: an
// import reply without one reports an error, not an empty name.
TEST_F(ProjectTest, ImportReplyWithoutAProjectNameIsAnError) {
    const fs::path archive = dir_.path() / "cell.zip";
    std::ofstream(archive, std::ios::binary) << "PK\x03\x04 project bytes";
    // In turn: the name is absent, empty, or a number; "data" is text; "data" is absent; the reply
    // is an array. The later ones matter because looking up a member by name in a JsonCpp value
    // that is neither an object nor null is an error in itself, so the type has to be checked
    // first.
    const char* replies[] = {
        R"({"data": {"f": "success"}})",
        R"({"data": {"project_name": ""}})",
        R"({"data": {"project_name": 5}})",
        R"({"data": "cell"})",
        R"({"f": "success"})",
        "[]",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        sim_->script("ix.sdk.import_project", Reply::value(parse(reply)));
        // A new code for each reply, so that 257 cannot be left over from the one before.
        std::error_code ec;
        EXPECT_EQ(robot_->importProject(archive.string(), true, ec), "");
        EXPECT_EQ(ec, code(257));
    }
}

// The file-name part is the path library's, relative and drive-relative
// paths included; the project is named after it up to its first ".zip".
TEST_F(ProjectTest, ImportNamesTheProjectAfterTheFileNamePart) {
    // These files go into the working directory and not into dir_, because the paths under test
    // are relative ones.
    std::ofstream("proj.zip", std::ios::binary) << "PK\x03\x04 project bytes";
    fs::create_directories("sub");
    std::ofstream("sub/cell.zip", std::ios::binary) << "PK\x03\x04 project bytes";
    struct Case {
        std::string path;
        std::string name;
    };
    std::vector<Case> cases = {{"proj.zip", "proj"}, {"sub/cell.zip", "cell"}, {"./sub/cell.zip", "cell"}};
#if defined(_WIN32)
    // Relative to the current folder of the working directory's drive.
    const std::string drive = fs::current_path().root_name().string();
    // A path such as "C:proj.zip" has a drive but no separator. Cutting after the last slash would
    // leave "C:proj" as the project's name.
    cases.push_back({drive + "proj.zip", "proj"});
    cases.push_back({"sub\\cell.zip", "cell"});
    cases.push_back({drive + "sub\\cell.zip", "cell"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code ec;
        EXPECT_EQ(robot_->importProject(c.path, true, ec), c.name);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(sim_->receivedFiles().back().name, c.name);
    }
}

// A missing file gives -279, a file that is not a .zip gives -281 and an empty archive gives -283.
// The first two are found before a transfer is opened.
TEST_F(ProjectTest, ImportRefusals) {
    const fs::path tar = dir_.path() / "prog.tar";
    std::ofstream(tar) << "x";
    std::error_code ec;
    EXPECT_EQ(robot_->importProject((dir_.path() / "missing.zip").string(), false, ec), "");
    EXPECT_EQ(ec, code(-279));
    EXPECT_EQ(robot_->importProject(tar.string(), false, ec), "");
    EXPECT_EQ(ec, code(-281));
    EXPECT_EQ(count("ix.sdk.transferInit"), 0u);
    const fs::path empty = dir_.path() / "empty.zip";
    // The braces matter: with parentheses this would declare a variable named empty instead of
    // creating the file. The temporary leaves a file of zero bytes.
    std::ofstream{empty};
    robot_->importProject(empty.string(), false, ec);
    EXPECT_EQ(ec, code(-283));
}

// The first removal takes the project out of the simulator's state, and the second call relies on
// that to be refused.
TEST_F(ProjectTest, RemoveReportsRefusals) {
    api().change([](auto& v) { v.projects = parse(R"([{"name": "cell"}])"); });
    std::error_code ec;
    robot_->removeProject("cell", ec, true);
    EXPECT_FALSE(ec);
    EXPECT_EQ(payload("ix.sdk.remove_project"), parse(R"({"name": "cell", "remove_all": true})"));
    robot_->removeProject("cell", ec);  // gone: the controller refuses
    EXPECT_EQ(ec, code(-1));
}

using SchedTest = RobotApiTest;

// A default setting still sends all eight stations, each complete with its id, count and three
// register objects, and not just those that were changed.
TEST_F(SchedTest, DefaultSettingSendsEightStations) {
    std::error_code ec;
    robot_->setSched(SchedSetting(), ec);
    EXPECT_FALSE(ec);
    const Json::Value stations = payload("project.sched.setting")["setting"];
    ASSERT_EQ(stations.size(), 8u);
    for (Json::ArrayIndex i = 0; i < 8; ++i) {
        // Ids start at 1, so index 0 holds station 1. The cast is needed because JsonCpp treats a
        // signed and an unsigned number as unequal even when their values agree.
        EXPECT_EQ(stations[i]["id"], static_cast<int>(i + 1));
        EXPECT_EQ(stations[i]["enable"], false);
        EXPECT_EQ(stations[i]["count"], 1);
        EXPECT_TRUE(stations[i]["register"].isObject());
        EXPECT_TRUE(stations[i]["register_cancel"].isObject());
        EXPECT_TRUE(stations[i]["register_status"].isObject());
    }
    EXPECT_NE(log().find("setSched, (0,"), std::string::npos);
}

// The first part writes station 3 and reads it back through the simulator. The rest checks what
// the caller gets when the reply is incomplete or refused.
TEST_F(SchedTest, SettingRoundTripAndPartialReplies) {
    SchedSetting setting;
    setting.get(3).enable = true;
    setting.get(3).name = "cell";
    setting.get(3).count = 5;
    setting.get(3).register_binding = {"DI", "DI0_1"};
    std::error_code ec;
    robot_->setSched(setting, ec);
    const SchedSetting read = robot_->getSchedSetting(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(read.get(3).enable);
    EXPECT_EQ(read.get(3).name, "cell");
    EXPECT_EQ(read.get(3).count, 5);
    EXPECT_EQ(read.get(3).register_binding.name, "DI0_1");

    // Stations are placed by id and not by position: the first entry lands in station 5. Id 12 is
    // above the last station and its entry ends up in station 8. Stations not mentioned keep their
    // defaults, such as a count of 1.
    sim_->scriptNext(
        "project.sched.setting",
        Reply::value(parse(R"({"setting": [{"id": 5, "enable": true, "name": "p"}, {"id": 12, "name": "last"}]})")));
    const SchedSetting partial = robot_->getSchedSetting(ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(partial.get(5).name, "p");
    EXPECT_EQ(partial.get(5).id, 5);
    EXPECT_EQ(partial.get(8).name, "last");
    EXPECT_EQ(partial.get(1).name, "");
    EXPECT_EQ(partial.get(1).count, 1);

    // A refused read returns the default setting, again with counts of 1, and nothing of the
    // reading before it.
    sim_->scriptNext("project.sched.setting", Reply::withCode(-1));
    const SchedSetting failed = robot_->getSchedSetting(ec);
    EXPECT_EQ(ec, code(-1));
    EXPECT_EQ(failed.get(2).count, 1);
}

TEST_F(SchedTest, FlagsAndCommands) {
    struct Case {
        Reply reply;
        bool result;
        int expected;
    };
    // Only a JSON boolean supplies the flag. A number is taken as a result code, so 0 means false
    // without an error and 3 is reported as an error although it is positive. Text is a malformed
    // reply, -260.
    const Case flags[] = {
        {Reply::value(true), true, 0},  {Reply::value(false), false, 0},    {Reply::withCode(0), false, 0},
        {Reply::withCode(3), false, 3}, {Reply::value("yes"), false, -260},
    };
    for (const Case& c : flags) {
        sim_->scriptNext("project.sched.enable", c.reply);
        std::error_code ec;
        EXPECT_EQ(robot_->getSchedEnableStatus(ec), c.result);
        EXPECT_EQ(ec, code(c.expected));
    }
    std::error_code ec;
    robot_->registerEnableSched(true, ec);
    EXPECT_EQ(payload("project.sched.register_enable"), parse(R"({"register_enable": true})"));
    EXPECT_TRUE(robot_->getSchedRegisterEnableStatus(ec));
    robot_->enableSched(true, ec);
    EXPECT_EQ(payload("project.sched.enable"), parse(R"({"enable": true})"));
    // One station and all stations share the same key: a number names the station, the text "all"
    // stands for every one.
    robot_->unregisterSched(2, ec);
    EXPECT_EQ(payload("project.sched.unregister"), parse(R"({"unregister": 2})"));
    robot_->unregisterAllSched(ec);
    EXPECT_EQ(payload("project.sched.unregister"), parse(R"({"unregister": "all"})"));
    robot_->registerSched(4, ec);
    EXPECT_EQ(payload("project.sched.register"), parse(R"({"register": 4})"));
    robot_->clearSchedCount(ec);
    EXPECT_EQ(payload("project.sched.clear"), parse(R"({"clear": "all"})"));
    robot_->schedAdvancedSetting("pause_project", ec);
    EXPECT_EQ(payload("project.sched.advanced_setting"), parse(R"({"cancel_behavior": "pause_project"})"));
    sim_->scriptNext("project.sched.register", Reply::withCode(-9));
    robot_->registerSched(1, ec);
    EXPECT_EQ(ec, code(-9));
}

// Station 3 is listed before station 1 on purpose, since a result sorted by id would swap them.
TEST_F(SchedTest, StatusKeepsControllerOrder) {
    api().change([](auto& v) {
        v.schedStatus = parse(R"([{"id": 3, "state": "running", "rank": 1, "count": 2},
                                  {"id": 1, "state": "register", "rank": 2, "count": 0}])");
    });
    std::error_code ec;
    const auto status = robot_->getSchedStatus(ec);
    EXPECT_FALSE(ec);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].id, 3);
    EXPECT_EQ(status[0].state, "running");
    EXPECT_EQ(status[1].rank, 2);
    sim_->scriptNext("project.sched.status", Reply::withCode(-2));
    EXPECT_TRUE(robot_->getSchedStatus(ec).empty());
    EXPECT_EQ(ec, code(-2));
}

}  // namespace
}  // namespace qorvex::testing
