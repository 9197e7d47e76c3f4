// Which run a plain undo takes back, and which runs may be undone by name, over chains of
// runs, their undos and the undos of those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run_undo.h"

namespace tarnel {
namespace {

// A run as the chooser sees it: its id (ids sort by time here), what it undoes, what undid it.
struct RunSketch {
  const char* id;
  const char* undoOf;
  const char* undoneBy;
  bool live = false;
  bool readable = true;
};

std::vector<RunSummary> Runs(const std::vector<RunSketch>& sketches) {
  std::vector<RunSummary> runs;
  std::int64_t second = 0;
  for (const RunSketch& s : sketches) {
    RunSummary run;
    run.id = s.id;
    run.seconds = ++second;
    run.description.undoOf = s.undoOf;
    run.undoneBy = s.undoneBy;
    run.live = s.live;
    run.readable = s.readable;
    run.ended = true;
    runs.push_back(run);
  }
  return runs;
}

TEST(UndoChoice, PlainUndoTakesTheNewestRunStillInEffect) {
  struct Case {
    const char* what;
    std::vector<RunSketch> runs;
    const char* chosen;  // "" for nothing to undo
  };
  const Case cases[] = {
      {"no runs", {}, ""},
      {"the newest of two", {{"a", "", ""}, {"b", "", ""}}, "b"},
      {"an undone run is passed over", {{"a", "", ""}, {"b", "", "u"}, {"u", "b", ""}}, "a"},
      {"every run undone", {{"a", "", "u"}, {"u", "a", ""}}, ""},
      // Undoing the undo brought the run back: undoing again takes back the redo.
      {"a redo is undone next", {{"a", "", ""}, {"b", "", "u"}, {"u", "b", "r"}, {"r", "u", ""}}, "r"},
      // The redo came after a newer run: it is the last effect, so it goes first.
      {"a redo newer than another run",
       {{"a", "", "u"}, {"b", "", ""}, {"u", "a", "r"}, {"r", "u", ""}},
       "r"},
      {"a run going on is passed over", {{"a", "", ""}, {"b", "", "", true}}, "a"},
      {"an unreadable run is passed over", {{"a", "", ""}, {"b", "", "", false, false}}, "a"},
      // Its undo was forgotten: the run stays undone, it cannot be brought back.
      {"the undo was forgotten", {{"a", "", ""}, {"b", "", "gone"}}, "a"},
      {"an undo whose run was forgotten stands alone", {{"u", "gone", ""}}, "u"},
  };
  for (const Case& c : cases) {
    const UndoChoice choice = ChooseRunToUndo(Runs(c.runs));
    if (c.chosen[0] == '\0') {
      EXPECT_EQ(choice.status, UndoChoiceStatus::NothingToUndo) << c.what;
    } else {
      EXPECT_EQ(choice.status, UndoChoiceStatus::Ready) << c.what;
      EXPECT_EQ(choice.id, c.chosen) << c.what;
    }
  }
}

TEST(UndoChoice, ANamedRunMustExistBeInEffectAndBeOver) {
  const std::vector<RunSummary> runs =
      Runs({{"a", "", "u"}, {"u", "a", ""}, {"b", "", "", true}, {"c", "", "", false, false}, {"d", "", ""}});
  struct Case {
    const char* id;
    UndoChoiceStatus status;
  };
  const Case cases[] = {
      {"d", UndoChoiceStatus::Ready},        {"u", UndoChoiceStatus::Ready},
      {"a", UndoChoiceStatus::AlreadyUndone}, {"b", UndoChoiceStatus::Live},
      {"c", UndoChoiceStatus::NotFound},     {"x", UndoChoiceStatus::NotFound},
  };
  for (const Case& c : cases) {
    const UndoChoice choice = CheckRunToUndo(runs, c.id);
    EXPECT_EQ(choice.status, c.status) << c.id;
    if (c.status == UndoChoiceStatus::AlreadyUndone) {
      EXPECT_EQ(choice.undoneBy, "u");
    }
  }
}

}  // namespace
}  // namespace tarnel
