/*
 * Reads a trash directory back for tests and can restore an entry from it. trashEntriesIn walks
 * the records in info/ and has entryOf parse each one and look for its partner in files/, while
 * trashedNamesIn lists files/ alone, so the two can be compared. restoreFromTrash relies on the
 * flags set while parsing.
 */
#include "support/TrashContents.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace testing_support {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False where the text holds anything but unreserved characters, '/' and %XX escapes.
bool decodePath(const std::string& text, std::string& path) {
  const std::string unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._~!$&'()*+,;=:@-";
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
      if (i + 2 >= text.size()) return false;
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // For "%20" this gives 2 * 16 + 0 = 32, a space. A raw space is refused below.
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (unreserved.find(text[i]) != std::string::npos) {
      path += text[i];
    } else {
      return false;
    }
  }
  // On false the output may hold the part decoded so far, so callers must go by the result, not
  // the text.
  return !path.empty();
}

TrashEntry entryOf(const Text& trash, const Text& name) {
  TrashEntry entry{
      name, false, "", "",
      std::filesystem::exists(std::filesystem::symlink_status(trash + "/files/" + name))};
  std::ifstream record(trash + "/info/" + name + ".trashinfo");
  std::string header, pathLine, dateLine, extra;
  std::getline(record, header);
  std::getline(record, pathLine);
  std::getline(record, dateLine);
  // The record must end after three lines, though an empty fourth line is accepted.
  const bool ended = !std::getline(record, extra) || extra.empty();
  static const std::regex date("DeletionDate=(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})");
  std::smatch matched;
  const bool dated = std::regex_match(dateLine, matched, date);
  if (dated) entry.deletionDate = matched[1];
  // The order of the checks matters: substr(5) is reached only once the line is known to start
  // with the five characters of "Path=".
  entry.wellFormed = header == "[Trash Info]" && pathLine.rfind("Path=", 0) == 0 &&
                     decodePath(pathLine.substr(5), entry.path) && dated && ended;
  return entry;
}

}  // namespace

std::vector<TrashEntry> trashEntriesIn(const Text& trash) {
  std::vector<TrashEntry> entries;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(trash + "/info", error)) {
    const Text recordName = file.path().filename().string();
    const std::string suffix = ".trashinfo";
    // A file named just ".trashinfo" is skipped, as it would leave an empty name;
    // "a.txt.trashinfo" gives "a.txt".
    if (recordName.size() <= suffix.size() ||
        recordName.compare(recordName.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    entries.push_back(entryOf(trash, recordName.substr(0, recordName.size() - suffix.size())));
  }
  std::sort(entries.begin(), entries.end(),
            [](const TrashEntry& a, const TrashEntry& b) { return a.name < b.name; });
  return entries;
}

std::vector<Text> trashedNamesIn(const Text& trash) {
  std::vector<Text> names;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(trash + "/files", error))
    names.push_back(file.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool restoreFromTrash(const Text& trash, const TrashEntry& entry, const Text& top) {
  if (!entry.wellFormed || !entry.present) return false;
  // A well-formed entry has a non-empty path, so its first character can be read. With top "/mnt",
  // "a/b" goes to "/mnt/a/b".
  const Text target = entry.path[0] == '/' ? entry.path : top + "/" + entry.path;
  // rename would replace an existing file without asking, so an occupied target is refused first.
  if (std::filesystem::exists(std::filesystem::symlink_status(target))) return false;
  if (::rename((trash + "/files/" + entry.name).c_str(), target.c_str()) != 0) return false;
  // The record is removed only after the move, so a failed rename leaves the entry whole in the
  // trash.
  return ::remove((trash + "/info/" + entry.name + ".trashinfo").c_str()) == 0;
}

}  // namespace testing_support
