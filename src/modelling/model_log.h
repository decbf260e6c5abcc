#pragma once
// Diagnostics of the model library.
//
// Records are produced only while algo_utils::motion_log_switch_error is set,
// always at the error level, and go to the spdlog logger named "model". That
// logger starts without any sink: a host that wants the records attaches one
// (spdlog::get("model")->sinks().push_back(...)); until then nothing is
// formatted at all, so a failing solve costs no string work. The library
// keeps its share of the logger until the process ends: a model used while
// the process exits (held in static storage, or made in an exit handler)
// still reaches it, after spdlog's registry is gone.
#include <sstream>
#include <string>

namespace algo_utils {
extern bool motion_log_switch_error;
extern bool motion_log_switch_infor_warning;
}  // namespace algo_utils

namespace Model {
namespace detail {

// True when an error record would reach at least one sink.
bool ModelLogWanted();
// Hands one finished record to the logger. `file` is the source path from
// src/modelling on.
void ModelLogWrite(const char* file, int line, const char* function, const std::string& text);
// Shortens __FILE__ to the part from "modelling/" on.
const char* ModelLogSourcePath(const char* file);

}  // namespace detail
}  // namespace Model

// Usage: MODEL_LOG_ERROR("SetValue = " << value << ", max = " << max << '\n');
#define MODEL_LOG_ERROR(stream_expr)                                                                          \
    do {                                                                                                      \
        if (algo_utils::motion_log_switch_error && ::Model::detail::ModelLogWanted()) {                       \
            std::ostringstream model_log_stream_;                                                             \
            model_log_stream_ << stream_expr;                                                                 \
            ::Model::detail::ModelLogWrite(::Model::detail::ModelLogSourcePath(__FILE__), __LINE__, __func__, \
                                           model_log_stream_.str());                                          \
        }                                                                                                     \
    } while (false)
