/*
 * Converts JSON values to message text and back. Both directions borrow the calling thread's
 * WireTools, so threads do not contend for a writer or reader, and frame is compact plus the
 * delimiter.
 */
#include "sim/server/wire.h"

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>
#include <json/writer.h>

#include "platform/thread_owned.h"

namespace tandu::sim {

// Building a writer or a reader costs more than the message it handles; each
// thread keeps one of each.
struct WireTools {
    std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream text;
    std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
};

// The thread's tools, or `spare`'s once they are gone (at exit).
WireTools& threadTools(std::optional<WireTools>& spare) {
    if (WireTools* owned = qorvex::internal::threadOwned<WireTools>()) return *owned;
    // The spare lives in the caller's frame, so the reference is good only until that caller
    // returns.
    return spare.emplace();
}

std::string compact(const Json::Value& value) {
    std::optional<WireTools> spare;
    WireTools& tools = threadTools(spare);
    tools.text.str(std::string());
    // Resets the stream's error flags, not its text; a flag left set would make later writes
    // produce nothing.
    tools.text.clear();
    tools.writer->write(value, &tools.text);
    return tools.text.str();
}

std::string frame(const Json::Value& message) {
    std::string text = compact(message);
    text.push_back('\r');
    return text;
}

bool parseJson(std::string_view text, Json::Value& out) {
    std::optional<WireTools> spare;
    std::string errors;
    return threadTools(spare).reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

Json::Value wrongTypeOf(const Json::Value& value) {
    // A string becomes the array [1]; every other value, null included, becomes a string.
    if (value.isString()) {
        Json::Value array(Json::arrayValue);
        array.append(1);
        return array;
    }
    return Json::Value("wrong type");
}

// Wall-clock time, which can jump when the clock is set, so it does not suit measuring intervals.
std::int64_t epochMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace tandu::sim
