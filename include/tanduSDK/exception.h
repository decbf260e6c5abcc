#pragma once

#include <exception>
#include <string>

#include "tanduSDK/export.h"

namespace qorvex {

/// Root of the library's exceptions. The message is fixed at construction.
class TANDU_API Exception : public std::exception {
public:
    explicit Exception(const std::string& message);
    const char* what() const noexcept override;

private:
    std::string message_;
};

// Each subclass prefixes the given text with its category word and ": ", in
// Chinese when the message language is Chinese and in English otherwise. A
// class whose base is itself a subclass carries the base's word first.

class TANDU_API NetworkException : public Exception {
public:
    explicit NetworkException(const std::string& text);
};

class TANDU_API ExecutionException : public Exception {
public:
    explicit ExecutionException(const std::string& text);
};

class TANDU_API ProtocolException : public ExecutionException {
public:
    explicit ProtocolException(const std::string& text);
};

class TANDU_API InvalidOperationException : public ExecutionException {
public:
    explicit InvalidOperationException(const std::string& text);
};

class TANDU_API ArgumentException : public Exception {
public:
    explicit ArgumentException(const std::string& text);
};

class TANDU_API RealtimeControlException : public Exception {
public:
    explicit RealtimeControlException(const std::string& text);
};

class TANDU_API RealtimeMotionException : public RealtimeControlException {
public:
    explicit RealtimeMotionException(const std::string& text);
};

class TANDU_API RealtimeStateException : public RealtimeControlException {
public:
    explicit RealtimeStateException(const std::string& text);
};

class TANDU_API RealtimeParameterException : public RealtimeControlException {
public:
    explicit RealtimeParameterException(const std::string& text);
};

namespace internal {

/// Row `n` (0..33, 12 unused) of the library's standard exception texts in
/// the current message language (Korean uses the English texts).
TANDU_API std::string getExceptionStr(int n);

}  // namespace internal
}  // namespace qorvex
