#pragma once

#include "platform/core/CancellationToken.hpp"
#include "platform/core/Error.hpp"

#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// What the downloaders that fetch files one by one share: which of a repository folder's files are still
// missing, and one way of turning a failed fetch into a family's own error. A file counts as present when anything stands at
// its path, a folder included; a present file is never fetched again.
namespace quorl::RepositoryFiles {

// The names with nothing at folder / name, in set order.
std::vector<std::string> missingNames(const std::filesystem::path& folder, const std::set<std::string>& names);

// Whether every name has something at folder / name.
bool allPresent(const std::filesystem::path& folder, const std::set<std::string>& names);

// Runs `fetch`. A cancellation passes as it is, so that a caller who gave up is told so; any other failure is
// thrown as what `wrap` makes of the failure's description.
template <class Fetch, class Wrap> void fetchWrapping(Fetch&& fetch, Wrap&& wrap) {
    try {
        fetch();
    } catch (const platform::core::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        throw wrap(platform::core::describe(std::current_exception()));
    }
}

} // namespace quorl::RepositoryFiles
