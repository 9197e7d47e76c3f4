// The skeleton every window of the program shares: controls placed from a table in dialog
// units and bound to their template ids, a Tab order, a layout that follows resizing, and a
// modal run that answers 1 (OK) or 2 (cancel).
#pragma once

#include <QDialog>

#include <map>
#include <span>

#include "ui/dialog_layout.h"

class QResizeEvent;

namespace tarnel {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// What a control of the table is; the kind decides how AddControl sets it up.
enum class ControlKind {
  Static,         // a label, text top left
  CentredStatic,  // a label, text centred at the top
  CountStatic,    // a sunken field showing a number, right-aligned
  Button,
  DefaultButton,  // the button Enter presses
  CheckBox,
  Edit,
  NumberEdit,  // an edit whose text stands right-aligned
  Other,       // set up by the dialog itself (lists, the progress bar)
};

struct ControlSpec {
  int id;  // the template id; 0 or less for a control without one
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, width, height;  // dialog units
  Anchors anchors;          // how the control follows a resized window
};

class CDialogBase : public QDialog {
  Q_OBJECT

 public:
  // The control with a template id (nullptr for an unknown id).
  QWidget* GetDlgItem(int id) const;
  // Opens the window modally: IDOK when it was accepted, IDCANCEL otherwise, and IDCANCEL
  // at once when OnOpen refuses to open it.
  int DoModal();

 protected:
  explicit CDialogBase(QWidget* parent);

  // What opening does before the window shows; false keeps it closed.
  virtual bool OnOpen() { return true; }

  // The template's size in dialog units of the window's font (set the font first), and
  // how much the window may shrink below it.
  void SetTemplate(int width, int height, int shrinkWidth = 0, int shrinkHeight = 0);
  // Makes widget the control of spec: a child at its template place, known by its id (a
  // "controlId" property; id > 0 also gives the object name ctl<id> and GetDlgItem), with
  // the text and the setup its kind asks for.
  void AddControl(QWidget& widget, const ControlSpec& spec);
  // The order the Tab key visits the controls, by id.
  void SetTabOrder(std::span<const int> ids);
  // After the last control: the minimum size, the opening size fitted on the screen, and
  // every control in its place.
  void FinishLayout();

  void resizeEvent(QResizeEvent* event) override;

 private:
  CDialogLayout m_layout;
  std::map<int, QWidget*> m_controls;
};

}  // namespace tarnel
