#include "shared/files_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/process.h"

namespace {

bool ContainsIgnoringCase(std::string_view sought, std::string_view searched) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(searched.begin(), searched.end(), sought.begin(), sought.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != searched.end();
}

}  // namespace

bool NamesKestrelFiles(const std::string& path) {
    return ContainsIgnoringCase(kKestrelFilesFolder, path) || ContainsIgnoringCase(kKestrelFilesShortName, path);
}

std::string WithKestrelFiles(const std::string& path) {
    if (NamesKestrelFiles(path)) return path;
    std::string result = path;
    if (result.empty() || result.back() != '/') result += '/';
    return result + kKestrelFilesFolder;
}

std::string DefaultFilesDirectory(const std::string& base, const std::function<bool(const std::string&)>& exists,
                                  const std::function<bool(const std::string&)>& make) {
    const std::string dir = WithKestrelFiles(base);
    if (exists(dir) || make(dir)) return dir;
    return base;
}

std::string DefaultFilesDirectory() {
    const char* home = std::getenv("HOME");
    const std::string base = home != nullptr && *home != '\0' ? std::string(home) : kp::ProgramDirectory();
    return DefaultFilesDirectory(
        base,
        [](const std::string& p) {
            struct stat st{};
            return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        },
        [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; });
}

bool WorkingInProgramFolder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return !ec && std::filesystem::equivalent(here, kp::ProgramDirectory(), ec) && !ec;
}

std::string DialogStartFolder(const std::string& chosen) {
    if (!chosen.empty()) return chosen;
    return WorkingInProgramFolder() ? DefaultFilesDirectory() : std::string();
}
