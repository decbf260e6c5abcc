/*
 * Builds the texts of the SDK's exceptions, where derived classes put a word for their kind in
 * front. Their constructors pass the text through prefixed() on its way to the base, and Exception
 * stores the finished string for what(). getExceptionStr() fetches fixed texts by language and
 * row.
 */
#include <tanduSDK/exception.h>

#include <tanduSDK/error_code.h>

#include "errors/exception_texts.h"

namespace qorvex {

namespace {

// The language is read once, so a message never mixes two languages.
std::string prefixed(const char* chinese, const char* english, const std::string& text) {
    // Language 0 alone gets the Chinese word; 1 and 2 both get the English one, matching the slots
    // of ExceptionInfoStr.
    const char* word = internal::LangIndex.load(std::memory_order_relaxed) == 0 ? chinese : english;
    std::string message(word);
    message += ": ";
    message += text;
    return message;
}

}  // namespace

Exception::Exception(const std::string& message) : message_(message) {}

const char* Exception::what() const noexcept { return message_.c_str(); }

NetworkException::NetworkException(const std::string& text) : Exception(prefixed("网络异常", "network", text)) {}

ExecutionException::ExecutionException(const std::string& text) : Exception(prefixed("执行异常", "execute", text)) {}

// Prefixes stack, with the base's word in front: in English the text "x" becomes "execute:
// protocol: x".
ProtocolException::ProtocolException(const std::string& text)
    : ExecutionException(prefixed("通信协议错误", "protocol", text)) {}

InvalidOperationException::InvalidOperationException(const std::string& text)
    : ExecutionException(prefixed("非法操作", "invalidOperaiton", text)) {}

ArgumentException::ArgumentException(const std::string& text)
    : Exception(prefixed("参数错误", "invalidArguments", text)) {}

RealtimeControlException::RealtimeControlException(const std::string& text)
    : Exception(prefixed("实时模式异常", "realtime", text)) {}

RealtimeMotionException::RealtimeMotionException(const std::string& text)
    : RealtimeControlException(prefixed("运动错误", "rtMotion", text)) {}

RealtimeStateException::RealtimeStateException(const std::string& text)
    : RealtimeControlException(prefixed("状态错误", "rtState", text)) {}

RealtimeParameterException::RealtimeParameterException(const std::string& text)
    : RealtimeControlException(prefixed("参数错误", "rtParameter", text)) {}

namespace internal {

// n is a row of the text tables, 0 to 38; row 5 in language 1 gives "Failed to open UDP socket."
std::string getExceptionStr(int n) { return (*ExceptionInfoStr[LangIndex.load(std::memory_order_relaxed)])[n]; }

}  // namespace internal
}  // namespace qorvex
