// A program whose robot model fails an inverse-kinematics solve while the
// process exits, after every static built while it ran is gone. The model
// tests run it in processes of their own and expect a clean exit.
//
//   model_exit_program <shape>
//
// Shapes:
//   holder   a model held at namespace scope; its holder's destructor solves
//   atexit   a model made and solved in an exit handler registered first
//
// Both attach a standard-error sink to the model library's logger first, as a
// host does, so the failing solves of the exit print their record
// ("curJnt_origin = ..."). Prints "ready" once set up, then returns from main.
// Exits with 2 when a step fails before that.

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "modelling/model_log.h"
#include "modelling/robot_model/robot_model.h"

namespace model_exit_program {

// A six-joint arm of the KV series' solver whose joints may move only 0.1
// rad: a pose reached with every joint at 1 rad solves, and is refused as
// outside the limits (logged).
class ExitModel {
public:
    ExitModel() : model_(makeModel()) {}

    // The solver's code: -6 (outside the limits) is the failure expected.
    int failingSolve() {
        KDL::JntArray reached(6), seed(6), out(6);
        for (unsigned i = 0; i < 6; ++i) reached(i) = 1.0, seed(i) = 0.95;
        KDL::ChainFkSolverPos_recursive fk(chain_);
        KDL::Frame target;
        fk.JntToCart(reached, target);
        return model_->m_ik_pos_solver->CartToJnt(seed, GeneralizedFrame{target, 0.0}, out);
    }

private:
    static KDL::Chain arm() {
        KDL::Chain c;
        const double tips[6][3] = {{0, 0, 0.30}, {0, 0.12, 0.42}, {0, -0.09, 0.38},
                                   {0, 0, 0.11}, {0, 0, 0.10},    {0, 0, 0.08}};
        const KDL::Joint::JointType axes[6] = {KDL::Joint::RotZ, KDL::Joint::RotY, KDL::Joint::RotY,
                                               KDL::Joint::RotZ, KDL::Joint::RotY, KDL::Joint::RotZ};
        for (int i = 0; i < 6; ++i) {
            c.addSegment(
                KDL::Segment(KDL::Joint(axes[i]), KDL::Frame(KDL::Vector(tips[i][0], tips[i][1], tips[i][2]))));
        }
        return c;
    }

    std::unique_ptr<Model::RobotModel> makeModel() {
        std::vector<Model::JointModel> joints;
        for (int i = 0; i < 6; ++i) {
            Model::JointKinematicLimits limits;
            limits.min_pos_allowed = limits.soft_lower_pos = -0.1;
            limits.max_pos_allowed = limits.soft_upper_pos = 0.1;
            limits.max_vel = limits.max_acc = limits.max_jerk = 10;
            joints.emplace_back("exit_joint", limits);
        }
        return std::make_unique<Model::RobotModel>(Model::RobDimensions{}, KDL::Vector(0, 0, -9.81),
                                                   std::vector<double>(56, 0.0), std::vector<double>(38, 0.0),
                                                   std::vector<double>(27, 0.0), 10.0, chain_, joints,
                                                   Model::MechUnitType::VelmoKVNew, true);
    }

    KDL::Chain chain_ = arm();
    std::unique_ptr<Model::RobotModel> model_;
};

void solveOrSay(ExitModel& model, const char* when) {
    const int code = model.failingSolve();
    if (code != -6) std::fprintf(stderr, "%s: solve gave %d, not -6\n", when, code);
}

// Built before main, so destroyed after every static that main builds: the
// model library's logger and spdlog's registry among them.
struct Holder {
    std::unique_ptr<ExitModel> model;
    ~Holder() {
        if (model) solveOrSay(*model, "holder");
    }
};
Holder holder;

void solveInExitHandler() {
    ExitModel model;
    solveOrSay(model, "exit handler");
}

// The host's way to the library's records.
bool attachSink() {
    Model::detail::ModelLogWanted();  // creates and registers the logger
    auto logger = spdlog::get("model");
    if (!logger) return false;
    logger->sinks().push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    return true;
}

}  // namespace model_exit_program

int main(int argc, char** argv) {
    using namespace model_exit_program;
    const bool atexitShape = argc == 2 && std::strcmp(argv[1], "atexit") == 0;
    const bool holderShape = argc == 2 && std::strcmp(argv[1], "holder") == 0;
    if (!atexitShape && !holderShape) {
        std::fprintf(stderr, "usage: model_exit_program holder|atexit\n");
        return 2;
    }
    // Registered before the library builds anything: runs after it is all gone.
    if (atexitShape && std::atexit(solveInExitHandler) != 0) return 2;
    if (!attachSink()) {
        std::fprintf(stderr, "no logger named \"model\"\n");
        return 2;
    }
    ExitModel model;
    if (model.failingSolve() != -6) {
        std::fprintf(stderr, "the solve did not fail as expected\n");
        return 2;
    }
    if (holderShape) holder.model = std::make_unique<ExitModel>();
    std::fflush(stderr);
    std::printf("ready\n");
    std::fflush(stdout);
    return 0;
}
