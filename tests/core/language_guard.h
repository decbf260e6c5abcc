#pragma once

#include <tanduSDK/error_code.h>

// Sets the process-wide message language for one test and restores the
// previous one afterwards, so tests that share a process do not leak it.
class LanguageGuard {
public:
    explicit LanguageGuard(int language) : saved_(qorvex::internal::LangIndex.load()) {
        qorvex::internal::LangIndex = language;
    }
    ~LanguageGuard() { qorvex::internal::LangIndex = saved_; }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;

private:
    int saved_;
};
