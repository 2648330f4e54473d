// builder.cpp -- the same work from C++ with the host library: ekhost::CommandList writes the records
// (one method per command, fields in record order), ViewBuffer owns a view, the stream classes
// serve the read and write callbacks.
#include <cstdio>
#include <string>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"
#include "ek_view.h"

namespace {

int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    KernelInterface *ki = ekhost::bindKernel(&EK_INIT);  // ASCII callbacks, counting allocator
    ekhost::ViewBuffer view(25, 80);
    if (ki == nullptr || ki->createInstance(0, view, ki) != 1) return 1;

    // Load from memory, type a line as one undo step, save: one list, result bytes read back.
    ekhost::MemoryReader source("kernel\nhost\n");
    ekhost::MemoryWriter sink;
    ekhost::CommandList edit;
    edit.loadText(source.callback, source.userData())
        .beginUndoStep()
        .typeString("the ")
        .saveText(sink.callback, sink.userData(), 1)
        .end();
    int16_t status = edit.run(ki, view);
    check(status == 0 && edit.result(0) == 0, "the list ran");
    check(sink.bytes() == "the kernel\nhost\n", "saved what was typed");

    // A search: the handle cell and the found byte live in the host.
    void *search = nullptr;
    uint8_t found = 0;
    int matches = 0;
    ekhost::CommandList first;
    first.textStart().findFirst(EK_FIND_WHOLE_TEXT | EK_FIND_FROM_CURSOR | EK_FIND_FORWARD, "e", &search, &found).end();
    first.run(ki, view);
    while (found) {
        ++matches;
        ekhost::CommandList next;
        next.findNext(&search, &found).end();
        next.run(ki, view);
    }
    ekhost::CommandList close;
    close.endFind(&search).end();
    close.run(ki, view);
    check(matches == 3 && search == nullptr, "three matches of e");

    check(ki->releaseInstance(view->handle) == 1, "released");
    ekhost::releaseKernel(ki);
    check(ekhost::outstandingBlocks() == 0, "every block went back");
    return failures == 0 ? 0 : 1;
}
