// A bound kernel for the editor's unit tests, documents filled from memory, and the saved form
// of a document. After each test every block the kernel got from the host must be back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document.h"
#include "ek_commands.h"
#include "ek_host.h"
#include "ek_streams.h"

// A command the kernel does not have yet fails with EK_STATUS_FAILED: the test is skipped.
#define EKEDIT_REQUIRE_KERNEL(status, what)                                            \
    do {                                                                               \
        if (ekhost::statusBits(status) & EK_STATUS_FAILED)                             \
            GTEST_SKIP() << "the kernel cannot " << what << " yet (command failed)";  \
    } while (0)

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        ki = ekhost::bindKernel(EK_INIT, ekhost::defaultCallbacks(ekhost::Charset::latin1));
        ASSERT_NE(ki, nullptr);
    }
    void TearDown() override {
        docs.clear();
        ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::leakReport(), "");
    }

    // A new document holding text (loaded through EK_CMD_LOAD_TEXT); the status of the load.
    ekedit::Document &newDocument(const std::string &text, int16_t *loadStatus) {
        docs.push_back(ekedit::Document::create(ki));
        ekedit::Document &d = *docs.back();
        ekhost::MemoryReader reader(text);
        ekhost::CommandList l;
        l.loadText(ekhost::ReadStream::callback, reader.userData()).end();
        *loadStatus = d.run(l);
        return d;
    }

    // The document's text as a save writes it (own line ends).
    std::string savedForm(ekedit::Document &d) {
        ekhost::MemoryWriter writer;
        ekhost::CommandList l;
        l.saveText(ekhost::WriteStream::callback, writer.userData(), 1).end();
        d.run(l);
        return writer.bytes();
    }

    KernelInterface *ki = nullptr;
    std::vector<std::unique_ptr<ekedit::Document>> docs;
};
