// Whole files as text, and paths quoted for a shell command line: what the system tests read back
// from the simulator's output files and hand to the shell.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}
