/*
** ekernel.h -- the host interface of the editor kernel.
** Every record that crosses the boundary between host and kernel, every constant of the command
** language, the callback types and the one exported function EK_INIT. Usable from C and C++.
**
** Records are packed and little-endian. On 32-bit x86 their sizes and offsets are exactly the
** documented ones (pointers are 4 bytes); the native 64-bit build uses the same records with
** 8-byte pointers. Every function that crosses the boundary, in either direction, uses EK_CALL:
** callee-cleans (stdcall) on 32-bit x86, the platform default elsewhere. A byte or 16-bit
** argument travels in a 32-bit word and only its low part is read; likewise for results.
*/
#ifndef EKERNEL_H
#define EKERNEL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__i386__) || defined(_M_IX86)
#define EK_ABI32 1
#if defined(_MSC_VER)
#define EK_CALL __stdcall
#else
#define EK_CALL __attribute__((stdcall))
#endif
#else
#define EK_ABI32 0
#define EK_CALL
#endif

#if defined(_WIN32)
#define EK_EXPORT __declspec(dllexport)
#else
#define EK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- versions ------------------------------------------------------------------------------ */

#define EK_KERNEL_VERSION 0x02010400u /* KernelInterface.version */
#define EK_HOST_VERSION   0x00400000u /* the host interface version EK_INIT accepts (high half) */

/* ---- limits -------------------------------------------------------------------------------- */

#define EK_MAX_LINE_LENGTH    1024  /* bytes and visual columns of a line */
#define EK_MAX_CURSOR_COLUMN  1025  /* the cursor may stand after a full line */
#define EK_DEFAULT_CHUNK_SIZE 8192
#define EK_MIN_CHUNK_SIZE     1044
#define EK_MAX_CHUNKS         1000
#define EK_FIXED_MARKS        6
#define EK_MARKS_PER_BLOCK    64
#define EK_STREAM_PIECE       8192  /* the capacity asked of every read callback */
#define EK_STATE_UNKNOWN      255   /* keyword state of a line not yet computed */
#define EK_NO_SLOT            0xffff

/* ---- error codes (raised inside, reported as status bits and result bytes) ------------------ */

#define EK_ERR_NO_MEMORY           1
#define EK_ERR_HOST_READ           2
#define EK_ERR_UNDO_LOG            3
#define EK_ERR_NO_PATTERN          4
#define EK_ERR_PATTERN_TOO_BIG     5
#define EK_ERR_TOO_MANY_GROUPS     6
#define EK_ERR_PAREN_MISMATCH      7
#define EK_ERR_BRACE_MISMATCH      8
#define EK_ERR_EMPTY_OPERAND       9
#define EK_ERR_NESTED_REPEAT       10
#define EK_ERR_BAD_RANGE           11
#define EK_ERR_BRACKET_MISMATCH    12
#define EK_ERR_REPEAT_NOTHING      13
#define EK_ERR_TRAILING_BACKSLASH  14
#define EK_ERR_PATTERN_INTERNAL    15

/* ---- status word of EK_RUN_COMMANDS ---------------------------------------------------------- */

#define EK_STATUS_END_UNKNOWN 0x0001 /* an opcode of 119 or more ended the run */
#define EK_STATUS_REFUSED     0x0002 /* a text-changing command was skipped: read-locked */
#define EK_STATUS_NO_MEMORY   0x0004 /* a command ended with EK_ERR_NO_MEMORY */
#define EK_STATUS_FAILED      0x0008 /* a command ended with another error */
/* bits 8..15: the OR of the result bytes of all commands that ran to their end */

/* ---- change mask of notifications ----------------------------------------------------------- */

#define EK_NOTIFY_TEXT_CHANGED  1
#define EK_NOTIFY_UNDO_STATE    2
#define EK_NOTIFY_BLOCK_STATE   4
#define EK_NOTIFY_RELEASE       8
#define EK_NOTIFY_LOCKED        16
#define EK_NOTIFY_UNLOCKED      32
#define EK_NOTIFY_LINE_TOO_LONG 64

/* ---- option bits (InstanceShared.options) --------------------------------------------------- */

#define EK_OPT_INSERT                0x1
#define EK_OPT_AUTO_INDENT           0x2
#define EK_OPT_REAL_TABS             0x4
#define EK_OPT_BLOCK_HIDDEN          0x8
#define EK_OPT_BACKSPACE_UNINDENT    0x10
#define EK_OPT_KEEP_TRAILING_BLANKS  0x20
#define EK_OPT_TAB_INDENT            0x40
#define EK_OPT_CURSOR_IN_TABS        0x80
#define EK_OPT_UNDO_MERGE_CLASS      0x100
#define EK_OPT_PERSISTENT_BLOCK      0x200
#define EK_OPT_TYPING_REPLACES_BLOCK 0x400
#define EK_OPT_LIST_NO_UNDO          0x800
#define EK_OPT_ROW_REDRAW_WHOLE      0x10000
#define EK_OPT_SCROLL_PAST_END       0x20000
#define EK_OPT_UNDO_EVERY_MODIFY     0x40000
#define EK_OPT_FREE_CURSOR           0x100000
#define EK_DEFAULT_OPTIONS           0x1002df

/* ---- line ends, block modes, case conversions, highlights, classes -------------------------- */

#define EK_EOL_DEFAULT 0
#define EK_EOL_CR      1
#define EK_EOL_LF      2
#define EK_EOL_CRLF    3
#define EK_EOL_LFCR    4
#define EK_EOL_NONE    5

#define EK_BLOCK_CHARS     0 /* characters, end included */
#define EK_BLOCK_LINES     1
#define EK_BLOCK_COLUMNS   2
#define EK_BLOCK_SELECTION 3 /* characters, end excluded */

#define EK_CASE_FOLD   0
#define EK_CASE_OTHER  1
#define EK_CASE_TOGGLE 2

#define EK_HL_NONE  0
#define EK_HL_BLOCK 1
#define EK_HL_MATCH 2

#define EK_CLASS_NO_KEYWORD 3
#define EK_CLASS_PLAIN      14

/* ---- undo ------------------------------------------------------------------------------------ */

#define EK_UNDO_STEP_START 1
#define EK_UNDO_STEP_END   2
#define EK_UNDO_GROUP      4
#define EK_UNDO_OP_UNDO    0
#define EK_UNDO_OP_REDO    1
#define EK_UNDO_OP_DISCARD 2

/* ---- search options (EK_CMD_FIND_FIRST, EK_CMD_FIND_IN_STRING) ------------------------------ */

#define EK_FIND_WHOLE_TEXT  0x01
#define EK_FIND_FROM_CURSOR 0x02
#define EK_FIND_FORWARD     0x04
#define EK_FIND_MATCH_CASE  0x08
#define EK_FIND_WHOLE_WORD  0x10
#define EK_FIND_PATTERN     0x20
#define EK_FIND_BATCH       0x40

/* ---- conditions (EK_CMD_IF, EK_CMD_TEST) ----------------------------------------------------- */

#define EK_COND_AT_LINE_START        0
#define EK_COND_AT_LINE_END          1
#define EK_COND_AT_TOP_ROW           2
#define EK_COND_AT_LAST_ROW          3
#define EK_COND_AUTO_INDENT          4
#define EK_COND_BACKSPACE_UNINDENT   5
#define EK_COND_OVERWRITE            6
#define EK_COND_CHAR_AT_CURSOR       7
#define EK_COND_BLOCK_ACTIVE         8
#define EK_COND_BLOCK_MODE           9
#define EK_COND_EMPTY_LINE           10
#define EK_COND_INSERTED_RANGE       11
#define EK_COND_PAST_LINE_END        12
#define EK_COND_PAST_LAST_LINE       13
#define EK_COND_IN_BLOCK             14
#define EK_COND_PAST_MARGIN          15
#define EK_COND_BLOCK_OR_EMPTY_MARK  16
#define EK_COND_AT_TEXT_START        17
#define EK_COND_AT_TEXT_END          18

/* ---- opcodes: record sizes and fields are listed with EK_CMD_SIZES below --------------------- */

#define EK_CMD_NOP                       0
#define EK_CMD_END                       1
#define EK_CMD_UNDO_GROUP_BEGIN          2
#define EK_CMD_UNDO_GROUP_END            3
#define EK_CMD_LOAD_TEXT                 4
#define EK_CMD_SAVE_TEXT                 5
#define EK_CMD_INSERT_STREAM             6
#define EK_CMD_SAVE_BLOCK                7
#define EK_CMD_REDRAW                    8
#define EK_CMD_FIND_FIRST                9
#define EK_CMD_FIND_NEXT                 10
#define EK_CMD_START_TAGS                11
#define EK_CMD_COMPACT                   12
#define EK_CMD_RESET                     13
#define EK_CMD_GO_TO_TAG                 14
#define EK_CMD_GET_LINE_TAG              15
#define EK_CMD_COLUMN_RIGHT              16
#define EK_CMD_COLUMN_LEFT               17
#define EK_CMD_CHAR_RIGHT                18
#define EK_CMD_CHAR_LEFT                 19
#define EK_CMD_LINE_UP                   20
#define EK_CMD_LINE_DOWN                 21
#define EK_CMD_SCROLL_LINE_DOWN          22
#define EK_CMD_SCROLL_LINE_UP            23
#define EK_CMD_SCROLL_PAGE_UP            24
#define EK_CMD_SCROLL_PAGE_DOWN          25
#define EK_CMD_LINE_START                26
#define EK_CMD_LINE_END                  27
#define EK_CMD_WINDOW_TOP                28
#define EK_CMD_WINDOW_BOTTOM             29
#define EK_CMD_TEXT_START                30
#define EK_CMD_TEXT_END                  31
#define EK_CMD_CALL_LIST                 32
#define EK_CMD_END_NESTED                33
#define EK_CMD_DELETE_CHAR               34
#define EK_CMD_BACKSPACE                 35
#define EK_CMD_SHOW_BLOCK                36
#define EK_CMD_TOGGLE_BLOCK              37
#define EK_CMD_COPY_BLOCK                38
#define EK_CMD_MOVE_BLOCK                39
#define EK_CMD_DELETE_BLOCK              40
#define EK_CMD_GO_TO_PREVIOUS            41
#define EK_CMD_GO_TO_BOOKMARK            42
#define EK_CMD_SET_BOOKMARK              43
#define EK_CMD_TYPE                      44
#define EK_CMD_SEEK_READER               45
#define EK_CMD_READ_TEXT                 46
#define EK_CMD_GET_LINE_COUNT            47
#define EK_CMD_CURSOR_INTO_WINDOW        48
#define EK_CMD_SHOW_CURSOR               49
#define EK_CMD_CENTER_CURSOR             50
#define EK_CMD_REPLACE                   51
#define EK_CMD_READ_CHAR                 52
#define EK_CMD_TYPE_STRING               53
#define EK_CMD_INDENT_BLOCK              54
#define EK_CMD_MATCH_BRACKET             55
#define EK_CMD_HIDE_BLOCK                56
#define EK_CMD_SMART_TAB                 57
#define EK_CMD_CURSOR_RIGHT              58
#define EK_CMD_CURSOR_LEFT               59
#define EK_CMD_PAGE_UP                   60
#define EK_CMD_PAGE_DOWN                 61
#define EK_CMD_END_FIND                  62
#define EK_CMD_GET_KEYWORD_SET           63
#define EK_CMD_SELECT_KEYWORD_SET        64
#define EK_CMD_UNDO                      65
#define EK_CMD_REDO                      66
#define EK_CMD_BEGIN_READ                67
#define EK_CMD_END_READ                  68
#define EK_CMD_GO_TO_POSITION            69
#define EK_CMD_BEGIN_EXTEND              70
#define EK_CMD_EXTEND_TO_CURSOR          71
#define EK_CMD_GET_TAGS                  72
#define EK_CMD_SET_TAGS                  73
#define EK_CMD_GET_TAGGING               74
#define EK_CMD_GET_TABS                  75
#define EK_CMD_SET_TABS                  76
#define EK_CMD_CURSOR_LINE_TO_TOP        77
#define EK_CMD_CURSOR_LINE_TO_BOTTOM     78
#define EK_CMD_FOLD_CASE_BLOCK           79
#define EK_CMD_OTHER_CASE_BLOCK          80
#define EK_CMD_SET_BLOCK_MODE            81
#define EK_CMD_GET_UNDO_LIMIT            82
#define EK_CMD_SET_UNDO_LIMIT            83
#define EK_CMD_MEMORY_STATS              84
#define EK_CMD_BEGIN_UNDO_STEP           85
#define EK_CMD_ADD_WATCH                 86
#define EK_CMD_REMOVE_WATCH              87
#define EK_CMD_GO_TO_BYTE_POSITION       88
#define EK_CMD_WINDOW_LEFT_EDGE          89
#define EK_CMD_WINDOW_RIGHT_EDGE         90
#define EK_CMD_CENTER_LINE               91
#define EK_CMD_IF                        92
#define EK_CMD_MARK                      93
#define EK_CMD_MOVE                      94
#define EK_CMD_GET_MARK                  95
#define EK_CMD_SET_MARK                  96
#define EK_CMD_GO_TO_INDENT              97
#define EK_CMD_TOGGLE_CASE_BLOCK         98
#define EK_CMD_HOST_UNDO                 99
#define EK_CMD_TYPE_TEXT                 100
#define EK_CMD_GET_LINE_TEXT             101
#define EK_CMD_GET_BLOCK_MODE            102
#define EK_CMD_GET_LINE_ATTRIBUTE        103
#define EK_CMD_SET_LINE_ATTRIBUTE        104
#define EK_CMD_GET_BOOKMARK              105
#define EK_CMD_REDRAW_LINE               106
#define EK_CMD_COPY_FROM_INSTANCE        107
#define EK_CMD_STOP_TAGS                 108
#define EK_CMD_GET_CURSOR_PLACE          109
#define EK_CMD_GET_LINE_LENGTH           110
#define EK_CMD_FIND_IN_STRING            111
#define EK_CMD_CURSOR_TO_MATCH           112
#define EK_CMD_CLEAR_MATCH               113
#define EK_CMD_TEST                      114
#define EK_CMD_GO_TO_MARGIN              115
#define EK_CMD_SET_CLASS                 116
#define EK_CMD_TAB_DISTANCE              117
#define EK_CMD_TAB_MOVE                  118
#define EK_OPCODE_COUNT                  119

/* Size in bytes (head included) of the record of every opcode, in opcode order. */
#define EK_CMD_SIZES \
    2, 2, 2, 2, 10, 11, 10, 11, 2, 16, 10, 2, 6, 2, 6, 10, \
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, \
    6, 2, 2, 2, 2, 2, 2, 2, 3, 2, 4, 4, 3, 12, 16, 6, \
    2, 2, 2, 10, 6, 6, 4, 4, 2, 2, 2, 2, 2, 2, 6, 6, \
    3, 2, 2, 6, 2, 8, 2, 2, 14, 14, 6, 6, 6, 2, 2, 2, \
    2, 3, 6, 6, 10, 2, 22, 6, 8, 2, 2, 2, 7, 3, 3, 10, \
    12, 2, 2, 10, 6, 14, 6, 10, 8, 7, 6, 6, 2, 6, 10, 20, \
    3, 2, 9, 2, 3, 8, 4 \

/* Pointer fields of every record, in opcode order: bit k set = a pointer (or callback) at 32-bit
** offset k. On 32-bit builds every record has the size above. On 64-bit builds pointers are 8 bytes:
** a field at 32-bit offset k lies 4 bytes further for each pointer before it, and the record is 4
** bytes longer for each pointer it holds (EK_CMD_FIELD_OFFSET, EK_CMD_RECORD_SIZE). */
#define EK_CMD_POINTER_MASKS \
    0x0, 0x0, 0x0, 0x0, 0x4, 0x4, 0x4, 0x4, \
    0x0, 0x1110, 0x44, 0x0, 0x4, 0x0, 0x0, 0x40, \
    0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, \
    0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, \
    0x4, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, \
    0x0, 0x0, 0x0, 0x0, 0x0, 0x4, 0x1044, 0x4, \
    0x0, 0x0, 0x0, 0x44, 0x4, 0x4, 0x0, 0x0, \
    0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x4, 0x4, \
    0x0, 0x0, 0x0, 0x4, 0x0, 0x0, 0x0, 0x0, \
    0x400, 0x400, 0x4, 0x4, 0x4, 0x0, 0x0, 0x0, \
    0x0, 0x0, 0x4, 0x0, 0x44, 0x0, 0x4400, 0x4, \
    0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x40, \
    0x0, 0x0, 0x0, 0x4, 0x4, 0x400, 0x4, 0x40, \
    0x0, 0x8, 0x0, 0x4, 0x0, 0x4, 0x40, 0x11110, \
    0x0, 0x0, 0x20, 0x0, 0x0, 0x10, 0x0 \

/* Where the field at 32-bit offset off32 of a record with the given pointer mask lies in this build,
** and the size of a record of 32-bit size size32. */
#if EK_ABI32
#define EK_CMD_FIELD_OFFSET(mask, off32) (off32)
#define EK_CMD_RECORD_SIZE(mask, size32) (size32)
#else
#define EK_CMD_FIELD_OFFSET(mask, off32) \
    ((off32) + 4 * __builtin_popcount((unsigned)(mask) & ((1u << (off32)) - 1u)))
#define EK_CMD_RECORD_SIZE(mask, size32) ((size32) + 4 * __builtin_popcount((unsigned)(mask)))
#endif

/* ---- records ----------------------------------------------------------------------------------- */

#pragma pack(push, 1)

/* A position: the column is a byte index from 0 or a visual column from 1, as each use says. */
typedef struct TextPos {
    int16_t column;
    int32_t line; /* from 1 */
} TextPos;

/* The block, a search match or a range to write. */
typedef struct BlockRange {
    uint8_t isColumn;
    TextPos start;
    TextPos end;
} BlockRange;

struct KernelInterface;
struct KeywordSet;
struct EditView;
struct InstanceShared;
typedef struct InstanceShared *InstanceHandle;

/* Host callbacks handed to EK_INIT. */
typedef void *(EK_CALL *HostAllocFn)(int32_t size);
typedef void (EK_CALL *HostFreeFn)(void *block);
typedef void (EK_CALL *HostMoveFn)(int32_t length, const void *source, void *destination);
typedef uint8_t (EK_CALL *HostCharFn)(uint8_t c);      /* fold case, other case */
typedef uint8_t (EK_CALL *HostCharTestFn)(uint8_t c);  /* nonzero = true */

/* Streams: capacity is always EK_STREAM_PIECE; 0 or less ends the input, negative is a failure. */
typedef int16_t (EK_CALL *HostReadFn)(int16_t capacity, uint8_t *buffer, int32_t userData);
/* count 1..8192; a negative result means failure. */
typedef int16_t (EK_CALL *HostWriteFn)(int16_t count, const uint8_t *bytes, int32_t userData);

typedef void (EK_CALL *ObserverFn)(int32_t userData, int32_t changeMask, InstanceHandle handle);
typedef void (EK_CALL *HostUndoFn)(int32_t op, int32_t userData);
typedef void (EK_CALL *WatchChangeFn)(void *positionArray, int32_t callbackData);

/* Keyword sets. */
typedef void (EK_CALL *KeywordClassifierFn)(uint8_t *classes, int16_t length, const uint8_t *text,
                                            uint8_t startState, struct KeywordSet *set);
typedef uint8_t (EK_CALL *KeywordEndStateFn)(int16_t length, const uint8_t *text, uint8_t startState);
typedef void (EK_CALL *KeywordReleaseFn)(struct KeywordSet *set);
typedef uint8_t (EK_CALL *KeywordLookupFn)(struct KeywordSet *set, const uint8_t *word, int16_t length);
typedef uint8_t (EK_CALL *KeywordVisitorFn)(int32_t hostWord, struct KeywordSet *set);

typedef struct KeywordSlot {
    uint16_t next;   /* next slot of the chain, EK_NO_SLOT at the end */
    int16_t length;  /* 0 = not yet placed */
    const char *word; /* 0-terminated, at most 64 bytes */
} KeywordSlot;

typedef struct KeywordGroup {
    KeywordSlot *slots;  /* slotCount + 1 records; the extra one holds the word block's address */
    uint16_t slotCount;
    int16_t minLength;
    int16_t maxLength;
    uint8_t exactCase;
    uint8_t wordClass;
} KeywordGroup;

typedef struct KeywordSet {
    uint8_t id;          /* 0 while not defined */
    uint8_t groupCount;
    KeywordGroup *groups;
    KeywordLookupFn lookupKeyword;
    KeywordClassifierFn classifier;
    KeywordEndStateFn endState;
    KeywordReleaseFn release;
    struct KernelInterface *kernelInterface;
} KeywordSet;

/* Display. */
typedef struct DisplayRun {
    uint8_t highlight;  /* EK_HL_* */
    uint8_t runClass;
    int16_t lastColumn; /* inclusive visual column */
} DisplayRun;

typedef struct DisplayLine {
    uint8_t *textBuffer;
    int16_t textBufferSize;
    int16_t runCount;
    DisplayRun *runs;
    int16_t runCapacity;
    int16_t displayWidth;
    int16_t lineLength;
    int16_t lineAttribute;
    int32_t lineTag;
    const uint8_t *lineText;
    uint8_t keywordSetId;
    uint8_t blockShown;
    TextPos blockStart;
    TextPos blockEnd;
    uint8_t hostByte;
} DisplayLine;

/* Entry points of the KernelInterface. */
typedef uint8_t (EK_CALL *EkCreateInstanceFn)(int16_t chunkSize, struct EditView *view,
                                              struct KernelInterface *ki);
typedef int16_t (EK_CALL *EkRunCommandsFn)(uint8_t *commands, struct EditView *view);
typedef uint8_t (EK_CALL *EkReleaseInstanceFn)(InstanceHandle handle);
typedef void (EK_CALL *EkPrepareDisplayFn)(uint8_t hostByte, DisplayLine *line, struct EditView *view);
typedef uint8_t (EK_CALL *EkGetDisplayLineFn)(DisplayLine *line, int32_t lineNumber,
                                              struct EditView *view);
typedef KeywordSet *(EK_CALL *EkDefineKeywordSetFn)(KeywordReleaseFn release, KeywordEndStateFn endState,
                                                    KeywordClassifierFn classifier, KeywordGroup *groups,
                                                    uint8_t groupCount, uint8_t id,
                                                    struct KernelInterface *ki);
typedef uint8_t (EK_CALL *EkKeywordSetDefinedFn)(uint8_t id, struct KernelInterface *ki);
typedef uint8_t (EK_CALL *EkNewKeywordSetIdFn)(struct KernelInterface *ki);
typedef void (EK_CALL *EkEnumKeywordSetsFn)(int32_t hostWord, KeywordVisitorFn visitor,
                                            struct KernelInterface *ki);
typedef void (EK_CALL *EkLoadKeywordListsFn)(KeywordGroup **groupsOut, int16_t *groupCountOut,
                                             uint8_t exactCase, const uint8_t *classes,
                                             const char *const *sectionNames, int16_t sectionCount,
                                             int32_t userData, HostReadFn read,
                                             struct KernelInterface *ki);
typedef void (EK_CALL *EkFreeKeywordListsFn)(int16_t groupCount, KeywordGroup *groups,
                                             struct KernelInterface *ki);

/* The record EK_INIT returns; the host reads it and changes nothing in it. */
typedef struct KernelInterface {
    uint32_t version;
    EkCreateInstanceFn createInstance;
    EkRunCommandsFn runCommands;
    EkReleaseInstanceFn releaseInstance;
    EkPrepareDisplayFn prepareDisplay;
    EkGetDisplayLineFn getDisplayLine;
    EkDefineKeywordSetFn defineKeywordSet;
    EkKeywordSetDefinedFn keywordSetDefined;
    EkNewKeywordSetIdFn newKeywordSetId;
    EkEnumKeywordSetsFn enumKeywordSets;
    EkLoadKeywordListsFn loadKeywordLists;
    EkFreeKeywordListsFn freeKeywordLists;
    HostAllocFn hostAlloc;
    HostFreeFn hostFree;
    HostMoveFn hostMove;
    HostCharFn hostFoldCase;
    HostCharFn hostOtherCase;
    HostCharTestFn hostIsFoldCase;
    HostCharTestFn hostIsWordChar;
    HostCharTestFn hostIsBlank;
    uint8_t singleByteText;
    uint8_t nextKeywordSetId;
    KeywordSet fixedKeywordSets[4];
    struct KeywordSetNode *keywordSetList;
    uint8_t foldTable[256];
} KernelInterface;

/* A node of keywordSetList: ids 4 and up. */
typedef struct KeywordSetNode {
    struct KeywordSetNode *next;
    KeywordSet set;
} KeywordSetNode;

typedef struct Observer {
    int16_t mask;     /* 0 = never called */
    ObserverFn callback;
    int32_t userData;
} Observer;

/* The part of an edit instance shared with the host; an InstanceHandle points to its start. */
typedef struct InstanceShared {
    int32_t lineCount;
    int16_t modifiedFlags;
    int32_t options;
    uint8_t canUndo;
    uint8_t canRedo;
    int16_t lockCount;
    int32_t hostWord;
    Observer observers[3];
    const struct BracketPair *bracketPairs;
    int16_t bracketPairCount;
    int16_t hostValueA;
    int16_t rightMargin;
    int16_t hostValueB;
    struct EditView *currentView;
    struct TabSettings *tabSettings;
    uint8_t extendingBlock;
    uint8_t blockMode;
    uint8_t undoGroupOpen;
    uint8_t keywordSetId;
    KeywordSet *keywordSet;
    int32_t undoLimit;
    int32_t undoSteps;
    int32_t bookmarks[10];
    TextPos columnBlock[2];
    TextPos columnAnchor;
    int32_t statesValidTo;
    uint8_t classFixed;
    uint8_t commandClass;
    uint8_t matchValid;
    BlockRange matchRange;
    int16_t notifyMask;
    uint8_t hadEofMark;
    uint8_t changedInList;
    uint8_t archivePending;
    TextPos archiveFrom;
    TextPos archiveTo;
    KernelInterface *kernelInterface;
} InstanceShared;

typedef struct RowState {
    int16_t shift;
    int16_t dirtyColumn; /* 0 = clean, else repaint from this visual column */
} RowState;

/* The host's window onto an instance: 42 bytes (32-bit) and one RowState per row. */
typedef struct EditView {
    struct EditView *prevView;
    struct EditView *nextView;
    uint8_t reserved1[4];
    InstanceHandle handle;
    TextPos cursor;       /* visual column */
    int16_t leftColumn;
    int32_t topLine;
    int32_t height;
    int16_t width;
    uint8_t reserved2[4];
    int32_t shownTopLine;
    RowState rows[1];     /* height entries */
} EditView;

/* Bytes a view of h rows occupies. */
#define EK_VIEW_SIZE(h) (sizeof(EditView) - sizeof(RowState) + (size_t)(h) * sizeof(RowState))

/* Tab stops: count explicit stops, then stops every interval columns. n stops take n*6+4 bytes. */
typedef struct TabSettings {
    int16_t count;
    int16_t interval;
    int16_t stops[1]; /* count entries, followed by 4*count bytes the kernel copies but ignores */
} TabSettings;

#define EK_TAB_SETTINGS_SIZE(n) ((int)(n) * 6 + 4)

/* Reads the saved form of the text piece by piece (EK_CMD_BEGIN_READ, EK_CMD_READ_TEXT). */
typedef struct TextReader {
    int32_t offset;
    int16_t column;
    int32_t line;
    uint8_t split;
} TextReader;

/* A host array of watched positions: count, then elements beginning with a TextPos. */
typedef struct PositionArray {
    uint16_t count;
    /* elements follow, elementSize bytes apart */
} PositionArray;

typedef struct BracketPair {
    uint8_t nesting;
    uint8_t directionBySide;
    uint8_t twoByte;
    uint8_t open1;
    uint8_t open2;
    uint8_t close1;
    uint8_t close2;
} BracketPair;

#pragma pack(pop)

/* The one exported function. Returns null when the host version is not accepted or no memory. */
EK_EXPORT KernelInterface *EK_CALL EK_INIT(uint8_t singleByteText, HostCharTestFn isBlank,
                                           HostCharTestFn isWordChar, HostCharTestFn isFoldCase,
                                           HostCharFn otherCase, HostCharFn foldCase, HostMoveFn move,
                                           HostFreeFn release, HostAllocFn alloc, uint32_t hostVersion);

typedef KernelInterface *(EK_CALL *EkInitFn)(uint8_t, HostCharTestFn, HostCharTestFn, HostCharTestFn,
                                             HostCharFn, HostCharFn, HostMoveFn, HostFreeFn, HostAllocFn,
                                             uint32_t);

/* ---- writing command records from C ------------------------------------------------------------ */
/* A record's fields are documented at their offsets in the 32-bit layout (docs/commands.md). These
** helpers put a field where it lies in this build, so that the same C code writes the exact 32-bit
** records and, on 64-bit builds, the records with 8-byte pointers:
**
**     uint8_t list[32], *next = list, *rec;
**     rec = next; next = ek_cmd_begin(rec, EK_CMD_TYPE); ek_put_u8(rec, 2, 'a');
**     next = ek_cmd_begin(next, EK_CMD_END);
**
** ek_cmd_begin writes the head (the opcode, result byte 0), zeroes the fields and returns the address
** just after the record, where the next one starts. The ek_put_ functions read the opcode from the
** record's first byte, so a record is begun before its fields are written. Offsets are not checked:
** the buffer must hold every record, and each offset must be one the record documents. */

static inline uint32_t ek_popcount32(uint32_t bits) {
    uint32_t n = 0;
    for (; bits != 0; bits &= bits - 1u) ++n;
    return n;
}

/* Pointer mask of opcode (EK_CMD_POINTER_MASKS); 0 for an unknown opcode. */
static inline uint32_t ek_cmd_pointer_mask(uint8_t opcode) {
    static const uint32_t masks[EK_OPCODE_COUNT] = {EK_CMD_POINTER_MASKS};
    return opcode < EK_OPCODE_COUNT ? masks[opcode] : 0u;
}

/* Bytes of the record of opcode in this build; 2 (the head alone) for an unknown opcode, which ends
** a run with EK_STATUS_END_UNKNOWN. */
static inline int ek_cmd_size(uint8_t opcode) {
    static const uint8_t sizes32[EK_OPCODE_COUNT] = {EK_CMD_SIZES};
    if (opcode >= EK_OPCODE_COUNT) return 2;
#if EK_ABI32
    return sizes32[opcode];
#else
    return (int)(sizes32[opcode] + 4u * ek_popcount32(ek_cmd_pointer_mask(opcode)));
#endif
}

/* Where the field at 32-bit offset off32 of a record of opcode lies in this build. */
static inline uint32_t ek_cmd_offset(uint8_t opcode, uint32_t off32) {
#if EK_ABI32
    (void)opcode;
    return off32;
#else
    uint32_t before = off32 < 32u ? ek_cmd_pointer_mask(opcode) & ((1u << off32) - 1u) : ek_cmd_pointer_mask(opcode);
    return off32 + 4u * ek_popcount32(before);
#endif
}

static inline uint8_t *ek_cmd_begin(uint8_t *record, uint8_t opcode) {
    int size = ek_cmd_size(opcode);
    memset(record, 0, (size_t)size);
    record[0] = opcode;
    return record + size;
}

/* The address of the next record, measured by the opcode of this one. */
static inline uint8_t *ek_cmd_next(uint8_t *record) { return record + ek_cmd_size(record[0]); }

/* The result byte the kernel wrote into the record. */
static inline uint8_t ek_cmd_result(const uint8_t *record) { return record[1]; }

static inline void ek_put_bytes(uint8_t *record, uint32_t off32, const void *bytes, size_t count) {
    memcpy(record + ek_cmd_offset(record[0], off32), bytes, count);
}
static inline void ek_put_u8(uint8_t *record, uint32_t off32, uint8_t value) {
    ek_put_bytes(record, off32, &value, sizeof value);
}
static inline void ek_put_i16(uint8_t *record, uint32_t off32, int16_t value) {
    ek_put_bytes(record, off32, &value, sizeof value);
}
static inline void ek_put_i32(uint8_t *record, uint32_t off32, int32_t value) {
    ek_put_bytes(record, off32, &value, sizeof value);
}
/* A TextPos field: the int16 column at off32, the int32 line after it. */
static inline void ek_put_pos(uint8_t *record, uint32_t off32, TextPos value) {
    ek_put_i16(record, off32, value.column);
    ek_put_i32(record, off32 + 2u, value.line);
}
/* A data pointer field (a host buffer, a string, a cell the kernel writes into). */
static inline void ek_put_ptr(uint8_t *record, uint32_t off32, const void *pointer) {
    ek_put_bytes(record, off32, &pointer, sizeof pointer);
}
/* The callback fields; C has no conversion between function and data pointers, so one per type. */
static inline void ek_put_read_fn(uint8_t *record, uint32_t off32, HostReadFn fn) {
    ek_put_bytes(record, off32, &fn, sizeof fn);
}
static inline void ek_put_write_fn(uint8_t *record, uint32_t off32, HostWriteFn fn) {
    ek_put_bytes(record, off32, &fn, sizeof fn);
}
static inline void ek_put_undo_fn(uint8_t *record, uint32_t off32, HostUndoFn fn) {
    ek_put_bytes(record, off32, &fn, sizeof fn);
}
static inline void ek_put_watch_fn(uint8_t *record, uint32_t off32, WatchChangeFn fn) {
    ek_put_bytes(record, off32, &fn, sizeof fn);
}

#ifdef __cplusplus
}
#endif

#if EK_ABI32 && defined(__cplusplus)
static_assert(sizeof(TextPos) == 6 && sizeof(BlockRange) == 13, "shared position records");
static_assert(sizeof(KernelInterface) == 446 && sizeof(KeywordSet) == 26, "kernel interface");
static_assert(sizeof(KeywordGroup) == 12 && sizeof(KeywordSlot) == 8, "keyword groups");
static_assert(sizeof(InstanceShared) == 183 && sizeof(Observer) == 10, "shared instance part");
static_assert(EK_VIEW_SIZE(0) == 42 && sizeof(RowState) == 4, "view record");
static_assert(sizeof(DisplayLine) == 43 && sizeof(DisplayRun) == 4, "display records");
static_assert(sizeof(TextReader) == 11 && sizeof(BracketPair) == 7, "reader and bracket pairs");
#endif

#endif /* EKERNEL_H */
