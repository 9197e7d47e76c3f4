// Side by side: runs of the main window (started with its Start button, offscreen), with and
// without its quick count of the files beside the run, and one run of tarnel-cli, each on
// its own fresh copy of the same tree of small files. Prints the median times of several
// rounds, their ratios (GUI / CLI) and the load average; beside the time, the processor time
// each side took (all its threads), which a busy machine disturbs less. Preload nosync.so
// (see compare.sh) to leave out the closing sync, which waits for every writer of the disk.
//
// Usage: gui_vs_cli_bench PATH_TO_TARNEL_CLI [FILES] [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/message_box.h"
#include "ui/tarnel_dlg.h"

namespace fs = std::filesystem;

namespace {

// files small text files in folders of 100, each holding the search text once.
void MakeTree(const fs::path& root, int files) {
  fs::create_directories(root);
  for (int i = 0; i < files; ++i) {
    // Names built by appends: g++ 12 at -O3 warns (-Wrestrict) on "literal" + string.
    std::string folderName = "d";
    folderName += std::to_string(i / 100);
    std::string fileName = "f";
    fileName += std::to_string(i);
    fileName += ".txt";
    const fs::path folder = root / folderName;
    if (i % 100 == 0) fs::create_directories(folder);
    std::ofstream out(folder / fileName, std::ios::binary);
    out << "line one of file " << i << "\nここに検索文字があります。\nlast line\n";
  }
}

// The time a run took, and the processor time it used.
struct Timing {
  double seconds = 0;
  double cpu = 0;
};

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Timing RunCli(const std::string& cli, const fs::path& tree) {
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(cli.c_str(), cli.c_str(), "-q", "-s", "検索", "-r", "置換", tree.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tarnel-cli failed (status %d)\n", status);
    std::exit(1);
  }
  return {seconds, CpuSeconds(usage)};
}

Timing RunGui(const fs::path& tree, bool countFiles) {
  tarnel::CTarnelDlg dlg;
  dlg.m_bCountFiles = countFiles;
  dlg.show();
  std::string target = tree.string();
  target.append(2, '\0');
  dlg.AddTargets(target);
  dlg.m_editSearch.setText(QStringLiteral("検索"));
  dlg.m_editReplace.setText(QStringLiteral("置換"));
  // From Start on, as the time: the window's making and first showing are not the run's.
  rusage before {};
  getrusage(RUSAGE_SELF, &before);
  QElapsedTimer timer;
  timer.start();
  dlg.m_btnStart.click();
  // An event loop that sleeps between events, as the program's own does. (processEvents
  // with a time limit never waits: looping on it kept a core busy that the run needs.)
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (dlg.IsRunFinished()) loop.quit();
  });
  check.start(2);
  loop.exec();
  const double seconds = timer.nsecsElapsed() / 1e9;
  rusage after {};
  getrusage(RUSAGE_SELF, &after);
  if (dlg.m_report.Tally().filesChanged == 0) {
    std::fprintf(stderr, "the window's run changed nothing\n");
    std::exit(1);
  }
  return {seconds, CpuSeconds(after) - CpuSeconds(before)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH_TO_TARNEL_CLI [FILES] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string cli = argv[1];
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  tarnel::SetMessageCatcher([](const QString& text, const QString& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    std::exit(1);
  });

  const fs::path root = fs::temp_directory_path() / ("gui_vs_cli_" + std::to_string(getpid()));
  // The runs' journals go to a folder of the bench's own, emptied with each round: in the
  // user's, a store at its limit makes every run also forget an old one, which neither side
  // should time here.
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString((root / "state").string()));
  enum Side { CLI, GUI, GUI_NO_COUNT, SIDES };
  const char* const names[SIDES] = {"cli", "gui", "gui without the count"};
  std::vector<double> times[SIDES];
  std::vector<double> cpus[SIDES];
  for (int round = 0; round < rounds; ++round) {
    for (const char* folder : {"cli", "gui", "gui_no_count"}) MakeTree(root / folder, files);
    // Each run starts with nothing left to write back: a run ends with a sync of the file
    // system, which would otherwise also write the trees just made and whatever the other
    // run left.
    const auto run = [&](int side) {
      sync();
      const Timing timing = side == CLI ? RunCli(cli, root / "cli")
                                        : RunGui(root / (side == GUI ? "gui" : "gui_no_count"), side == GUI);
      times[side].push_back(timing.seconds);
      cpus[side].push_back(timing.cpu);
    };
    // The order turns each round so that no side always finds a warmer cache.
    for (int i = 0; i < SIDES; ++i) run((round + i) % SIDES);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("round %d (load %.2f):", round + 1, load[0]);
    for (int side = 0; side < SIDES; ++side) {
      std::printf(" %s %.3f s (cpu %.3f s)%s", names[side], times[side].back(), cpus[side].back(),
                  side + 1 < SIDES ? "," : "\n");
    }
    fs::remove_all(root);
  }
  const double cliMedian = Median(times[CLI]);
  const double cliCpu = Median(cpus[CLI]);
  std::printf("%d files, median of %d: cli %.3f s (cpu %.3f s)", files, rounds, cliMedian, cliCpu);
  for (int side = GUI; side < SIDES; ++side) {
    const double median = Median(times[side]);
    const double cpu = Median(cpus[side]);
    std::printf(", %s %.3f s (gui/cli %.2f; cpu %.3f s, gui/cli %.2f)", names[side], median, median / cliMedian, cpu,
                cpu / cliCpu);
  }
  std::printf("\n");
  return 0;
}
