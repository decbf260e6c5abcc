#pragma once

#include <exception>
#include <string>

#include "tanduSDK/export.h"

namespace qorvex {

/// Root of the library's exceptions. The message is fixed at construction.
class TANDU_API Exception : public std::exception {
public:
    /// `message` is what() returns.
    explicit Exception(const std::string& message);
    /// The message given at construction.
    const char* what() const noexcept override;

private:
    std::string message_;
};

// Each subclass prefixes the given text with its category word and ": ", in
// Chinese when the message language is Chinese and in English otherwise. A
// class whose base is itself a subclass carries the base's word first.

/// The controller cannot be reached, a connection's set-up failed (a refused or invalid local address), or a
/// UDP socket cannot be opened.
class TANDU_API NetworkException : public Exception {
public:
    /// what() reads the category word, ": " and `text`.
    explicit NetworkException(const std::string& text);
};

/// A call that cannot be carried out: a wrong motion-control mode, a robot class that does not match the
/// connected robot, a model that cannot be loaded or built.
class TANDU_API ExecutionException : public Exception {
public:
    /// what() reads the category word, ": " and `text`.
    explicit ExecutionException(const std::string& text);
};

/// The controller's version is older than this library requires (the text names the version needed).
class TANDU_API ProtocolException : public ExecutionException {
public:
    /// what() reads the base's category word, its own (each with ": ") and `text`.
    explicit ProtocolException(const std::string& text);
};

/// A call that is not allowed where it is made (a connection refused inside a callback, say).
class TANDU_API InvalidOperationException : public ExecutionException {
public:
    /// what() reads the base's category word, its own (each with ": ") and `text`.
    explicit InvalidOperationException(const std::string& text);
};

/// An argument that cannot be right: a pose of neither 6 nor 16 values, a number that is not finite, a
/// mode or priority out of its range.
class TANDU_API ArgumentException : public Exception {
public:
    /// what() reads the category word, ": " and `text`.
    explicit ArgumentException(const std::string& text);
};

/// A failure of real-time control or of the state stream: a controller that cannot be created, a
/// refused command or subscription, a packet that cannot be decoded.
class TANDU_API RealtimeControlException : public Exception {
public:
    /// what() reads the category word, ": " and `text`.
    explicit RealtimeControlException(const std::string& text);
};

/// A motion fault the controller reports in the state stream (the text names it), or a motion that
/// cannot be stopped.
class TANDU_API RealtimeMotionException : public RealtimeControlException {
public:
    /// what() reads the base's category word, its own (each with ": ") and `text`.
    explicit RealtimeMotionException(const std::string& text);
};

/// A call out of turn in real-time control: the state stream not running, interrupted or already
/// receiving, a motion started twice or not started, a command that does not fit the control mode.
class TANDU_API RealtimeStateException : public RealtimeControlException {
public:
    /// what() reads the base's category word, its own (each with ": ") and `text`.
    explicit RealtimeStateException(const std::string& text);
};

/// A real-time motion that cannot be made: a mode other than position control on an industrial
/// robot, start and target
/// with different arm-angle settings, an arc through points that define none.
class TANDU_API RealtimeParameterException : public RealtimeControlException {
public:
    /// what() reads the base's category word, its own (each with ": ") and `text`.
    explicit RealtimeParameterException(const std::string& text);
};

namespace internal {

/// Row `n` (0..33, 12 unused) of the library's standard exception texts in
/// the current message language (Korean uses the English texts).
TANDU_API std::string getExceptionStr(int n);

}  // namespace internal
}  // namespace qorvex
