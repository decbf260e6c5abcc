#include "modelling/model_log.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <memory>

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "logging/log_fork_gate.h"
#include "logging/logger.h"

namespace Model {
namespace detail {
namespace {

constexpr const char* kLoggerName = "model";

// The logger registered as "model", by the host or by this library. Once the
// process's exit has destroyed spdlog's registry, a logger of our own that no
// one else sees.
std::shared_ptr<spdlog::logger> MakeModelLogger() {
    // No sink: the library only hands records over; the host decides where
    // they go.
    auto created = std::make_shared<spdlog::logger>(kLoggerName);
    created->set_level(spdlog::level::err);
    std::shared_ptr<spdlog::logger> logger;
    qorvex::internal::withLogRegistry([&] {
        logger = spdlog::get(kLoggerName);
        if (logger) return;
        try {
            spdlog::register_logger(created);
            logger = created;
        } catch (const spdlog::spdlog_ex&) {
            // Registered meanwhile by the host, which does not take the
            // library's way in; use theirs.
            logger = spdlog::get(kLoggerName);
        }
    });
    return logger ? logger : created;
}

// Never destroyed: models with static storage, or made in an exit handler,
// solve (and fail) after every static built while they were used. The
// registry's own share goes with the registry. The logger is made on first
// use, under a lock each fork holds (log_fork_gate.h); the handlers reach the
// slot directly, as they run while another thread may be making the logger.
using ModelLoggerSlot = qorvex::internal::MadeOnce<std::shared_ptr<spdlog::logger>>;
ModelLoggerSlot& modelLoggerSlot() {
    static qorvex::internal::NeverDestroyed<ModelLoggerSlot> slot;
    static const bool heldAcrossForks = [] {
        qorvex::internal::holdBeforeLogLocks([] { slot.get().making().lock(); }, [] { slot.get().making().unlock(); });
        return true;
    }();
    static_cast<void>(heldAcrossForks);
    return slot.get();
}
const qorvex::internal::MadeAtLoad slotMadeAtLoad{&modelLoggerSlot};

spdlog::logger& ModelLogger() { return *modelLoggerSlot().get(&MakeModelLogger); }

}  // namespace

bool ModelLogWanted() { return !ModelLogger().sinks().empty(); }

void ModelLogWrite(const char* file, int line, const char* function, const std::string& text) {
    ModelLogger().log(spdlog::source_loc{file, line, function}, spdlog::level::err, "{}", text);
}

const char* ModelLogSourcePath(const char* file) {
    const char* found = std::strstr(file, "src/modelling/");
    if (found != nullptr) return found;
    found = std::strstr(file, "modelling/");
    return found != nullptr ? found : file;
}

}  // namespace detail
}  // namespace Model
