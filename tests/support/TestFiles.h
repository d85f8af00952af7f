#pragma once
// Files the tests read: a whole file as bytes, and the folder of the shipped test data (the
// environment's PF_TEST_DATA, else tests/data below the working folder).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pf::test {

// The file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::filesystem::path DataFolder()
{
    const char* dir = std::getenv("PF_TEST_DATA");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("tests/data");
}

} // namespace pf::test
