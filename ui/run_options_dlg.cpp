/*
 * Edits two lists of globs and a check box. SetValues writes each list into a text field, one glob
 * per line, and Excludes and Includes read the fields back through GlobLines, which drops blank
 * lines. The dialog keeps no copy of the values: the widgets are the state, so the getters also
 * give unconfirmed edits. accept() closes the dialog only after GlobError has found nothing wrong
 * with any glob.
 */
#include "ui/run_options_dlg.h"

#include <map>

#include "engine/entry_filter.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"

namespace tarnel {
namespace {

// The two glob fields share the height: the first gives its lower half of any change, the
// second its upper half. The problem line is kept free below the check box: a malformed
// glob is named there without moving anything.
constexpr Anchors kUpperHalf{Follow::None, Follow::None, Follow::Full, Follow::Half};
// If the dialog grows by 20, the first field grows by 10, this label moves down by 10, and the
// second field moves down by 10 and grows by 10.
constexpr Anchors kMiddle{Follow::None, Follow::Half, Follow::Full, Follow::Half};
constexpr Anchors kLowerHalf{Follow::None, Follow::Half, Follow::Full, Follow::Full};

constexpr ControlSpec kControls[] = {
    {1051, ControlKind::Static, "除外するもの(&X)（1 行に 1 つ。例: *.log、build/、docs/*.md）:", 7, 7, 266, 10, kStretchRight},
    {1052, ControlKind::Edit, "", 7, 18, 266, 52, kUpperHalf},
    {1053, ControlKind::Static, "これに合うファイルだけ対象にする(&I)（空なら全部。例: *.txt）:", 7, 76, 266, 10, kMiddle},
    {1054, ControlKind::Edit, "", 7, 87, 266, 52, kLowerHalf},
    {1055, ControlKind::CheckBox, "バージョン管理のフォルダー（.git、.svn など）にも入る(&V)", 7, 144, 266, 12, kBottomStretchRight},
    {1056, ControlKind::Static, "", 7, 158, 266, 18, kBottomStretchRight},
    {IDOK, ControlKind::DefaultButton, "OK", 169, 178, 50, 14, kBottomRight},
    {IDCANCEL, ControlKind::Button, "キャンセル", 223, 178, 50, 14, kBottomRight},
};

constexpr int kTabOrder[] = {1052, 1054, 1055, IDOK, IDCANCEL};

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
    // A carriage return from CRLF text is cut here, as it would otherwise become part of the glob:
    // "*.log\r" gives "*.log". The trimmed() below serves only to find blank lines.
    if (glob.endsWith(QLatin1Char('\r'))) glob.chop(1);
    if (glob.trimmed().isEmpty()) continue;
    const QByteArray bytes = glob.toUtf8();
    lines.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return lines;
}

CRunOptionsDlg::CRunOptionsDlg(QWidget* parent) : CDialogBase(parent) {
  setWindowTitle(QStringLiteral("除外と対象の絞り込み"));
  setFont(ProportionalDialogFont(9));
  SetTemplate(280, 196, 0, 60);
  const std::map<int, QWidget*> members = {
      {1051, &m_stExcludesLabel}, {1052, &m_editExcludes}, {1053, &m_stIncludesLabel}, {1054, &m_editIncludes},
      {1055, &m_chkVcs},          {1056, &m_stProblem},    {IDOK, &m_btnOk},            {IDCANCEL, &m_btnCancel},
  };
  // at() throws for an id without a widget, so kControls and members must list the same controls.
  for (const ControlSpec& spec : kControls) AddControl(*members.at(spec.id), spec);
  m_stExcludesLabel.setBuddy(&m_editExcludes);
  m_stIncludesLabel.setBuddy(&m_editIncludes);
  for (QPlainTextEdit* edit : {&m_editExcludes, &m_editIncludes}) {
    // Tab moves on to the next control instead of entering a tab character, which would end up in
    // a glob.
    edit->setTabChangesFocus(true);
    // Without wrapping, one line on the screen is exactly one glob.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  m_stProblem.setWordWrap(true);
  m_stProblem.setStyleSheet(QStringLiteral("color: #b00000"));
  SetTabOrder(kTabOrder);
  FinishLayout();

  connect(&m_btnOk, &QPushButton::clicked, this, &CRunOptionsDlg::accept);
  connect(&m_btnCancel, &QPushButton::clicked, this, &CRunOptionsDlg::reject);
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
  // Excludes are checked before includes, and the first bad glob ends the check, so one is named
  // at a time. Returning without the base accept() is what keeps the dialog open.
  for (const auto& globs : {Excludes(), Includes()}) {
    for (const std::string& glob : globs) {
      if (GlobError(glob).empty()) continue;
      m_stProblem.setText(QStringLiteral("「%1」はパターンとして正しくありません（閉じていない「[」、末尾の「\\」など）。").arg(Qs(glob)));
      return;
    }
  }
  // Removes the message of an earlier failed attempt, so it is not there if the same dialog is
  // shown again.
  m_stProblem.clear();
  CDialogBase::accept();
}

}  // namespace tarnel
