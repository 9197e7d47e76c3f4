// What the recovery at start did (files a killed run left written half way), told to the
// user in one message box.
#pragma once

#include <QString>

#include <vector>

#include "platform/recovery_store.h"

class QWidget;

namespace tarnel {

// The text of the box; empty when there is nothing to tell.
QString RecoveryMessageText(const std::vector<RecoveryOutcome>& outcomes);
// Shows the box (through ShowMessage) when there is something to tell.
void ShowRecoveryOutcomes(QWidget* parent, const std::vector<RecoveryOutcome>& outcomes);

}  // namespace tarnel
