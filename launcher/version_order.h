// Ordering of resource-library version texts ("1.2.0", "v2!1.0rc1.post2.dev3+local.7"), as public
// version identifiers are ordered: epoch, release numbers (missing trailing numbers count as 0),
// then dev < pre-release < release < post-release, and a local label after the same version.
#pragma once

#include <optional>
#include <string>

namespace veltora::launcher {


// Compares two version texts: negative when `a` is older than `b`, 0 when equal, positive when newer.
// Throws veltora::Error ("无效的版本号: …") when either text is not a version; surrounding white space
// is ignored.
int compareVersions(const std::string& a, const std::string& b);

// True when `text` is a version text.
bool isVersion(const std::string& text);

}  // namespace veltora::launcher
