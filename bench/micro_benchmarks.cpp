// Micro-benchmarks for the large case: a file list of 100,000 entries, the sort that orders
// it and the selection pass that walks it; and the cost of a call made off the window thread.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/SelectionPass.h"
#include "platform/Lookalikes.h"
#include "platform/files/DirectoryReader.h"
#include "platform/files/NameList.h"
#include "platform/files/OffThread.h"
#include "platform/toolkit/FileList.h"
#include "platform/toolkit/Window.h"

namespace {

constexpr int kEntries = 100000;

std::string entryName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%s-%06d.dat", (index % 3) ? "Report" : "photo", index);
  return name;
}

// One directory of kEntries empty files, made once for the whole run.
const std::string& largeDirectory() {
  static const std::string path = [] {
    std::string pattern = "/tmp/tarnwick-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    for (int index = 0; index < kEntries; ++index) {
      const std::string file = pattern + "/" + entryName(index);
      const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
    std::atexit([] { std::filesystem::remove_all(largeDirectory()); });
    return pattern;
  }();
  return path;
}

void sortOfNames(benchmark::State& state) {
  platform::NameList names;
  for (int index = kEntries - 1; index >= 0; --index) names.add(entryName(index));
  for (auto _ : state) {
    auto unsorted = names;
    unsorted.sortForDisplay();
    benchmark::DoNotOptimize(unsorted[0].data());
  }
}
BENCHMARK(sortOfNames)->Unit(benchmark::kMillisecond);

// Which names of a large list look like another: ASCII names alone, then with one in a hundred
// holding a letter beyond ASCII, so that every ASCII name is held against them.
void lookalikesInLargeList(benchmark::State& state) {
  std::vector<std::string> names;
  for (int index = 0; index < kEntries; ++index)
    names.push_back(entryName(index) + (state.range(0) && index % 100 == 0 ? "\xC3\xA9" : ""));
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::lookalikesAmong(
        names.size(), [&](size_t at) { return std::string_view(names[at]); }));
}
BENCHMARK(lookalikesInLargeList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void readOfLargeDirectory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::readFiles(largeDirectory()));
}
BENCHMARK(readOfLargeDirectory)->Unit(benchmark::kMillisecond);

// What running a call off the calling thread costs over making it in place: the hand-over to
// a worker and back, for a call that does next to nothing.
void callOffThread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::runOffThread("Look", [] { return 1; }));
}
BENCHMARK(callOffThread)->Unit(benchmark::kMicrosecond);

void fileListSetPath(benchmark::State& state) {
  platform::Window window(platform::WindowStyle::Main, "bench", {0, 0, 6000, 6000});
  platform::FileList list(window, "File1", {0, 0, 6000, 6000});
  for (auto _ : state) {
    list.setPath(largeDirectory());
    benchmark::DoNotOptimize(list.entryCount());
  }
}
BENCHMARK(fileListSetPath)->Unit(benchmark::kMillisecond);

// The pass over every entry with one in ten selected: the count, the flags and the names.
void selectionPassOverLargeList(benchmark::State& state) {
  platform::Window window(platform::WindowStyle::Main, "bench", {0, 0, 6000, 6000});
  platform::FileList list(window, "File1", {0, 0, 6000, 6000});
  list.setPath(largeDirectory());
  for (int index = 0; index < list.entryCount(); index += 10) list.setSelected(index, true);
  for (auto _ : state) {
    size_t visited = 0;
    commands::selectionPass(list, [&visited](const std::string& name) {
      visited += name.size();
      return commands::PassStep::Continue;
    });
    benchmark::DoNotOptimize(visited);
  }
}
BENCHMARK(selectionPassOverLargeList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
