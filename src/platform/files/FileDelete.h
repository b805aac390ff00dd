#pragma once

namespace platform {

// Removes the one non-directory entry of that name in the open directory.
void deleteFileAt(int directory, const char* name);

}  // namespace platform
