// The robot's own daily log file: where it goes, what user_log_settings.json
// changes, ids that must not escape the log directory, several robots.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "logging/logger.h"
#include "platform/file_names.h"
#include "robot_fixture.h"
#include "robot_impl/robot_logger.h"
#include "tanduSDK/error_code.h"

namespace qorvex::testing {
namespace {

using tandu::sim::Reply;

// Connects test robots to simulated controllers and checks the log files that result. The
// controller's reported id, made fit for a file name, names both the robot's logger and its
// folder, while user_log_settings.json chooses the directory above it and has to be in place
// before connect. Tests therefore write settings, start a controller with a chosen id, connect,
// flush and then read the files back. Loggers live in spdlog's process-wide registry, so ids
// decide which robots share one and which keep their own.
class LogFileTest : public RobotTest {
protected:
    void writeSettings(const std::string& text) { std::ofstream(dir_.path() / "user_log_settings.json") << text; }

    tandu::sim::SimOptions withId(const std::string& id) {
        tandu::sim::SimOptions options;
        options.identity.id = id;
        return options;
    }

    // Robots a and b, connected in that order to controllers of their own
    // reporting the ids idA and idB.
    struct TwoRobots {
        // Members are destroyed in reverse order, so both robots go before the controllers they
        // are connected to.
        std::unique_ptr<tandu::sim::SimController> simA;
        std::unique_ptr<tandu::sim::SimController> simB;
        TestRobot a;
        TestRobot b;
    };
    // The connection order matters to callers: GlobalLogger::uid holds the id of the robot
    // connected last, so after this call it is b's. The returned object owns robots and
    // controllers alike, and references taken into it last only as long as it does.
    std::unique_ptr<TwoRobots> connectTwo(const std::string& idA, const std::string& idB) {
        auto robots = std::make_unique<TwoRobots>();
        robots->simA = startSim(withId(idA));
        robots->simB = startSim(withId(idB));
        robots->a.connect(robots->simA->address());
        robots->b.connect(robots->simB->address());
        return robots;
    }
};

// True only for a logger with exactly one sink, of the daily file kind. The size is tested first
// because front() on an empty list is undefined; the cast gives null for another kind of sink.
bool writesDailyFile(TestRobot& robot) {
    const auto& sinks = robot.impl().logger()->sinks();
    return sinks.size() == 1 && std::dynamic_pointer_cast<internal::DailyLogSink>(sinks.front()) != nullptr;
}

// Settings are taken or refused as a whole: a usable folder with 0 days falls back to
// _qorvex_log_, and so do 3 days with the folder given as the number 5. A refusal leaves an error
// line in the log but does not stop the connection.
TEST_F(LogFileTest, SettingsTable) {
    const fs::path absolute = dir_.path() / "abs" / "logs";
    struct Case {
        std::string settings;  // empty: no file
        fs::path directory;    // where the robot's directory must be
        std::string status;    // the one error line, empty for none
    };
    // Relative directories count from the working directory. The /proc/none row needs a folder
    // nobody can make: on Linux, procfs refuses new directories even to root.
    const Case cases[] = {
        {"", "_qorvex_log_", ""},
        {R"({"_log_storage_directory_": ")" + absolute.generic_string() + R"(", "_retention_days_": 3})", absolute, ""},
        {R"({"_log_storage_directory_": "mine", "_retention_days_": 0})", "_qorvex_log_",
         "_retention_days_ is less than or equal to 0"},
        {R"({"_log_storage_directory_": "mine"})", "_qorvex_log_", "_retention_days_ is not an integer"},
        {R"({"_log_storage_directory_": "mine", "_retention_days_": "3"})", "_qorvex_log_",
         "_retention_days_ is not an integer"},
        {R"({"_retention_days_": 3})", "_qorvex_log_", "_log_storage_directory_ is empty"},
        {R"({"_log_storage_directory_": 5, "_retention_days_": 3})", "_qorvex_log_",
         "_log_storage_directory_ is empty"},
        {R"({"_log_storage_directory_": "/proc/none", "_retention_days_": 3})", "_qorvex_log_",
         "Failed to create log storage directory"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Seven of the eight rows log below _qorvex_log_, so each gets an id of its own; otherwise
        // a row could pass or fail on lines left by an earlier one.
        const std::string id = "robot-" + std::to_string(n++);
        std::error_code ignored;
        // Clears the previous row's settings, so that a row with empty settings really runs
        // without a file. The error code keeps a failed removal from throwing.
        fs::remove(dir_.path() / "user_log_settings.json", ignored);
        if (!c.settings.empty()) writeSettings(c.settings);
        auto sim = startSim(withId(id));
        TestRobot robot;
        robot.connect(sim->address());
        EXPECT_EQ(robot.impl().logger()->name(), id);
        EXPECT_TRUE(writesDailyFile(robot));
        // Lines may still be buffered in the logger; without the flush the file could be read
        // before they reach it.
        robot.impl().logger()->flush();
        const std::string log = readLogs(c.directory / id);
        EXPECT_NE(log.find("Connect to"), std::string::npos) << "no log in " << c.directory / id;
        // "[E|" is how an error line begins its prefix, so its absence shows that the settings
        // were accepted without complaint.
        if (c.status.empty()) {
            EXPECT_EQ(log.find("[E|"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("[E|"), std::string::npos) << log;
            // The closing bracket of the prefix and the newline enclose the status, so the message
            // has to match in full: extra words before or after it would fail the row.
            EXPECT_NE(log.find("] " + c.status + "\n"), std::string::npos) << log;
        }
    }
    // The valid directory of the 0-day case was still created.
    EXPECT_TRUE(fs::is_directory(dir_.path() / "mine" / "robot-2"));
}

// The settings point to a folder outside the long path. A log found there proves that the file was
// read; had it been missed, the log would have gone to the default folder instead.
TEST_F(LogFileTest, SettingsAreFoundInALongWorkingDirectory) {
    const fs::path logs = dir_.path() / "chosen";
    const fs::path deep = dir_.enterLongPath();
    std::ofstream(deep / "user_log_settings.json")
        << R"({"_log_storage_directory_": ")" + logs.generic_string() + R"(", "_retention_days_": 3})";
    auto sim = startSim(withId("robot-deep"));
    TestRobot robot;
    robot.connect(sim->address());
    robot.impl().logger()->flush();
    const std::string log = readLogs(logs / "robot-deep");
    EXPECT_NE(log.find("Connect to"), std::string::npos) << "no log in " << logs;
    EXPECT_EQ(log.find("[E|"), std::string::npos) << log;
}

// Log folders named in the users' languages are made with their very names
// and hold the robot's log, wherever the settings put them: below the
// working directory, at an absolute path, at one longer than Windows'
// ordinary calls take.
TEST_F(LogFileTest, LogDirectoriesNamedBeyondAsciiAreMadeWithTheirNames) {
    const fs::path absolute = dir_.path() / fs::u8path("绝对路径") / fs::u8path("로그");
    // native() counts bytes on POSIX and wide characters on Windows. On POSIX each pass adds 73: a
    // separator, 12 bytes for the four Chinese characters and 60 for the d's. A base of 40 bytes
    // grows to 113, 186, 259 and 332, then stops, with each single name well below the usual limit
    // of 255.
    fs::path deep = dir_.path();
    while (deep.native().size() <= 300) deep /= fs::u8path("日志目录" + std::string(60, 'd'));
    struct Case {
        std::string directory;  // as the settings give it (UTF-8, escaped for JSON)
        fs::path where;         // where it must be
    };
#if defined(_WIN32)
    // The extended form, which Windows takes as it stands: joined with "/"
    // it would name no folder.
    const fs::path extendedFolder = dir_.path() / fs::u8path("扩展形式") / fs::u8path("日志");
    // Windows does not turn "/" into "\" in extended paths, so the separators are converted before
    // the prefix goes on.
    std::wstring extendedName = fs::path(extendedFolder).make_preferred().wstring();
    // The working directory's path may carry the prefix already; a second one would make the name
    // invalid.
    if (extendedName.rfind(L"\\\\?\\", 0) != 0) extendedName = L"\\\\?\\" + extendedName;
    std::string extendedInJson;
    // A backslash starts an escape in JSON, so each is doubled: \\?\C:\a is written as
    // \\\\?\\C:\\a.
    for (const char ch : fs::path(extendedName).u8string()) {
        if (ch == '\\') extendedInJson += '\\';
        extendedInJson += ch;
    }
#endif
    const Case cases[] = {
        {"日志", dir_.path() / fs::u8path("日志")},
        {"日志/机器人 1", dir_.path() / fs::u8path("日志") / fs::u8path("机器人 1")},
        {absolute.generic_u8string(), absolute},
        {deep.generic_u8string(), deep},
#if defined(_WIN32)
        {extendedInJson, extendedFolder},
#endif
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        const std::string id = "robot-" + std::to_string(n++);
        writeSettings(R"({"_log_storage_directory_": ")" + c.directory + R"(", "_retention_days_": 3})");
        auto sim = startSim(withId(id));
        TestRobot robot;
        robot.connect(sim->address());
        robot.impl().logger()->flush();
        ASSERT_TRUE(fs::is_directory(c.where / id)) << c.where / id;
        // Read through the file the sink writes: the C runtime's directory
        // listing on Windows takes no path as long as the last case's.
        ASSERT_TRUE(writesDailyFile(robot));
        // The static cast relies on the assertion just above, which has established that the only
        // sink is a DailyLogSink.
        const fs::path file =
            std::static_pointer_cast<internal::DailyLogSink>(robot.impl().logger()->sinks().front())->filename();
        // The file must lie directly in the id's folder, and that folder directly in the
        // configured one: for the second case, the names going upwards are robot-1 and then 机器人 1.
        EXPECT_EQ(file.parent_path().filename(), id);
        EXPECT_EQ(file.parent_path().parent_path().filename(), c.where.filename());
        const std::string log = readFile(file);
        EXPECT_NE(log.find("Connect to"), std::string::npos) << "no log in " << file;
        EXPECT_EQ(log.find("[E|"), std::string::npos) << log;
    }
    // Nothing was made under another name.
    const std::set<std::string> names = {"_qorvex_log_", "logs",     "user_log_settings.json",
                                         "日志",         "绝对路径", "日志目录" + std::string(60, 'd'),
                                         "扩展形式"};
    // Looks at the top level only, where a wrongly encoded name would show up as an extra entry.
    // Names in the set need not exist, which is why the one made only on Windows can stay in it
    // everywhere.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(names.count(entry.path().filename().u8string()), 1u) << entry.path().filename().u8string();
    }
}

// A settings file that is not JSON, or a log folder that cannot be made, ends
// the connection with the JSON reader's or the logging library's error, whose
// text names the file or folder in full and the cause.
TEST_F(LogFileTest, BadFilesEndTheConnectionNamingTheFileAndTheCause) {
    const std::string folder = internal::fileNameOfPath(dir_.path());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> told;
    };
    // In the second case the value is missing: the key with its quotes fills columns 2 to 19, the
    // colon is 20, the space 21, and the brace found in place of a value is column 22.
    const Case cases[] = {
        {"empty settings", [this] { writeSettings(""); }, {folder, "user_log_settings.json", "Line 1"}},
        {"settings not JSON",
         [this] { writeSettings(R"({"_retention_days_": })"); },
         {folder, "user_log_settings.json", "Line 1, Column 22"}},
        {"log folder under a regular file",
         [] { std::ofstream("_qorvex_log_") << "x"; },
         {"Failed creating the log folder " + folder, "_qorvex_log_"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What one case leaves behind would decide the next one's outcome. remove_all takes a file
        // or a folder and does not mind if neither exists.
        for (const char* file : {"_qorvex_log_", "user_log_settings.json"}) fs::remove_all(file);
        c.arrange();
        auto sim = startSim();
        TestRobot robot;
        std::string text;
        try {
            robot.connect(sim->address());
            ADD_FAILURE() << "connected";
        } catch (const Json::RuntimeError& e) {
            // The case's name tells which exception belongs to it: "settings" cases must end in
            // the JSON reader's error, the "folder" case in spdlog's. Any other type leaves the
            // test body and fails it.
            EXPECT_NE(std::string(c.name).find("settings"), std::string::npos) << e.what();
            text = e.what();
        } catch (const spdlog::spdlog_ex& e) {
            EXPECT_NE(std::string(c.name).find("folder"), std::string::npos) << e.what();
            text = e.what();
        }
        for (const std::string& part : c.told) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        EXPECT_EQ(robot.impl().connection_.service()->state(), 2);
    }
}

TEST_F(LogFileTest, HostileIdsStayInsideTheLogDirectory) {
    // Replacement goes byte by byte: the two bytes of \xc3\xa9 become two underscores. Ids that
    // are empty, "." or "..", or that climb as ../../x does, become "default" as a whole.
    // Different ids can end up equal, as a/b and a\b do.
    const std::pair<std::string, std::string> cases[] = {
        {"../../x", "default"}, {"/etc/x", "_etc_x"}, {"a\nb", "a_b"},    {"..", "default"},
        {".", "default"},       {"a/b", "a_b"},       {"a\\b", "a_b"},    {"", "default"},
        {"cell:1", "cell_1"},   {"cell 2", "cell_2"}, {"\xc3\xa9", "__"}, {"ok.id_1-2", "ok.id_1-2"},
    };
    for (const auto& [id, safe] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(internal::robotlog::sanitizeId(id), safe);
    }
    const std::pair<std::string, std::string> connected[] = {
        {"../../x", "default"}, {"/etc/x", "_etc_x"}, {"a\nb", "a_b"}};
    for (const auto& [id, safe] : connected) {
        SCOPED_TRACE(id);
        auto sim = startSim(withId(id));
        TestRobot robot;
        robot.connect(sim->address());
        EXPECT_EQ(robot.impl().logger()->name(), safe);
        EXPECT_EQ(internal::GlobalLogger::uid.get(), safe);
        // Only names used for logging are changed; the robot's information keeps the id exactly as
        // the controller reported it.
        EXPECT_EQ(robot.impl().info_.id, id);  // the information itself is untouched
    }
    flushAllLogs();
    // Everything written lies inside the working directory's log directory.
    std::vector<std::string> written;
    // generic_string gives forward slashes on every system, so the prefixes below match on Windows
    // too.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), dir_.path()).generic_string());
    }
    for (const std::string& file : written) {
        // rfind with position 0 tests for a prefix. The trailing slash matters: without it a
        // folder such as a_bc would pass for a_b.
        EXPECT_TRUE(file.rfind("_qorvex_log_/default/", 0) == 0 || file.rfind("_qorvex_log_/_etc_x/", 0) == 0 ||
                    file.rfind("_qorvex_log_/a_b/", 0) == 0 || file.rfind("logs/", 0) == 0)
            << file;
    }
    EXPECT_FALSE(fs::exists(dir_.path().parent_path().parent_path() / "x"));
}

TEST_F(LogFileTest, SameIdRobotsShareOneLoggerAndKeepLoggingAfterDisconnects) {
    auto simA = startSim();
    auto simB = startSim();  // same default id
    TestRobot a;
    TestRobot b;
    a.connect(simA->address());
    b.connect(simB->address());
    // The same object, not merely an equal name: the second connection takes up the logger that
    // the first registered for this id.
    EXPECT_EQ(a.impl().logger(), b.impl().logger());

    std::error_code ec;
    // The disconnection must not drop the shared logger from the registry while b still uses it.
    // With an id of its own, a's logger would be dropped.
    a.disconnectFromRobot(ec);
    // b's logger is still registered (and so flushed periodically).
    EXPECT_EQ(spdlog::get("sim-controller-0001"), b.impl().logger());
    b.setPowerState(true, ec);
    EXPECT_FALSE(ec);
    const std::string log = robotLog("sim-controller-0001");
    EXPECT_NE(log.find("setPowerState end, switch motor true (0,"), std::string::npos) << log;
}

TEST_F(LogFileTest, IdsDifferingInAReplacedCharacterKeepTheirOwnLogsAndPrefixes) {
    auto robots = connectTwo("cell:1", "cell:2");
    // The process-wide prefix follows the latest connection, while each robot's own file, checked
    // below, keeps its own uid.
    EXPECT_EQ(internal::GlobalLogger::uid.get(), "cell_2");
    EXPECT_NE(robots->a.impl().logger(), robots->b.impl().logger());
    EXPECT_EQ(robots->a.impl().logger()->name(), "cell_1");
    EXPECT_EQ(robots->b.impl().logger()->name(), "cell_2");
    const std::string logA = robotLog("cell_1");
    EXPECT_NE(logA.find("uid: cell_1 | Connect to " + robots->simA->address()), std::string::npos) << logA;
    // With " from" added, an address that is merely the beginning of a longer one does not match
    // by accident.
    EXPECT_EQ(logA.find(robots->simB->address() + " from"), std::string::npos) << logA;
    const std::string logB = robotLog("cell_2");
    EXPECT_NE(logB.find("uid: cell_2 | Connect to " + robots->simB->address()), std::string::npos) << logB;
    EXPECT_EQ(logB.find(robots->simA->address() + " from"), std::string::npos) << logB;
}

TEST_F(LogFileTest, TwoRobotsOnTwoControllersKeepTheirLogsWhenOneDisconnects) {
    auto robots = connectTwo("robot-a", "robot-b");
    TestRobot& a = robots->a;
    TestRobot& b = robots->b;
    // Held from before the disconnection, so the later comparison shows that the same global
    // logger stayed registered and was not replaced by a new one.
    auto global = internal::GlobalLogger::get_logger();

    std::error_code ec;
    a.disconnectFromRobot(ec);
    // spdlog::get returns null for a name that is not registered: disconnecting unregisters a's
    // logger and leaves the other two alone.
    EXPECT_FALSE(spdlog::get("robot-a"));
    EXPECT_EQ(spdlog::get("robot-b"), b.impl().logger());
    EXPECT_EQ(spdlog::get("global_logger"), global);
    EXPECT_TRUE(internal::periodicFlushRunning());

    b.setPowerState(false, ec);
    // a's logger has left the registry, but the robot still holds it, so it can be flushed
    // directly and its file still receives the disconnection's last line.
    a.impl().logger()->flush();
    b.impl().logger()->flush();
    EXPECT_NE(readLogs(dir_.path() / "_qorvex_log_" / "robot-b").find("setPowerState end, switch motor false"),
              std::string::npos);
    EXPECT_NE(readLogs(dir_.path() / "_qorvex_log_" / "robot-a").find("disconnectFromRobot end"), std::string::npos);

    // Reconnecting keeps a's file logger and registers it again.
    const auto before = a.impl().logger();
    a.connect(robots->simA->address());
    EXPECT_EQ(a.impl().logger(), before);
    EXPECT_EQ(spdlog::get("robot-a"), before);
}

// The id that names a log folder comes from the controller, so robots that have not connected
// share one console logger.
TEST_F(LogFileTest, ConsoleLoggerUntilTheFirstConnection) {
    TestRobot a;
    TestRobot b;
    EXPECT_EQ(a.impl().logger()->name(), "_qorvex_log_console_");
    EXPECT_EQ(a.impl().logger(), b.impl().logger());
}

}  // namespace
}  // namespace qorvex::testing
