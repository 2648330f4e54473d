/*
** streams.c -- text in and out through host stream callbacks: loading, saving with and without the
** lines' own line ends, inserting at the cursor, a failing source, and pulling the text through a
** TextReader under a read lock.
*/
#include "example_host.h"

/* Memory streams. A record carries only an int32 of user data, so it names an entry of a table. */
typedef struct MemoryStream {
    const char *bytes; /* source: what is read; sink: unused */
    size_t length;     /* source: bytes in total; sink: bytes written */
    size_t position;   /* source: bytes handed out */
    char sink[256];
    int failAt;        /* source: the call that fails (1 = the first), 0 = none */
    int calls;
} MemoryStream;

static MemoryStream streams[4];

static int16_t EK_CALL readMemory(int16_t capacity, uint8_t *buffer, int32_t userData) {
    MemoryStream *s = &streams[userData];
    if (++s->calls == s->failAt) return -1; /* negative: the read failed */
    size_t n = s->length - s->position;
    if (n > (size_t)capacity) n = (size_t)capacity; /* capacity is always EK_STREAM_PIECE */
    memcpy(buffer, s->bytes + s->position, n);
    s->position += n;
    return (int16_t)n; /* 0: the stream has ended */
}

static int16_t EK_CALL writeMemory(int16_t count, const uint8_t *bytes, int32_t userData) {
    MemoryStream *s = &streams[userData];
    if (s->length + (size_t)count > sizeof s->sink) return -1; /* negative: the write failed */
    memcpy(s->sink + s->length, bytes, (size_t)count);
    s->length += (size_t)count;
    return count;
}

static KernelInterface *ki;
static EditView *view;

/* EK_CMD_LOAD_TEXT or EK_CMD_INSERT_STREAM from stream slot `slot`; returns the result byte. */
static int readInto(uint8_t opcode, int32_t slot, const char *bytes, int failAt) {
    uint8_t list[32], *rec = list;
    MemoryStream source = {bytes, strlen(bytes), 0, {0}, failAt, 0};
    streams[slot] = source;
    ek_cmd_begin(ek_cmd_begin(rec, opcode), EK_CMD_END);
    ek_put_read_fn(rec, 2, readMemory);
    ek_put_i32(rec, 6, slot);
    int16_t status = ki->runCommands(list, view);
    CHECK(status == (int16_t)(ek_cmd_result(rec) << 8)); /* the result byte, and no status bit */
    return ek_cmd_result(rec);
}

/* EK_CMD_SAVE_TEXT into stream slot 1; returns the bytes written, 0-terminated. */
static const char *save(uint8_t keepLineEnds) {
    uint8_t list[32], *rec = list;
    memset(&streams[1], 0, sizeof streams[1]);
    ek_cmd_begin(ek_cmd_begin(rec, EK_CMD_SAVE_TEXT), EK_CMD_END);
    ek_put_write_fn(rec, 2, writeMemory);
    ek_put_i32(rec, 6, 1);
    ek_put_u8(rec, 10, keepLineEnds);
    CHECK(ki->runCommands(list, view) == 0 && ek_cmd_result(rec) == 0);
    return streams[1].sink;
}

int main(void) {
    ki = bindKernel();
    view = newView(25, 80);
    if (ki == NULL || view == NULL || ki->createInstance(0, view, ki) != 1) return 1;
    InstanceHandle text = view->handle;

    /* Each line keeps the line end it was read with; the last one here has none. */
    CHECK(readInto(EK_CMD_LOAD_TEXT, 0, "alpha\r\nbeta\nGamma", 0) == 0);
    CHECK(text->lineCount == 3 && text->modifiedFlags == 0);
    CHECK(strcmp(save(1), "alpha\r\nbeta\nGamma") == 0);
    CHECK(strcmp(save(0), "alpha\r\nbeta\r\nGamma\r\n") == 0); /* CR LF after every line */

    /* Inserting at the cursor (line 1, column 1 after a load): the first streamed line continues
    ** the cursor line, which keeps its line end; the last one joins the text after the cursor. */
    CHECK(readInto(EK_CMD_INSERT_STREAM, 0, "zero\nand ", 0) == 0);
    CHECK(strcmp(save(1), "zero\r\nand alpha\r\nbeta\nGamma") == 0);
    CHECK((text->modifiedFlags & 3) == 3);

    /* A failing source: the command's result is 1 and the lines read before stay. */
    CHECK(readInto(EK_CMD_LOAD_TEXT, 0, "lost", 1) == 1);
    CHECK(text->lineCount == 1);

    /* Pulling the text: EK_CMD_BEGIN_READ sets the reader up and takes a read lock, during which
    ** text changes are refused; a seek to the end tells the size of the saved form. */
    CHECK(readInto(EK_CMD_LOAD_TEXT, 0, "one\r\ntwo\r\n", 0) == 0);
    TextReader reader;
    uint8_t list[64], *next, *rec;
    next = ek_cmd_begin(list, EK_CMD_BEGIN_READ);
    ek_put_ptr(list, 2, &reader);
    rec = next;
    next = ek_cmd_begin(rec, EK_CMD_SEEK_READER);
    ek_put_ptr(rec, 2, &reader);
    ek_put_i16(rec, 10, 2); /* origin 2: the end */
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0 && reader.offset == 10 && text->lockCount == 1);

    uint8_t typeX[16];
    ek_cmd_begin(ek_cmd_begin(typeX, EK_CMD_TYPE), EK_CMD_END);
    ek_put_u8(typeX, 2, 'x');
    CHECK(ki->runCommands(typeX, view) == EK_STATUS_REFUSED);

    /* Read the text from the start again, 4 bytes at a time. */
    char pulled[32] = {0};
    size_t length = 0;
    int16_t count = 0;
    rec = list;
    next = ek_cmd_begin(rec, EK_CMD_SEEK_READER);
    ek_put_ptr(rec, 2, &reader); /* offset 0 from origin 0: the start */
    ek_cmd_begin(next, EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0);
    do {
        rec = list;
        next = ek_cmd_begin(rec, EK_CMD_READ_TEXT);
        ek_put_ptr(rec, 2, &reader);
        ek_put_ptr(rec, 6, pulled + length);
        ek_put_i16(rec, 10, 4);
        ek_put_ptr(rec, 12, &count);
        ek_cmd_begin(next, EK_CMD_END);
        CHECK(ki->runCommands(list, view) == 0);
        length += (size_t)count;
    } while (count > 0 && length + 4 < sizeof pulled);
    CHECK(strcmp(pulled, "one\r\ntwo\r\n") == 0);

    ek_cmd_begin(ek_cmd_begin(list, EK_CMD_END_READ), EK_CMD_END);
    CHECK(ki->runCommands(list, view) == 0 && text->lockCount == 0);

    CHECK(ki->releaseInstance(text) == 1);
    free(view);
    return finish(ki);
}
