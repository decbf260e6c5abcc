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

// A scratch directory removed with what it holds when the owner goes, however
// the test ends (a failed assertion returns early).
class Owned {
public:
    explicit Owned(const std::string& prefix) : path_(make(prefix)) {}
    ~Owned() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace scratch_directory
