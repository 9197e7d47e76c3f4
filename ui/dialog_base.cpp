/*
 * Binds widgets handed in by a derived window to a template table and runs the window modally. The
 * order of calls matters: SetTemplate fixes the unit size, AddControl converts a rectangle with it
 * and registers the widget, and FinishLayout then sizes the window and places the controls. After
 * that resizeEvent feeds new sizes to the same m_layout, while m_controls answers lookups by id.
 */
#include "ui/dialog_base.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "ui/dialog_units.h"

namespace tarnel {

CDialogBase::CDialogBase(QWidget* parent) : QDialog(parent) {}

QWidget* CDialogBase::GetDlgItem(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

int CDialogBase::DoModal() {
  if (!OnOpen()) return IDCANCEL;
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDialogBase::SetTemplate(int width, int height, int shrinkWidth, int shrinkHeight) {
  m_layout.SetTemplate(BaseUnitsOf(font()), width, height, shrinkWidth, shrinkHeight);
}

void CDialogBase::AddControl(QWidget& widget, const ControlSpec& spec) {
  const QString text = QString::fromUtf8(spec.text);
  // Ids below zero fold to -1, so specs with -4 and -1 both get the property -1; neither enters
  // m_controls, and GetDlgItem cannot find them.
  const int id = spec.id > 0 ? spec.id : spec.id < 0 ? -1 : 0;
  widget.setParent(this);
  m_layout.Add(&widget, spec.x, spec.y, spec.width, spec.height, spec.anchors);
  widget.setProperty("controlId", id);
  if (id > 0) {
    widget.setObjectName(QStringLiteral("ctl%1").arg(id));
    m_controls[id] = &widget;
  }
  // The casts below are unchecked, so the kind must match the widget's real class.
  switch (spec.kind) {
    case ControlKind::Static:
    case ControlKind::CentredStatic:
    case ControlKind::CountStatic: {
      auto& label = static_cast<QLabel&>(widget);
      label.setText(text);
      label.setTextFormat(Qt::PlainText);
      label.setAlignment(spec.kind == ControlKind::Static          ? Qt::AlignLeft | Qt::AlignTop
                         : spec.kind == ControlKind::CentredStatic ? Qt::AlignHCenter | Qt::AlignTop
                                                                   : Qt::AlignRight | Qt::AlignVCenter);
      if (spec.kind == ControlKind::CountStatic) label.setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto& button = static_cast<QPushButton&>(widget);
      button.setText(text);
      button.setAutoDefault(false);  // Enter presses only the default button, if any
      button.setDefault(spec.kind == ControlKind::DefaultButton);
      break;
    }
    case ControlKind::CheckBox:
      static_cast<QCheckBox&>(widget).setText(text);
      break;
    case ControlKind::NumberEdit:
      static_cast<QLineEdit&>(widget).setAlignment(Qt::AlignRight);
      break;
    case ControlKind::Edit:
    case ControlKind::Other:
      break;
  }
}

void CDialogBase::SetTabOrder(std::span<const int> ids) {
  // Ids 1, 2, 3 link 1 to 2, then 2 to 3; fewer than two ids change nothing.
  for (std::size_t i = 1; i < ids.size(); ++i) setTabOrder(GetDlgItem(ids[i - 1]), GetDlgItem(ids[i]));
}

void CDialogBase::FinishLayout() {
  setMinimumSize(m_layout.MinimumSize());
  resize(m_layout.DefaultSizeOn(*this));
  // A hidden window gets its resize event only when it is shown, so the controls are placed here
  // directly.
  m_layout.Apply(size());
}

void CDialogBase::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_layout.Apply(event->size());
}

}  // namespace tarnel
