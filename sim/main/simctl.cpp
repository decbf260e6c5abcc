// tandu_simctl: a simulated controller as a process of its own, driven over
// its control port (see sim/server/control_server.h). Prints one line
//   listening <address> control <port> pid <pid>
// on standard output once every port is bound, and ends cleanly on SIGINT,
// SIGTERM or a "shutdown" request.

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>

#include "sim/server/control_server.h"
#include "sim/server/sim_controller.h"
#include "sim/subsystems/robot_class_sim.h"

namespace {

// To standard output when asked for with --help, else with the error.
void usage(std::ostream& out) {
    out << "usage: tandu_simctl (--address 127.0.0.N | --free) [options]\n"
           "  --control-port P     control port on the same address (default 6699)\n"
           "  --command-port P --file-port P --rt-port P --broadcast-port P\n"
           "  --model CLASS        the robot type, axis count and work type that sys.info\n"
           "                       reports for a robot class, and the arm simulated:\n"
           "                         VelmoRobot        VelmoKV7, 6 axes, cobot\n"
           "                         VelmoKv5Robot     ZUB17_5, 5 axes, cobot\n"
           "                         VelmoHnProRobot   VelmoPro7, 7 axes, cobot\n"
           "                         StandardRobot     SR6, 6 axes, industrial\n"
           "                         QDX3Robot         QDX3, 3 axes, industrial\n"
           "                         QDX4Robot         QDX4, 4 axes, industrial\n"
           "  --joints N           axis count reported by sys.info and simulated, 1 to 7\n"
           "                       (default 7, or the model's)\n"
           "  --work-type T        cobot | industrial | none (default cobot, or the model's)\n"
           "  --type NAME          robot type reported by sys.info, whose arm is simulated\n"
           "                       (default SimArm-7, or the model's)\n"
           "  --version V          controller version (default 2.3.0)\n"
           "  --id ID --mac MAC\n"
           "  --imol MODULE=N      interface version of a module (repeatable)\n"
           "  --max-log N          requests kept in the log (default 100000, 0 = all)\n"
           "Options apply in order, a later one over an earlier one: --model sets the type,\n"
           "axis count and work type at once, so a --type, --joints or --work-type after it\n"
           "changes that one (which the robot class may then refuse: --model StandardRobot\n"
           "--joints 7 reports an SR6 with 7 axes, which StandardRobot refuses as a type\n"
           "that does not match), and one before it is overridden.\n"
           "Simulated: one arm whose joints queued moves, jogs and real-time commands move\n"
           "within the joints' ranges and speeds; the joint queries, poses, kinematics and\n"
           "the state stream's joints, speeds and flange pose report it. Only answered,\n"
           "not simulated: force control (a stop-condition wait answers at once whatever\n"
           "its conditions, the end torques are fixed numbers whatever the posture), the\n"
           "measured joint torques (0.5 Nm), the state stream's other fields (0), the\n"
           "laser seam search (a fixed seam found) and the DH parameters; most settings\n"
           "are only stored and read back. docs/simulator.md has the whole list.\n";
}

// The whole of `text` as a whole number from `lowest` to `highest`, the value
// of `option`; else std::invalid_argument naming the option and what it takes.
long long numberArg(const std::string& option, const std::string& text, long long lowest, long long highest) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
        throw std::invalid_argument(option + " takes a whole number from " + std::to_string(lowest) + " to " +
                                    std::to_string(highest) + ", not \"" + text + "\"");
    }
    return value;
}

unsigned short portArg(const std::string& option, const std::string& text) {
    return static_cast<unsigned short>(numberArg(option, text, 1, 65535));
}

// SIGINT and SIGTERM are blocked in every thread and read from a descriptor
// by the main loop, not taken by a handler: under ThreadSanitizer a handler
// runs when the runtime hands the signal on, and a signal sent to the main
// thread as it went into its wait was never handed on (the process waited for
// good). Called before any thread starts: threads inherit the mask.
sigset_t blockTerminationSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

int signalDescriptor(const sigset_t& set) {
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    using tandu::sim::ControlServer;
    using tandu::sim::SimController;

    const sigset_t terminationSignals = blockTerminationSignals();
    SimController::Options options;
    options.maxLoggedRequests = 100000;  // a long benchmark must not grow without end
    // Nothing outside the process reads the real-time commands; a 1 kHz loop
    // kept them all would grow by a quarter of a kilobyte each millisecond.
    options.maxKeptCommands = 1000;
    std::string address;
    bool freeAddress = false;
    unsigned short controlPort = 6699;

    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) {
                    throw std::invalid_argument("missing value after " + arg);
                }
                return argv[++i];
            };
            if (arg == "--address") {
                address = next();
            } else if (arg == "--free") {
                freeAddress = true;
            } else if (arg == "--control-port") {
                controlPort = portArg(arg, next());
            } else if (arg == "--command-port") {
                options.commandPort = portArg(arg, next());
            } else if (arg == "--file-port") {
                options.filePort = portArg(arg, next());
            } else if (arg == "--rt-port") {
                options.rtPort = portArg(arg, next());
            } else if (arg == "--broadcast-port") {
                options.broadcastPort = portArg(arg, next());
            } else if (arg == "--model") {
                const std::string model = next();
                const auto identity = tandu::sim::robotModelIdentity(model);
                if (!identity) {
                    throw std::invalid_argument("unknown robot class " + model);
                }
                // The identity's other parts (version, id, MAC) stay as given.
                options.identity.type = identity->type;
                options.identity.jointNum = identity->jointNum;
                options.identity.workType = identity->workType;
            } else if (arg == "--joints") {
                // The simulated arms have 1 to 7 axes.
                options.identity.jointNum = static_cast<int>(numberArg(arg, next(), 1, 7));
            } else if (arg == "--work-type") {
                const std::string type = next();
                options.identity.workType = type == "none" ? "" : type;
            } else if (arg == "--version") {
                options.identity.version = next();
            } else if (arg == "--type") {
                options.identity.type = next();
            } else if (arg == "--id") {
                options.identity.id = next();
            } else if (arg == "--mac") {
                options.identity.mac = next();
            } else if (arg == "--imol") {
                const std::string pair = next();
                const auto eq = pair.find('=');
                if (eq == std::string::npos) {
                    throw std::invalid_argument("--imol wants MODULE=N");
                }
                options.interfaceVersions[pair.substr(0, eq)] = static_cast<int>(numberArg(
                    arg, pair.substr(eq + 1), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            } else if (arg == "--max-log") {
                options.maxLoggedRequests =
                    static_cast<std::size_t>(numberArg(arg, next(), 0, std::numeric_limits<long long>::max()));
            } else if (arg == "--help" || arg == "-h") {
                usage(std::cout);
                return 0;
            } else {
                throw std::invalid_argument("unknown argument " + arg);
            }
        }
        if (address.empty() == !freeAddress) {
            throw std::invalid_argument("give exactly one of --address and --free");
        }
    } catch (const std::exception& e) {
        std::cerr << "tandu_simctl: " << e.what() << '\n';
        usage(std::cerr);
        return 2;
    }

    try {
        asio::io_context io;
        ControlServer control(io);
        std::unique_ptr<SimController> sim;
        if (freeAddress) {
            sim = SimController::startOnFreeAddress(
                options, [&](const std::string& at) { return control.bind(at, controlPort); });
        } else {
            options.address = address;
            sim = std::make_unique<SimController>(options);
            if (!control.bind(address, controlPort)) {
                throw std::runtime_error("control port " + std::to_string(controlPort) + " on " + address +
                                         " is taken");
            }
        }

        signalfd_siginfo received{};
        asio::posix::stream_descriptor signals(io, signalDescriptor(terminationSignals));
        asio::async_read(signals, asio::buffer(&received, sizeof received), [&](std::error_code ec, std::size_t) {
            if (!ec) io.stop();
        });
        control.setShutdownHandler([&] { io.stop(); });
        control.start(*sim);

        std::cout << "listening " << sim->address() << " control " << controlPort << " pid " << ::getpid() << std::endl;
        io.run();
        control.stop();
        sim.reset();
    } catch (const std::exception& e) {
        std::cerr << "tandu_simctl: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
