// The one exported function: checks the host's version and builds the KernelInterface.
#include "kernel/binding.h"

#include "kernel/display.h"
#include "kernel/instance.h"
#include "kernel/keyword_sets.h"
#include "command/interpreter.h"

namespace {

// Host interface versions accepted, compared by their high halves.
constexpr uint32_t kAcceptedHostVersions[] = {EK_HOST_VERSION};

// Only the upper 16 bits count: 0x00020001 and 0x00020007 both shift down to 2 and match, while
// 0x00030001 gives 3 and does not.
bool hostVersionAccepted(uint32_t version) {
    for (uint32_t accepted : kAcceptedHostVersions)
        if ((accepted >> 16) == (version >> 16)) return true;
    return false;
}

}  // namespace

// Returns null when the version is refused or the allocation fails; otherwise the result is a
// block from the host's own alloc.
extern "C" EK_EXPORT KernelInterface *EK_CALL EK_INIT(uint8_t singleByteText, HostCharTestFn isBlank,
                                                      HostCharTestFn isWordChar, HostCharTestFn isFoldCase,
                                                      HostCharFn otherCase, HostCharFn foldCase,
                                                      HostMoveFn move, HostFreeFn release,
                                                      HostAllocFn alloc, uint32_t hostVersion) {
    // Checked before any callback is called, so a refused host has nothing to free.
    if (!hostVersionAccepted(hostVersion)) return nullptr;
    auto *ki = static_cast<KernelInterface *>(alloc(sizeof(KernelInterface)));
    if (ki == nullptr) return nullptr;

    ki->version = EK_KERNEL_VERSION;
    ki->createInstance = createInstanceEntry;
    ki->runCommands = runCommandsEntry;
    ki->releaseInstance = releaseInstanceEntry;
    ki->prepareDisplay = prepareDisplayEntry;
    ki->getDisplayLine = getDisplayLineEntry;
    ki->defineKeywordSet = defineKeywordSetEntry;
    ki->keywordSetDefined = keywordSetDefinedEntry;
    ki->newKeywordSetId = newKeywordSetIdEntry;
    ki->enumKeywordSets = enumKeywordSetsEntry;
    ki->loadKeywordLists = loadKeywordListsEntry;
    ki->freeKeywordLists = freeKeywordListsEntry;
    ki->hostAlloc = alloc;
    ki->hostFree = release;
    // The display code's splitAt shifts runs up by one within their array through this, so it must
    // handle overlapping ranges; its arguments are count, source, destination.
    ki->hostMove = move;
    ki->hostFoldCase = foldCase;
    ki->hostOtherCase = otherCase;
    ki->hostIsFoldCase = isFoldCase;
    ki->hostIsWordChar = isWordChar;
    ki->hostIsBlank = isBlank;
    ki->singleByteText = singleByteText;
    std::memset(ki->fixedKeywordSets, 0, sizeof ki->fixedKeywordSets);
    // Starts above 0, which describeLine takes as no keyword set.
    ki->nextKeywordSetId = 4;
    ki->keywordSetList = nullptr;
    // Calls the host once per byte value and keeps the answers. The counter is an int because a
    // uint8_t would wrap from 255 to 0 and never end the loop.
    for (int c = 0; c < 256; ++c) ki->foldTable[c] = foldCase(static_cast<uint8_t>(c));
    return ki;
}

#if defined(_WIN32)
#include <windows.h>
// The library's load and unload hook only reports success.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
