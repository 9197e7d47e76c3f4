#include "ui/run_options_dlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "engine/entry_filter.h"

namespace tarnel {
namespace {

QString Qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString Joined(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << Qs(line);
  return list.join(QLatin1Char('\n'));
}

}  // namespace

std::vector<std::string> GlobLines(const QString& text) {
  std::vector<std::string> lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    QString glob = line;
    if (glob.endsWith(QLatin1Char('\r'))) glob.chop(1);
    if (glob.trimmed().isEmpty()) continue;
    const QByteArray bytes = glob.toUtf8();
    lines.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return lines;
}

CRunOptionsDlg::CRunOptionsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("除外と対象の絞り込み"));
  auto* excludeLabel = new QLabel(QStringLiteral("除外するもの(&X)（1 行に 1 つ。例: *.log、build/、docs/*.md）:"), this);
  excludeLabel->setBuddy(&m_editExcludes);
  auto* includeLabel =
      new QLabel(QStringLiteral("これに合うファイルだけ対象にする(&I)（空なら全部。例: *.txt）:"), this);
  includeLabel->setBuddy(&m_editIncludes);
  m_chkVcs.setText(QStringLiteral("バージョン管理のフォルダー（.git、.svn など）にも入る(&V)"));
  for (QPlainTextEdit* edit : {&m_editExcludes, &m_editIncludes}) {
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  m_stProblem.setWordWrap(true);
  m_stProblem.setStyleSheet(QStringLiteral("color: #b00000"));
  m_stProblem.hide();
  m_btnOk.setText(QStringLiteral("OK"));
  m_btnOk.setDefault(true);
  m_btnCancel.setText(QStringLiteral("キャンセル"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(&m_btnOk);
  buttons->addWidget(&m_btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(excludeLabel);
  layout->addWidget(&m_editExcludes, 1);
  layout->addWidget(includeLabel);
  layout->addWidget(&m_editIncludes, 1);
  layout->addWidget(&m_chkVcs);
  layout->addWidget(&m_stProblem);
  layout->addLayout(buttons);

  connect(&m_btnOk, &QPushButton::clicked, this, &CRunOptionsDlg::accept);
  connect(&m_btnCancel, &QPushButton::clicked, this, &CRunOptionsDlg::reject);
  resize(sizeHint().expandedTo(QSize(480, 320)));
}

void CRunOptionsDlg::SetValues(const std::vector<std::string>& excludes, const std::vector<std::string>& includes,
                               bool enterVcs) {
  m_editExcludes.setPlainText(Joined(excludes));
  m_editIncludes.setPlainText(Joined(includes));
  m_chkVcs.setChecked(enterVcs);
}

std::vector<std::string> CRunOptionsDlg::Excludes() const { return GlobLines(m_editExcludes.toPlainText()); }

std::vector<std::string> CRunOptionsDlg::Includes() const { return GlobLines(m_editIncludes.toPlainText()); }

void CRunOptionsDlg::accept() {
  for (const auto& globs : {Excludes(), Includes()}) {
    for (const std::string& glob : globs) {
      if (GlobError(glob).empty()) continue;
      m_stProblem.setText(QStringLiteral("「%1」はパターンとして正しくありません（閉じていない「[」、末尾の「\\」など）。").arg(Qs(glob)));
      m_stProblem.show();
      return;
    }
  }
  m_stProblem.hide();
  QDialog::accept();
}

}  // namespace tarnel
