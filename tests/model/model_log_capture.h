/*
 * Collects what the model library logs so that a test can search or count it. The constructor
 * hangs a string-backed sink on the shared "model" logger; the destructor takes it off again and
 * resets the global log switches, so neither leaks into later tests.
 */
#pragma once
// Captures the model library's diagnostics, one "function|text" line per
// record, for the lifetime of the object.
#include "modelling/conversions.h"
#include "modelling/model_log.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

namespace model_test {

class ModelLogCapture {
public:
    ModelLogCapture() {
        Model::detail::ModelLogWanted();  // creates the library's logger
        logger_ = spdlog::get("model");
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
        sink_->set_pattern("%!|%v");
        logger_->sinks().push_back(sink_);
    }
    ~ModelLogCapture() {
        auto& sinks = logger_->sinks();
        // Must happen before the members are destroyed, because the logger lives on and would
        // write into the dead stream.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        algo_utils::SetMotionLogDefault();
    }
    ModelLogCapture(const ModelLogCapture&) = delete;
    ModelLogCapture& operator=(const ModelLogCapture&) = delete;

    std::string Text() const { return text_.str(); }
    int Lines() const {
        const std::string s = text_.str();
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace model_test
