/*
 * Checks name by name whether anything stands at folder / name, a folder included, so downloaders
 * fetch only what is absent.
 */
#include "QuorlAudio/models/RepositoryFiles.hpp"

#include "platform/sys/PathPresence.hpp"

namespace quorl::RepositoryFiles {

std::vector<std::string> missingNames(const std::filesystem::path& folder, const std::set<std::string>& names) {
    std::vector<std::string> missing;
    for (const auto& name : names) {
        if (!platform::sys::isPresent(folder / name)) {
            missing.push_back(name);
        }
    }
    return missing;
}

// Stops at the first absent name; an empty set counts as all present.
bool allPresent(const std::filesystem::path& folder, const std::set<std::string>& names) {
    for (const auto& name : names) {
        if (!platform::sys::isPresent(folder / name)) {
            return false;
        }
    }
    return true;
}

} // namespace quorl::RepositoryFiles
