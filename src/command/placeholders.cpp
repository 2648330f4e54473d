// Handlers of opcodes whose subsystem is not built yet. Each fails its command (status bit
// EK_STATUS_FAILED) rather than pretending to succeed; each line goes when its subsystem lands.
#include "command/handlers.h"
#include "kernel/instance.h"

namespace {
constexpr int16_t kErrNotBuilt = 0x7f;  // any code but EK_ERR_NO_MEMORY reports as FAILED
void placeholderHandler(EditInstance *inst) { raiseOn(inst, kErrNotBuilt); }
}  // namespace

#define EK_PLACEHOLDER(name) \
    void name(EditInstance *inst, uint8_t *) { placeholderHandler(inst); }

EK_PLACEHOLDER(cmdLoadText)
EK_PLACEHOLDER(cmdSaveText)
EK_PLACEHOLDER(cmdInsertStream)
EK_PLACEHOLDER(cmdSaveBlock)
EK_PLACEHOLDER(cmdRedraw)
EK_PLACEHOLDER(cmdFindFirst)
EK_PLACEHOLDER(cmdFindNext)
EK_PLACEHOLDER(cmdDeleteChar)
EK_PLACEHOLDER(cmdBackspace)
EK_PLACEHOLDER(cmdShowBlock)
EK_PLACEHOLDER(cmdToggleBlock)
EK_PLACEHOLDER(cmdCopyBlock)
EK_PLACEHOLDER(cmdMoveBlock)
EK_PLACEHOLDER(cmdDeleteBlock)
EK_PLACEHOLDER(cmdGoToPrevious)
EK_PLACEHOLDER(cmdGoToBookmark)
EK_PLACEHOLDER(cmdType)
EK_PLACEHOLDER(cmdSeekReader)
EK_PLACEHOLDER(cmdReadText)
EK_PLACEHOLDER(cmdReplace)
EK_PLACEHOLDER(cmdReadChar)
EK_PLACEHOLDER(cmdTypeString)
EK_PLACEHOLDER(cmdIndentBlock)
EK_PLACEHOLDER(cmdMatchBracket)
EK_PLACEHOLDER(cmdHideBlock)
EK_PLACEHOLDER(cmdSmartTab)
EK_PLACEHOLDER(cmdEndFind)
EK_PLACEHOLDER(cmdBeginExtend)
EK_PLACEHOLDER(cmdExtendToCursor)
EK_PLACEHOLDER(cmdFoldCaseBlock)
EK_PLACEHOLDER(cmdOtherCaseBlock)
EK_PLACEHOLDER(cmdSetBlockMode)
EK_PLACEHOLDER(cmdMark)
EK_PLACEHOLDER(cmdToggleCaseBlock)
EK_PLACEHOLDER(cmdTypeText)
EK_PLACEHOLDER(cmdRedrawLine)
EK_PLACEHOLDER(cmdCopyFromInstance)
EK_PLACEHOLDER(cmdFindInString)
EK_PLACEHOLDER(cmdClearMatch)
EK_PLACEHOLDER(cmdTest)

// Provisional answers of subsystems not built yet; each goes when its subsystem lands.
#include "command/conditions.h"
#include "edit/blocks.h"
#include "edit/typing.h"
bool blockIsActive(EditInstance *) { return false; }
void blockFollowRule(EditInstance *) {}  // until blocks land
void getBlock(EditInstance *, BlockRange *range) { *range = BlockRange{}; }  // until blocks land
void blockExtent(EditInstance *, BlockRange *) {}                          // until blocks land
bool blockActive(EditInstance *, const BlockRange *) { return false; }     // until blocks land
void leaveLine(EditInstance *) {}        // until typing lands
int16_t evaluateCondition(EditInstance *, uint8_t) { return -1; }
