// tandu_simctl as other programs use it: a process of its own, driven over
// its JSON-lines control port.

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <regex>
#include <sstream>

#include "raw_client.h"
#include "sim/server/sim_controller.h"
#include "sim/subsystems/robot_class_sim.h"

// POSIX leaves the declaration of this variable to the program. posix_spawn gets it below, so the
// child runs with the environment of the test.
extern char** environ;

namespace tandu::sim::testing {
namespace {

// A running tandu_simctl; killed if a test leaves it running.
class SimctlProcess {
public:
    // What readLine reads: standard output, or that and standard error.
    enum class Read { output, outputAndErrors };

    // Starts the program with the write end of a pipe as its standard output and keeps the read
    // end for _fill. The arguments come by value because argv needs writable strings that live
    // until posix_spawn returns. If this throws, the destructor does not run, since the object was
    // never complete.
    explicit SimctlProcess(std::vector<std::string> args, Read read = Read::output) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // Both streams share one pipe, so readLine returns their lines in the order in which the
        // child wrote them.
        if (read == Read::outputAndErrors) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // The program path goes in before the pointers are taken, because inserting moves the
        // strings and would leave pointers taken earlier dangling.
        args.insert(args.begin(), TANDU_SIMCTL_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent has just closed its own copy of the write end. With that copy open, read
        // would not report end of output after the child ends, and waitExit would run into its
        // time-out.
        output_ = pipeFds[0];
        if (spawned != 0) {
            // The value of pid_ is unspecified after a failed spawn, so it is put back to the
            // value that means no child.
            pid_ = -1;
            throw std::runtime_error(std::string("cannot start tandu_simctl: ") + std::strerror(spawned));
        }
    }

    ~SimctlProcess() {
        // After waitExit has collected the child pid_ is -1, and the kill is skipped. A kill is
        // followed by waitpid so that no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    // The next line of standard output; empty at end of output or time-out.
    std::string readLine(std::chrono::milliseconds timeout = kStallDeadline) {
        // The deadline is fixed once, so a line that arrives in several pieces still has to be
        // complete within one timeout.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // The buffer is searched before anything is read, because one read can bring several
            // lines and the later ones must be returned without waiting.
            const auto end = text_.find('\n');
            if (end != std::string::npos) {
                std::string line = text_.substr(0, end);
                text_.erase(0, end + 1);
                return line;
            }
            // Text without a closing newline stays in text_ and is not returned. A blank line also
            // gives an empty string, so callers cannot tell it from the end of output.
            if (!_fill(deadline)) {
                return {};
            }
        }
    }

    // Waits for the process to end (its output closes) and returns its status.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = kStallDeadline) {
        const auto deadline = Clock::now() + timeout;
        // Reading until the pipe closes also keeps it from filling up, which would block a child
        // that still writes and so keep it from ending. The text stays in text_ for later readLine
        // calls.
        while (_fill(deadline)) {
        }
        // The wait ran out with the pipe still open. pid_ is kept, so the destructor kills the
        // child.
        if (!eof_) {
            return std::nullopt;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once collected, the number may be given to another process, and the destructor must not
        // signal that one.
        pid_ = -1;
        // This is the raw status of waitpid, to be taken apart with WIFEXITED and WEXITSTATUS. A
        // child ended by a signal has no exit code.
        return status;
    }

    // Valid as a target for signals until waitExit has returned a status; after that it is -1.
    pid_t pid() const { return pid_; }

private:
    // Waits until the deadline for output and appends one chunk to text_. True means that bytes
    // were added, while false means time-out, error or end of output, and eof_ tells the last of
    // these from a time-out.
    bool _fill(Clock::time_point deadline) {
        // The cast rounds down to whole milliseconds, so with less than one left the wait counts
        // as over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (eof_ || left.count() <= 0) {
            return false;
        }
        pollfd fd{output_, POLLIN, 0};
        // poll returns 0 on time-out and a negative number on error. Neither sets eof_, so
        // waitExit then reports that the process has not ended. A closed write end wakes poll as
        // well, and read then returns 0.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t size = ::read(output_, chunk, sizeof chunk);
        if (size <= 0) {
            eof_ = true;
            return false;
        }
        text_.append(chunk, static_cast<std::size_t>(size));
        return true;
    }

    // Above zero while there is a child to kill and collect, -1 otherwise.
    pid_t pid_ = -1;
    int output_ = -1;
    // Output received but not yet returned by readLine, possibly ending in the middle of a line.
    std::string text_;
    // Once set it stays set, and _fill no longer touches the pipe.
    bool eof_ = false;
};

// One control connection: a request per line, an answer per line.
class Control {
public:
    // Messages end with a newline here, whereas the tests end those to the command port 6666 with
    // a carriage return.
    Control(const std::string& address, unsigned short port) : client_(address, port, '\n') {}

    // Sends one request and blocks for the next line, so answers pair with requests by order
    // alone. Without a line that parses, the result is a JSON string in place of an object and has
    // no "ok" member.
    Json::Value call(const std::string& request) {
        client_.send(request + '\n');
        Json::Value answer;
        auto line = client_.read(kStallDeadline);
        if (!line || !parseJson(*line, answer)) {
            return Json::Value("no answer");
        }
        return answer;
    }

private:
    RawClient client_;
};

// "listening <address> control <port> pid <pid>"
std::string addressOf(const std::string& line) {
    // Text that does not start with "listening", including the empty string readLine gives on
    // time-out, yields an empty address. The tests check for that before they connect.
    std::istringstream words(line);
    std::string word, address;
    words >> word >> address;
    return word == "listening" ? address : std::string();
}

// Walks one process through its control operations in sequence. The steps build on each other:
// request numbers, connection counts and the stored file depend on what was sent before.
TEST(Simctl, DrivenOverItsControlPort) {
    SimctlProcess process({"--free", "--joints", "6", "--work-type", "industrial", "--control-port", "6699"});
    const std::string address = addressOf(process.readLine());
    ASSERT_FALSE(address.empty());
    Control control(address, 6699);
    EXPECT_EQ(control.call(R"({"op":"ping"})")["address"].asString(), address);

    EXPECT_TRUE(control.call(R"({"op":"script","key":"sys.power","reply":{"value":"on"}})")["ok"].asBool());
    EXPECT_TRUE(
        control.call(R"({"op":"script","key":"k","reply":{"error":-5,"data":"busy"},"once":true})")["ok"].asBool());
    RawClient client(address, 6666);
    client.send(std::string(R"({"g":{"sys.power":null},"id":7})") + '\r');
    // Whole lines are compared, so spacing and member order count. JsonCpp keeps object members
    // sorted by name, which is why "data" comes before "error" below although the script gave them
    // the other way round.
    EXPECT_EQ(client.read().value_or(""), R"({"g":{"sys.power":"on"},"id":7})");
    client.send(std::string(R"({"c":{"k":null},"id":8})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"k":{"data":"busy","error":-5}},"id":8})");
    client.send(std::string(R"({"g":{"sys.info":null},"id":9})") + '\r');
    auto info = client.readJson();
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["g"]["sys.info"]["joint_num"].asInt(), 6);
    EXPECT_EQ((*info)["g"]["sys.info"]["work_type"].asString(), "industrial");

    // The request with id 7 was answered long before, so the wait has to find it among the
    // requests already received.
    const Json::Value waited =
        control.call(R"({"op":"wait_request","key":"sys.power","timeout_ms":)" + stallMilliseconds() + "}");
    ASSERT_TRUE(waited["ok"].asBool()) << compact(waited);
    EXPECT_EQ(waited["request"]["verb"].asString(), "g");
    EXPECT_EQ(waited["request"]["id"].asInt(), 7);
    EXPECT_EQ(waited["request"]["raw"].asString(), R"({"g":{"sys.power":null},"id":7})");
    // The same wait now fails after 20 ms, which shows that a request handed out by one wait is
    // not handed out again by the next.
    EXPECT_FALSE(control.call(R"({"op":"wait_request","key":"sys.power","timeout_ms":20})")["ok"].asBool());
    const Json::Value log = control.call(R"({"op":"requests","since":2})");
    // Three requests have arrived, with ids 7, 8 and 9, and are numbered 1 to 3. Starting at 2
    // gives those for "k" and "sys.info", and the next number is 4.
    ASSERT_EQ(log["requests"].size(), 2u) << compact(log);
    EXPECT_EQ(log["requests"][0]["key"].asString(), "k");
    EXPECT_EQ(log["next"].asInt(), 4);

    // Every command and set refused with one code, then no longer.
    EXPECT_TRUE(control.call(R"({"op":"refuse_every","code":-20})")["ok"].asBool());
    client.send(std::string(R"({"c":{"any.command":null},"id":20})") + '\r');
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"any.command":-20},"id":20})");
    EXPECT_TRUE(control.call(R"({"op":"refuse_every","code":null})")["ok"].asBool());
    client.send(std::string(R"({"c":{"any.command":null},"id":21})") + '\r');
    // With the refusal lifted, a command without a script is answered with 0.
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"any.command":0},"id":21})");
    EXPECT_FALSE(control.call(R"({"op":"refuse_every","code":"x"})")["ok"].asBool());

    EXPECT_TRUE(control.call(R"({"op":"notify","topic":"safety","value":{"a":1}})")["ok"].asBool());
    // The notification comes unasked on the open command connection, under "n".
    auto notification = client.readJson();
    ASSERT_TRUE(notification);
    EXPECT_EQ((*notification)["n"]["safety"]["a"].asInt(), 1);

    // File transfer with the acknowledgement scripted to fail.
    EXPECT_TRUE(control.call(R"({"op":"file_ack","mode":"error"})")["ok"].asBool());
    RawClient transfer(address, 7777);
    // Seven bytes, matching the "len" announced below.
    const std::string content = "archive";
    client.send(R"({"c":{"ix.sdk.transferInit":{"len":7,"md5":")" + md5Hex(content) + R"(","name":"cell"}},"id":10})" +
                '\r');
    // The answer is read before the content is sent. The two travel on separate connections with
    // no order between them, so the content could otherwise overtake its announcement.
    EXPECT_EQ(client.read().value_or(""), R"({"c":{"ix.sdk.transferInit":0},"id":10})");
    transfer.send(content);
    EXPECT_EQ(transfer.read().value_or(""), R"({"f":"error"})");
    const Json::Value files = control.call(R"({"op":"files","content":true})");
    // The scripted error changes the acknowledgement alone: the file is still kept, with a
    // matching checksum.
    ASSERT_EQ(files["files"].size(), 1u) << compact(files);
    EXPECT_EQ(files["files"][0]["name"].asString(), "cell");
    EXPECT_TRUE(files["files"][0]["md5_matches"].asBool());
    // The seven bytes of "archive" in hexadecimal, from 61 for "a" to 65 for "e".
    EXPECT_EQ(files["files"][0]["content_hex"].asString(), "61726368697665");

    // Bad requests are refused without harm.
    EXPECT_FALSE(control.call("[1]")["ok"].asBool());
    // Each of the next three is valid JSON with a wrong type or an unknown operation. The control
    // connection has to survive them, as the steps below go on using it.
    EXPECT_FALSE(control.call(R"({"op":"script","key":"k","reply":{"delay_ms":"x","code":1}})")["ok"].asBool());
    EXPECT_FALSE(control.call(R"({"op":"wait_request","key":"k","timeout_ms":"x"})")["ok"].asBool());
    EXPECT_FALSE(control.call(R"({"op":"fly"})")["ok"].asBool());

    EXPECT_TRUE(control.call(R"({"op":"drop"})")["ok"].asBool());
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(control.call(R"({"op":"stop_listening"})")["ok"].asBool());
    std::error_code ec;
    // The connection has to fail while listening is stopped, and it must not appear in the count
    // of accepted ones below.
    EXPECT_FALSE(RawClient::tryConnect(address, 6666, ec));
    EXPECT_TRUE(control.call(R"({"op":"resume_listening"})")["ok"].asBool());
    // The system can complete a connection before the process has accepted it, so the test waits
    // for the count before it reads the status.
    RawClient again(address, 6666);
    EXPECT_TRUE(
        control.call(R"({"op":"wait_connections","count":1,"timeout_ms":)" + stallMilliseconds() + "}")["ok"].asBool());
    const Json::Value status = control.call(R"({"op":"status"})");
    // The two accepted command connections are client and again. The transfer object still exists,
    // yet no file connection counts as open.
    EXPECT_EQ(status["accepted"]["command"].asInt(), 2) << compact(status);
    EXPECT_EQ(status["open"]["file"].asInt(), 0) << compact(status);

    EXPECT_TRUE(control.call(R"({"op":"shutdown"})")["ok"].asBool());
    const auto exit = process.waitExit();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
}

// Asked for, the usage goes to standard output, where a reader pipes it;
// exit status 0.
TEST(Simctl, HelpPrintsTheUsageOnStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        SimctlProcess simctl({flag});
        // rfind with position 0 looks at the start of the line only, so this tests for a prefix.
        EXPECT_EQ(simctl.readLine().rfind("usage: tandu_simctl", 0), 0u);
        const auto status = simctl.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

// The robot classes the usage lists are those --model takes, each with the
// type, axis count and work type the controller then plays.
TEST(Simctl, HelpListsTheRobotClassesAsTheControllerPlaysThem) {
    SimctlProcess simctl({"--help"});
    // The groups are class name, type, axis count and work type. A line such as "  StandardRobot
    // SR6, 6 axes, industrial" gives "StandardRobot", "SR6", "6" and "industrial".
    const std::regex entry(R"(^\s+(\w+Robot)\s+(\S+), (\d) axes, (\w+)$)");
    int listed = 0;
    // The loop ends at the first blank line as well as at the end of output, so the class entries
    // must come before any blank line in the usage.
    for (std::string line = simctl.readLine(); !line.empty(); line = simctl.readLine()) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        ++listed;
        SCOPED_TRACE(line);
        const auto identity = robotModelIdentity(m[1]);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->type, m[2]);
        EXPECT_EQ(identity->jointNum, std::stoi(m[3]));
        EXPECT_EQ(identity->workType, m[4]);
    }
    // Without this count the test would pass even if no line matched the pattern. It has to change
    // when a class is added to the usage or removed.
    EXPECT_EQ(listed, 6);
}

// Options apply in order: --model sets the type, axis count and work type at
// once, and one of them given after it changes that part; the version, id and
// MAC given before it stay. The axis count is the arm's, not only a number
// sys.info reports.
TEST(Simctl, LaterOptionsWinAndTheModelKeepsTheRestOfTheIdentity) {
    struct Case {
        std::vector<std::string> args;
        const char* type;
        int joints;
        const char* workType;
        const char* version;
        const char* id;
    };
    // In the first two cases only the order differs: --joints 7 after the model gives 7 axes, and
    // before it the model's 6 wins. The third overrides type and work type but keeps the 6 axes of
    // the model. The last keeps the version and id given before the model.
    const Case cases[] = {
        {{"--model", "StandardRobot", "--joints", "7"}, "SR6", 7, "industrial", "2.3.0", "sim-controller-0001"},
        {{"--joints", "7", "--model", "StandardRobot"}, "SR6", 6, "industrial", "2.3.0", "sim-controller-0001"},
        {{"--model", "VelmoRobot", "--work-type", "industrial", "--type", "KV7-X"},
         "KV7-X",
         6,
         "industrial",
         "2.3.0",
         "sim-controller-0001"},
        {{"--version", "2.9.1", "--id", "cell-4", "--model", "VelmoKv5Robot"},
         "ZUB17_5",
         5,
         "cobot",
         "2.9.1",
         "cell-4"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--free"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        SimctlProcess process(args);
        const std::string address = addressOf(process.readLine());
        ASSERT_FALSE(address.empty());
        RawClient client(address, 6666);
        client.send(std::string(R"({"g":{"sys.info":null},"id":1})") + '\r');
        const auto info = client.readJson();
        ASSERT_TRUE(info);
        // A reference into info, which therefore has to stay alive through the checks below.
        const Json::Value& reported = (*info)["g"]["sys.info"];
        EXPECT_EQ(reported["type"].asString(), c.type);
        EXPECT_EQ(reported["joint_num"].asInt(), c.joints);
        EXPECT_EQ(reported["work_type"].asString(), c.workType);
        EXPECT_EQ(reported["version"].asString(), c.version);
        EXPECT_EQ(reported["id"].asString(), c.id);
        client.send(std::string(R"({"g":{"sys.rt.jnt_pos":null},"id":2})") + '\r');
        const auto joints = client.readJson();
        ASSERT_TRUE(joints);
        // One position per axis shows that the count reached the simulated arm and not just its
        // description.
        EXPECT_EQ((*joints)["g"]["sys.rt.jnt_pos"].size(), static_cast<unsigned>(c.joints));
    }
}

// An option's value it cannot read, or a count that cannot be an arm, ends
// the program before it serves anything, with a message naming the option.
TEST(Simctl, RefusesAValueItCannotReadNamingTheOption) {
    // Each entry needs an option and its value, because the trace below reads args[0] and args[1].
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the first line on standard error, after "tandu_simctl: "
    };
    // The values cover text, both sides of the range, trailing letters, a leading space, an empty
    // value and a number too large for 64 bits. For --imol the message quotes only the part after
    // the equals sign.
    const Case cases[] = {
        {{"--joints", "abc"}, "--joints takes a whole number from 1 to 7, not \"abc\""},
        {{"--joints", "0"}, "--joints takes a whole number from 1 to 7, not \"0\""},
        {{"--joints", "-6"}, "--joints takes a whole number from 1 to 7, not \"-6\""},
        {{"--joints", "8"}, "--joints takes a whole number from 1 to 7, not \"8\""},
        {{"--joints", "6x"}, "--joints takes a whole number from 1 to 7, not \"6x\""},
        {{"--joints", ""}, "--joints takes a whole number from 1 to 7, not \"\""},
        {{"--joints", "99999999999999999999"},
         "--joints takes a whole number from 1 to 7, not \"99999999999999999999\""},
        {{"--control-port", "0"}, "--control-port takes a whole number from 1 to 65535, not \"0\""},
        {{"--rt-port", "70000"}, "--rt-port takes a whole number from 1 to 65535, not \"70000\""},
        {{"--command-port", " 6666"}, "--command-port takes a whole number from 1 to 65535, not \" 6666\""},
        {{"--max-log", "-1"}, "--max-log takes a whole number from 0 to 9223372036854775807, not \"-1\""},
        {{"--imol", "move=new"}, "--imol takes a whole number from -2147483648 to 2147483647, not \"new\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--free"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        SimctlProcess simctl(args, SimctlProcess::Read::outputAndErrors);
        // The message must be the very first line, so nothing, not even a "listening" line, may be
        // printed before it.
        EXPECT_EQ(simctl.readLine(), std::string("tandu_simctl: ") + c.message);
        EXPECT_EQ(simctl.readLine().rfind("usage: tandu_simctl", 0), 0u);
        const auto status = simctl.waitExit();
        ASSERT_TRUE(status);
        // Status 2 stands for a bad option; an address already in use gives 1 in the next test.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
    }
}

TEST(Simctl, EndsCleanlyOnTerminateAndRefusesATakenAddress) {
    // This controller runs inside the test and holds its address until the end, so the first
    // process cannot take it and the second has to pick another.
    auto sim = SimController::startOnFreeAddress();
    SimctlProcess taken({"--address", sim->address()});
    const auto failed = taken.waitExit();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(WIFEXITED(*failed) && WEXITSTATUS(*failed) == 1) << *failed;

    SimctlProcess process({"--free"});
    const std::string address = addressOf(process.readLine());
    ASSERT_FALSE(address.empty());
    EXPECT_NE(address, sim->address());
    // An open connection shows that the process is serving when the signal comes, and lets the
    // last check see that it was closed.
    RawClient client(address, 6666);
    // To the whole process, as a user or a test harness sends it: every
    // thread blocks it and the main loop reads it, so it ends the process
    // whichever thread it would have landed in (under ThreadSanitizer, signals
    // taken by a handler were lost now and then).
    ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
    const auto exit = process.waitExit();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
    EXPECT_TRUE(client.waitClosed());
}

}  // namespace
}  // namespace tandu::sim::testing
