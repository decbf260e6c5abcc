#pragma once

// A new, empty directory under the system's temporary directory for one
// test, on every system (mkdtemp is POSIX only). Tests run as parallel
// processes: the name is random and the directory is made only where none
// was, which is the claim.

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace scratch_directory {

inline std::filesystem::path make(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec)) return path;
    }
    throw std::runtime_error("no scratch directory could be made");
}

}  // namespace scratch_directory
