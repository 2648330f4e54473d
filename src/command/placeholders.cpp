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


// Provisional answers of subsystems not built yet; each goes when its subsystem lands.
#include "command/conditions.h"
#include "edit/blocks.h"
#include "edit/typing.h"
