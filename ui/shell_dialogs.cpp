#include "ui/shell_dialogs.h"

#include <QFile>
#include <QFileDialog>

namespace tarnel {
namespace {

QString Decode(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string Encode(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The dialog's path without a trailing separator, the root excepted.
std::string ChosenPath(const QString& chosen) {
  std::string path = Encode(chosen);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int RunPicker(QFileDialog& dialog, std::string& out) {
  // The desktop's own dialog where its platform theme offers one (GTK, KDE, the desktop
  // portal); Qt's own dialog otherwise, as on a platform without dialogs of its own (the
  // offscreen one the tests run on, where the dialog is an ordinary modal window).
  dialog.setOption(QFileDialog::DontUseNativeDialog, false);
  if (dialog.exec() != QDialog::Accepted) return PICK_CANCEL;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return PICK_CANCEL;
  out = ChosenPath(chosen.front());
  return PICK_OK;
}

}  // namespace

int BrowseForFolder(QWidget* owner, const std::string& initial, std::string& out) {
  QFileDialog dialog(owner, QStringLiteral("フォルダを選択して下さい。"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!initial.empty()) dialog.setDirectory(Decode(initial));
  return RunPicker(dialog, out);
}

int BrowseForFile(QWidget* owner, const std::string& initial, std::string& out, const std::string& title) {
  QFileDialog dialog(owner, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // "*.*" means every file where it comes from; here it would hide every name without a
  // dot (Makefile, README), so the one filter is "*".
  dialog.setNameFilter(QStringLiteral("全てのファイル (*)"));
  if (!initial.empty()) dialog.setDirectory(Decode(initial));
  return RunPicker(dialog, out);
}

}  // namespace tarnel
