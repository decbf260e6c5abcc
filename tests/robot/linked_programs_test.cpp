// Programs linked to the library as users link it, each checking what the
// library does as it is loaded or as the process ends, and printing "ready"
// when all is as it must be:
//  - robot/programs/made_at_load_program.cpp: the library makes every
//    function-local static of its own as it is loaded, so that no thread is
//    inside one when the process forks (a child would wait forever on a
//    static its parent's thread was making); it lists those still unmade
//    when its main starts.
//  - robot/programs/exit_destructors_program.cpp: a program may exit while
//    its robots' threads run asio's code, so none of asio's objects of
//    static storage in the library may be destroyed by a destructor that
//    changes them; it sees what the library registers for destruction at
//    exit, and names what is asio's.
// A program that checks something else of the kind joins the table.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/child_process.h"
#include "test_timeouts.h"

namespace qorvex::testing {
namespace {

struct LinkedProgram {
    const char* what;
    const char* path;
};

const std::vector<LinkedProgram>& linkedPrograms() {
    static const std::vector<LinkedProgram> programs {
#if defined(TANDU_MADE_AT_LOAD_PROGRAM)
        {"every function-local static is made before main", TANDU_MADE_AT_LOAD_PROGRAM},
#endif
#if defined(TANDU_EXIT_DESTRUCTORS_PROGRAM)
            {"no object of asio's is changed by the exit", TANDU_EXIT_DESTRUCTORS_PROGRAM},
#endif
    };
    return programs;
}

TEST(LinkedPrograms, EachFindsWhatItChecksAsItMustBe) {
    if (linkedPrograms().empty()) GTEST_SKIP() << "no linked program on this system (ELF, Linux)";
    for (const LinkedProgram& program : linkedPrograms()) {
        SCOPED_TRACE(program.what);
        const auto run =
            internal::runProgram({program.path}, std::chrono::steady_clock::now() + internal::testing::kStallDeadline);
        EXPECT_TRUE(run.exitedWithZero && run.output.find("ready") != std::string::npos) << run.ending << "; output:\n"
                                                                                         << run.output;
    }
}

}  // namespace
}  // namespace qorvex::testing
