// What the interface tests share: a kernel bound through EK_INIT with the host library's
// callbacks, instances in host views, a recording observer, and a leak check after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ek_commands.h"
#include "ek_host.h"
#include "ek_view.h"
#include "ekernel.h"
#include "kernel_loader.h"

// One observer call.
struct Notification {
    int32_t userData;
    int32_t mask;
    InstanceHandle handle;
    bool operator==(const Notification &o) const {
        return userData == o.userData && mask == o.mask && handle == o.handle;
    }
};
inline void PrintTo(const Notification &n, std::ostream *os) {
    *os << "{userData " << n.userData << ", mask " << n.mask << "}";
}

// Every call of recordNotification, in order; tests clear it (test code: a global is fine).
inline std::vector<Notification> &notifications() {
    static std::vector<Notification> calls;
    return calls;
}
inline void EK_CALL recordNotification(int32_t userData, int32_t mask, InstanceHandle handle) {
    notifications().push_back(Notification{userData, mask, handle});
}

inline void setObserver(InstanceHandle h, int i, int16_t mask, int32_t userData) {
    h->observers[i].mask = mask;
    h->observers[i].callback = recordNotification;
    h->observers[i].userData = userData;
}

struct MemoryStats {
    int32_t bytes;
    int16_t blocks;
};

class AbiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ekhost::resetHeap();
        notifications().clear();
        ki = ekhost::bindKernel(kernelInit());
        ASSERT_NE(ki, nullptr);
    }

    void TearDown() override {
        for (EditView *v : live_) EXPECT_EQ(ki->releaseInstance(v->handle), 1) << "instance left read-locked";
        ekhost::stopFailing();
        ekhost::releaseKernel(ki);
        EXPECT_EQ(ekhost::outstandingBlocks(), 0) << ekhost::leakReport();
    }

    // A new instance in a fresh view; null when creation failed (the view is kept for inspection
    // through lastView()).
    EditView *newInstance(int16_t chunkSize = 0, int32_t height = 25) {
        views_.push_back(std::make_unique<ekhost::ViewBuffer>(height));
        EditView *v = views_.back()->get();
        if (ki->createInstance(chunkSize, v, ki) != 1) return nullptr;
        live_.push_back(v);
        return v;
    }
    EditView *lastView() { return views_.back()->get(); }

    // A further view of v's instance, linked into its ring after v as a host does.
    EditView *addView(EditView *v, int32_t height = 25) {
        views_.push_back(std::make_unique<ekhost::ViewBuffer>(height));
        EditView *w = views_.back()->get();
        w->handle = v->handle;
        w->prevView = v;
        w->nextView = v->nextView;
        v->nextView->prevView = w;
        v->nextView = w;
        return w;
    }

    uint8_t releaseInstance(EditView *v) {
        uint8_t released = ki->releaseInstance(v->handle);
        if (released == 1) live_.erase(std::find(live_.begin(), live_.end(), v));
        return released;
    }

    int16_t run(ekhost::CommandList &list, EditView *v) { return list.run(ki, v); }

    MemoryStats memoryStats(EditView *v) {
        MemoryStats m{-1, -1};
        ekhost::CommandList l;
        l.memoryStats(&m.bytes, &m.blocks).end();
        EXPECT_EQ(run(l, v), 0);
        return m;
    }

    KernelInterface *ki = nullptr;

private:
    std::vector<std::unique_ptr<ekhost::ViewBuffer>> views_;
    std::vector<EditView *> live_;
};
