// Side by side: one run of the main window (started with its Start button, offscreen) and one
// run of tarnel-cli, each on its own fresh copy of the same tree of small files. Prints the
// median times of several rounds and their ratio (GUI / CLI).
//
// Usage: gui_vs_cli_bench PATH_TO_TARNEL_CLI [FILES] [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>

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

double RunCli(const std::string& cli, const fs::path& tree) {
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(cli.c_str(), cli.c_str(), "-q", "-s", "検索", "-r", "置換", tree.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tarnel-cli failed (status %d)\n", status);
    std::exit(1);
  }
  return seconds;
}

double RunGui(const fs::path& tree) {
  tarnel::CTarnelDlg dlg;
  dlg.show();
  std::string target = tree.string();
  target.append(2, '\0');
  dlg.AddTargets(target);
  dlg.m_editSearch.setText(QStringLiteral("検索"));
  dlg.m_editReplace.setText(QStringLiteral("置換"));
  QElapsedTimer timer;
  timer.start();
  dlg.m_btnStart.click();
  while (!dlg.IsRunFinished()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (dlg.m_report.Tally().filesChanged == 0) {
    std::fprintf(stderr, "the window's run changed nothing\n");
    std::exit(1);
  }
  return seconds;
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
  std::vector<double> cliTimes;
  std::vector<double> guiTimes;
  for (int round = 0; round < rounds; ++round) {
    MakeTree(root / "cli", files);
    MakeTree(root / "gui", files);
    // Alternate the order so that neither side always finds a warmer cache. Each run starts
    // with nothing left to write back: a run ends with a sync of the file system, which
    // would otherwise also write the trees just made and whatever the other run left.
    const auto cliRun = [&] {
      sync();
      cliTimes.push_back(RunCli(cli, root / "cli"));
    };
    const auto guiRun = [&] {
      sync();
      guiTimes.push_back(RunGui(root / "gui"));
    };
    if (round % 2 == 0) {
      cliRun();
      guiRun();
    } else {
      guiRun();
      cliRun();
    }
    std::printf("round %d: cli %.3f s, gui %.3f s\n", round + 1, cliTimes.back(), guiTimes.back());
    fs::remove_all(root);
  }
  const double cliMedian = Median(cliTimes);
  const double guiMedian = Median(guiTimes);
  std::printf("%d files, median of %d: cli %.3f s, gui %.3f s, gui/cli %.2f\n", files, rounds, cliMedian,
              guiMedian, guiMedian / cliMedian);
  return 0;
}
