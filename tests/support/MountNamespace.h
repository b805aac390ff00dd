#pragma once

#include <string>

namespace testing_support {

// Moves the test process into a mount namespace of its own, once, with every mount private to
// it, so that what it mounts is seen by no other test and outlives none of their namespaces.
// Returns why it cannot (not root, no namespaces), or an empty text.
std::string enterPrivateMountNamespace();

}  // namespace testing_support
