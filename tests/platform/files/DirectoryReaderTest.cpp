#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Failure.h"
#include "platform/Processors.h"
#include "platform/files/DirectoryReader.h"
#include "platform/files/NameList.h"
#include "support/AnswerTime.h"

namespace {

using platform::Text;

std::vector<Text> sortedAsNameList(const std::vector<Text>& names) {
  platform::NameList list;
  for (const Text& name : names) list.add(name);
  list.sortForDisplay();
  std::vector<Text> sorted;
  for (size_t index = 0; index < list.size(); ++index) sorted.emplace_back(list[index]);
  return sorted;
}

// The order the lists have always shown, written the plain way: the case-folded key (ASCII
// folding of the name, or of its Unicode case folding when it has other bytes), then the
// exact bytes.
std::vector<Text> sortedByFoldedKeys(const std::vector<Text>& names) {
  auto keyOf = [](const Text& name) {
    Text key = name;
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                .toCaseFolded()
                .toUtf8()
                .toStdString();
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  };
  std::vector<std::pair<Text, Text>> keyed;
  for (const Text& name : names) keyed.emplace_back(keyOf(name), name);
  std::sort(keyed.begin(), keyed.end());
  std::vector<Text> sorted;
  for (auto& [key, name] : keyed) sorted.push_back(std::move(name));
  return sorted;
}

TEST(NameOrder, IsCaseInsensitiveAcrossAsciiAndUnicodeWithBytesBreakingTies) {
  const struct {
    const char* name;
    std::vector<Text> given;
    std::vector<Text> expected;
  } cases[] = {
      {"case folded", {"b", "A", "a", "B"}, {"A", "a", "B", "b"}},
      {"differs past the inline prefix",
       {"LongCommonPrefix-b.txt", "longcommonprefix-A.txt", "LongCommonPrefix-a.txt"},
       {"LongCommonPrefix-a.txt", "longcommonprefix-A.txt", "LongCommonPrefix-b.txt"}},
      {"prefix sorts first", {"abc", "ab", "ABCD", "a"}, {"a", "ab", "abc", "ABCD"}},
      {"unicode folds too",
       {"\xc3\xa4pfel", "Zebra", "\xc3\x84PFEL", "apfel"},
       {"apfel", "Zebra", "\xc3\x84PFEL", "\xc3\xa4pfel"}},
      {"bytes that are not UTF-8", {"b", "\xff", "a\xfe", "A"}, {"A", "a\xfe", "b", "\xff"}},
      {"blanks and punctuation", {"b", " a", "-z", "_a"}, {" a", "-z", "_a", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sortedAsNameList(c.given), c.expected) << c.name;
  }
}

// Names drawn to meet every step of the sort: runs too large to sort as items at once, runs
// that share 16, 32 and 48 folded bytes (where the inline prefix is reloaded), names that
// end exactly there, case-only twins that only the bytes can order, letters beside the punctuation
// that lies between 'Z' and 'a', Unicode whose folding changes its length, and bytes that are not
// UTF-8.
std::vector<Text> adversarialNames(std::mt19937& random, size_t count) {
  const std::vector<Text> pieces = {"a",
                                    "A",
                                    "z",
                                    "Z",
                                    "_",
                                    "[",
                                    "`",
                                    "~",
                                    " ",
                                    "-",
                                    ".",
                                    "0",
                                    "9",
                                    "\xc3\x9f" /* sharp s, folds to ss */,
                                    "ss",
                                    "SS",
                                    "\xc3\x84",
                                    "\xc3\xa4",
                                    "\xef\xac\x81" /* the fi ligature */,
                                    "fi",
                                    "\xff",
                                    "\xc3"};
  const std::vector<Text> prefixes = {"",
                                      "IMG_2024",
                                      "Report-Quarterly",
                                      "report-quarterly",
                                      "Report-Quarterly-Summary-2024-",
                                      "REPORT-QUARTERLY-SUMMARY-2024-Final-Version-Two-",
                                      "\xc3\x84rger-\xc3\xbc"
                                      "ber-die-Stra\xc3\x9f"
                                      "e-und-mehr-"};
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<size_t> prefix(0, prefixes.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  std::vector<Text> names;
  while (names.size() < count) {
    Text name = prefixes[prefix(random)];
    for (int at = length(random); at > 0; --at) name += pieces[piece(random)];
    if (name.empty()) continue;
    names.push_back(name);
    if (names.size() % 7 == 0) {
      Text twin = name;
      for (char& c : twin)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      names.push_back(twin);
    }
  }
  return names;
}

TEST(NameOrder, MatchesTheFoldedKeyOrderOnRandomAndAdversarialNames) {
  std::mt19937 random(20240611);
  for (const size_t count : {10, 47, 48, 300, 20000, 200000}) {
    const std::vector<Text> names = adversarialNames(random, count);
    const std::vector<Text> expected = sortedByFoldedKeys(names);
    EXPECT_EQ(sortedAsNameList(names), expected) << count << " names";
  }
}

// The same names give the same order on every machine: signed or unsigned char, 32- or 64-bit
// size_t. The names come from a generator of fixed arithmetic (the standard distributions
// may differ between machines), and the order is checked against its digest as taken on
// amd64, for names that meet every step of the sort.
uint64_t nextRandom(uint64_t& state) {  // splitmix64
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

uint64_t digestOf(const std::vector<Text>& names) {  // FNV-1a over the names and their ends
  uint64_t digest = 0xcbf29ce484222325u;
  for (const Text& name : names)
    for (const unsigned char byte : name + '\0') digest = (digest ^ byte) * 0x100000001b3u;
  return digest;
}

TEST(NameOrder, IsTheSameOnEveryMachine) {
  const std::vector<Text> pieces = {"a",  "Z",    "_",        "[",        "~",
                                    " ",  ".",    "0",        "9",        "\xc3\x9f",
                                    "ss", "SS",   "\xc3\x84", "\xc3\xa4", "\xef\xac\x81",
                                    "fi", "\xff", "\xc3",     "\x80",     "\x7f"};
  const std::vector<Text> prefixes = {"", "IMG_2024", "Report-Quarterly-Summary-2024-",
                                      "REPORT-QUARTERLY-SUMMARY-2024-Final-Version-Two-"};
  uint64_t state = 2038;
  std::vector<Text> names;
  while (names.size() < 200000) {
    Text name = prefixes[nextRandom(state) % prefixes.size()];
    for (uint64_t at = nextRandom(state) % 7; at > 0; --at)
      name += pieces[nextRandom(state) % pieces.size()];
    if (!name.empty()) names.push_back(name);
  }
  ASSERT_EQ(digestOf(names), 3482682563650991453u) << "the names themselves";
  const std::vector<Text> sorted = sortedAsNameList(names);
  EXPECT_EQ(sorted, sortedByFoldedKeys(names));
  EXPECT_EQ(digestOf(sorted), 11583438958781838775u);
}

std::vector<Text> namesOf(const platform::NameList& list) {
  std::vector<Text> names;
  for (size_t index = 0; index < list.size(); ++index) names.emplace_back(list[index]);
  return names;
}

// A refresh sorts its new read after the list it showed; that must give exactly the order a
// fresh sort gives.
platform::NameList sortedList(const std::vector<Text>& names) {
  platform::NameList list;
  for (const Text& name : names) list.add(name);
  list.sortForDisplay();
  return list;
}

std::vector<Text> sortedAfter(const platform::NameList& earlier, const std::vector<Text>& names) {
  platform::NameList list;
  for (const Text& name : names) list.add(name);
  list.sortForDisplayAfter(earlier);
  return namesOf(list);
}

TEST(NameOrder, AfterAnEarlierListIsTheOrderOfAFreshSort) {
  const struct {
    const char* name;
    std::vector<Text> earlier;
    std::vector<Text> now;
  } cases[] = {
      {"unchanged", {"b", "A", "c", "a"}, {"c", "a", "b", "A"}},
      {"added", {"b", "d", "f"}, {"d", "a", "f", "C", "b", "e", "g"}},
      {"removed", {"a", "b", "c", "d", "e"}, {"e", "b", "d"}},
      {"renamed by case alone",
       {"alpha", "beta", "gamma", "delta"},
       {"alpha", "Beta", "gamma", "delta"}},
      {"renamed", {"alpha", "beta", "gamma"}, {"alpha", "gamma", "omega"}},
      {"changed in place, some runs longer than a look ahead",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
       {"a", "b", "X", "c", "d", "f", "g", "Y", "Z", "W", "V", "U", "T", "h", "j", "K"}},
      {"all changed", {"a", "b", "c"}, {"x", "Y", "z"}},
      {"equal under folding",
       {"a", "\xc3\xa4", "ss", "B"},
       {"A", "a", "\xc3\x84", "\xc3\xa4", "\xc3\x9f", "ss", "SS", "B", "b"}},
      {"bytes that are not UTF-8", {"\xff", "a\xfe"}, {"\xff", "A", "a\xfe", "\xfe"}},
      {"nothing before", {}, {"b", "a"}},
      {"nothing now", {"a", "b"}, {}},
      {"a name twice", {"a", "b"}, {"b", "a", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sortedAfter(sortedList(c.earlier), c.now), sortedByFoldedKeys(c.now)) << c.name;
  }
}

// Large lists whose names meet every step of the sort, read again in the same order and in
// another, changed a little and a lot, against a fresh sort of the same names (which the
// tests above hold to the folded key order). More names than one item run, so that both
// lists lay their names out by their first folded byte.
TEST(NameOrder, AfterAnEarlierListOfManyNamesIsTheOrderOfAFreshSort) {
  std::mt19937 random(20261220);
  // A directory holds each name once; the bytes 1 and 2 make no name of the generator, so
  // the renamed and new ones stay apart from all others.
  std::vector<Text> earlier = adversarialNames(random, 250000);
  std::sort(earlier.begin(), earlier.end());
  earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
  ASSERT_GT(earlier.size(), size_t{1} << 17);
  std::shuffle(earlier.begin(), earlier.end(), random);
  const std::vector<Text> fresh = adversarialNames(random, 1000);
  const platform::NameList before = sortedList(earlier);
  const struct {
    bool reordered;
    int changedInHundred;
  } cases[] = {{false, 0}, {false, 1}, {false, 30}, {false, 90}, {true, 1}, {true, 30}};
  for (const auto [reordered, changedInHundred] : cases) {
    std::vector<Text> now;
    std::uniform_int_distribution<int> percent(0, 99);
    for (const Text& name : earlier) {
      const int draw = percent(random);
      if (draw >= changedInHundred) {
        now.push_back(name);
      } else if (draw % 3 == 0) {  // renamed
        now.push_back(name + "\x01");
      } else if (draw % 3 == 1) {  // kept, and a new name beside it
        now.push_back(name);
        now.push_back(fresh[now.size() % fresh.size()] + "\x02" + std::to_string(now.size()));
      }  // else removed
    }
    if (reordered) std::shuffle(now.begin(), now.end(), random);
    EXPECT_EQ(sortedAfter(before, now), sortedAsNameList(now))
        << changedInHundred << "% changed" << (reordered ? ", read in another order" : "");
  }
}

TEST(NameList, KeepsEachNameWhole) {
  platform::NameList list;
  const Text longest(255, 'x');
  for (const Text& name : {Text("a"), Text("line\nbreak"), longest, Text("caf\xe9")})
    list.add(name);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(list[1], "line\nbreak");
  EXPECT_EQ(list[2], longest);
  EXPECT_EQ(list[3], "caf\xe9");
}

// A directory of the case's own, in memory where /dev/shm can be written, removed with all it
// holds; its path is empty when it could not be made.
struct ScratchDirectory {
  Text path = Text(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tarnwick-read-XXXXXX";
  ScratchDirectory() {
    if (!::mkdtemp(path.data())) path.clear();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

}  // namespace

// The trace of a failed read says what was being done, where, and why.
TEST(DirectoryRead, AFailureNamesTheReadAndTheDirectory) {
  try {
    platform::readFiles("/nonexistent-tarnwick-directory");
    FAIL() << "read a directory that does not exist";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Read /nonexistent-tarnwick-directory: No such file or directory");
  }
}

// A directory whose read as a whole takes far longer than the answer time still lists, as long
// as its entries keep arriving: the drive answers, it is only large (or slow, or busy).
TEST(DirectoryRead, ALargeDirectoryOutlastingTheAnswerTimeStillLists) {
  using namespace std::chrono;
  constexpr auto kShortestAnswerTime = milliseconds(60);
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << "no scratch directory";
  const Text& path = scratch.path;
  const int at = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);

  // Grows the directory until one read takes several of the shortest answer times.
  size_t count = 0;
  milliseconds readTime{0};
  while (readTime < 5 * kShortestAnswerTime && count < 2000000) {
    for (const size_t end = count + 100000; count < end; ++count)
      ASSERT_EQ(::mknodat(at, ("entry-" + std::to_string(count)).c_str(), S_IFREG | 0644, 0), 0);
    const auto started = steady_clock::now();
    ASSERT_EQ(platform::readDirectory(path).files.size(), count);
    readTime = duration_cast<milliseconds>(steady_clock::now() - started);
  }
  ::close(at);
  if (readTime < 5 * kShortestAnswerTime)
    GTEST_SKIP() << count << " entries read in " << readTime.count() << " ms, too quick to tell";

  // A fifth of the read, so that a read which gave no sign of life until its end would fail;
  // no shorter, for on a busy machine the reading thread is held off the processor between
  // two signs of life for longer than the shortest answer time at times.
  const milliseconds shortened = readTime / 5;
  const testing_support::AnswerTime answerTime(shortened);
  // A read that lists in full although it outlasted the answer time gave signs of life on its
  // way. One that failed may only have been held off a busy processor for an answer time, so
  // it is tried again: a read that gave no sign until its end fails every time.
  std::string failures;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto started = steady_clock::now();
    try {
      EXPECT_EQ(platform::readDirectory(path).files.size(), count)
          << "a read of " << readTime.count() << " ms";
      EXPECT_GT(steady_clock::now() - started, shortened)
          << "the read was over within the answer time, so the case shows nothing";
      return;
    } catch (const platform::Failure& failure) {
      failures += std::string(failure.what()) + "; ";
    }
  }
  ADD_FAILURE() << failures << "a read of " << readTime.count() << " ms, answer time "
                << shortened.count() << " ms";
}

// Holds the calling thread to the processor it runs on while it lives, as `taskset` holds a
// whole program.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  ~OnOneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// A read begun before the window is up reads a small directory whole at once: up to a few
// thousand entries where it runs beside the window thread, a few hundred where it can only take
// turns with it on one processor. A larger one waits past that first stretch for the window's
// first paint, so that it takes no processor from it, and goes on once the window is painted or
// a short time (at most half the answer time, in which the wait gives no sign of life) is out.
// However the window comes, or if it never does, every entry is given exactly once and the read
// never fails as a drive that does not answer.
TEST(DirectoryRead, AReadBehindTheWindowWaitsForItBrieflyAndGivesEveryEntry) {
  using namespace std::chrono;
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << "no scratch directory";
  const int at = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  constexpr size_t kSubdirectories = 5;
  for (size_t index = 0; index < kSubdirectories; ++index)
    ASSERT_EQ(::mkdirat(at, ("dir-" + std::to_string(index)).c_str(), 0755), 0);

  // The long waits keep a busy processor's delays well inside what tells the rows apart.
  const struct {
    const char* name;
    size_t files;  // 10,000: well past the first stretch
    bool oneProcessor;
    bool readAtOnce;
    milliseconds answerTime;
    milliseconds windowWait;
    std::optional<milliseconds> shownAfter;  // none: never shown
  } cases[] = {
      {"small, never shown", 100, false, true, seconds(20), seconds(2), std::nullopt},
      {"small, one processor, never shown", 100, true, true, seconds(20), seconds(2), std::nullopt},
      {"a few thousand, never shown", 2000, false, true, seconds(20), seconds(2), std::nullopt},
      {"a few thousand, one processor, never shown", 2000, true, false, seconds(2),
       milliseconds(200), std::nullopt},
      {"large, shown while it waits", 10000, false, false, seconds(20), seconds(2),
       milliseconds(30)},
      {"large, never shown", 10000, false, false, seconds(2), milliseconds(200), std::nullopt},
      {"large, never shown, wait longer than half the answer time", 10000, false, false, seconds(1),
       seconds(2), std::nullopt},
  };
  size_t made = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::optional<OnOneProcessor> pinned;
    if (test.oneProcessor)
      pinned.emplace();
    else if (!platform::besideThisThread() && test.files >= 512 && test.readAtOnce) {
      std::cout << "row \"" << test.name << "\" left out: this test runs on one processor\n";
      continue;
    }
    for (; made < test.files; ++made)
      ASSERT_EQ(::mknodat(at, ("file-" + std::to_string(made)).c_str(), S_IFREG | 0644, 0), 0);
    for (; made > test.files; --made)
      ASSERT_EQ(::unlinkat(at, ("file-" + std::to_string(made - 1)).c_str(), 0), 0);
    const testing_support::AnswerTime answerTime(test.answerTime);
    const testing_support::WindowWaitTime windowWait(test.windowWait);
    const milliseconds mostWait = std::min(test.windowWait, test.answerTime / 2);

    auto gate = std::make_shared<platform::WindowGate>();
    const auto begun = steady_clock::now();
    auto read = platform::beginReadingDirectoryBehindTheWindow(scratch.path, gate);
    pinned.reset();
    std::optional<steady_clock::time_point> shown;
    if (test.shownAfter) {
      std::this_thread::sleep_for(*test.shownAfter);
      shown = steady_clock::now();
      gate->open();
    }
    std::optional<platform::DirectoryContents> contents;
    try {
      contents = read.take();
    } catch (const platform::Failure& failure) {
      ADD_FAILURE() << failure.what();
      continue;
    }
    const auto ended = steady_clock::now();

    std::set<std::string> files;
    for (size_t index = 0; index < contents->files.size(); ++index)
      files.emplace(contents->files[index]);
    EXPECT_EQ(contents->files.size(), test.files);
    EXPECT_EQ(files.size(), test.files) << "an entry given twice";
    EXPECT_TRUE(files.count("file-0") && files.count("file-" + std::to_string(test.files - 1)));
    EXPECT_EQ(contents->subdirectories.size(), kSubdirectories);

    if (test.readAtOnce)
      EXPECT_LT(ended - begun, mostWait) << "a small directory waited for the window";
    else if (shown)
      EXPECT_LT(ended - *shown, (mostWait - *test.shownAfter) / 2)
          << "the read went on only once its wait was out, not at the paint";
    else
      EXPECT_GE(ended - begun, mostWait) << "a large directory read on before the window";
  }
  ::close(at);
}
