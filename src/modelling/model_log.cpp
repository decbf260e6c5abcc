#include "modelling/model_log.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <memory>

namespace Model {
namespace detail {
namespace {

std::shared_ptr<spdlog::logger> MakeModelLogger() {
    if (auto existing = spdlog::get("model")) return existing;
    // No sink: the library only hands records over; the host decides where
    // they go.
    auto logger = std::make_shared<spdlog::logger>("model");
    logger->set_level(spdlog::level::err);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // Registered concurrently by someone else; use theirs.
        if (auto other = spdlog::get("model")) return other;
    }
    return logger;
}

spdlog::logger& ModelLogger() {
    static const std::shared_ptr<spdlog::logger> logger = MakeModelLogger();
    return *logger;
}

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
