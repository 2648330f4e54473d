// Documents: instance creation and release, the view ring, observers.
#include "document.h"

#include <map>

namespace ekedit {

const BracketPair kBracketPairs[4] = {
    {1, 1, 0, '(', 0, 0, ')'},
    {1, 1, 0, '[', 0, 0, ']'},
    {1, 1, 0, '{', 0, 0, '}'},
    {0, 1, 1, '/', '*', '*', '/'},
};

namespace {

// Observers receive only an int32 of ours: it names the document in this table (host state).
std::map<int32_t, Document *> &observedDocuments() {
    static std::map<int32_t, Document *> table;
    return table;
}

int32_t nextObserverId() {
    static int32_t next = 0;
    return ++next;
}

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 81;

}  // namespace

void EK_CALL Document::observe(int32_t userData, int32_t changeMask, InstanceHandle) {
    auto it = observedDocuments().find(userData);
    if (it != observedDocuments().end()) it->second->notified_ |= changeMask;
}

std::unique_ptr<Document> Document::create(KernelInterface *ki) {
    std::unique_ptr<Document> d(new Document(ki));
    d->slots_.push_back(std::make_unique<ViewSlot>());
    EditView *v = d->slots_[0]->view();
    v->height = kDefaultRows;
    v->width = kDefaultColumns;
    if (ki->createInstance(0, v, ki) == 0) return nullptr;
    d->handle_ = v->handle;
    d->handle_->options = kDocumentOptions;
    d->handle_->bracketPairs = kBracketPairs;
    d->handle_->bracketPairCount = static_cast<int16_t>(sizeof kBracketPairs / sizeof kBracketPairs[0]);
    d->observerId_ = nextObserverId();
    observedDocuments()[d->observerId_] = d.get();
    d->handle_->observers[0] = Observer{0x7f, observe, d->observerId_};
    ekhost::CommandList first;  // the first list stores the line count
    first.end();
    d->run(first);
    return d;
}

Document::~Document() {
    if (handle_ == nullptr) return;
    if (searchHandle != nullptr) {  // a search lives in the instance's memory until it is ended
        ekhost::CommandList l;
        l.endFind(&searchHandle).end();
        run(l);
    }
    handle_->observers[0] = Observer{};
    observedDocuments().erase(observerId_);
    ki_->releaseInstance(handle_);
}

void Document::relinkRing() {
    const size_t n = slots_.size();
    for (size_t i = 0; i < n; ++i) {
        EditView *v = slots_[i]->view();
        v->nextView = slots_[(i + 1) % n]->view();
        v->prevView = slots_[(i + n - 1) % n]->view();
    }
}

bool Document::split() {
    if (slots_.size() >= 2) return false;
    EditView *from = focusedView();
    auto s = std::make_unique<ViewSlot>();
    EditView *v = s->view();
    v->handle = handle_;
    v->cursor = from->cursor;
    v->leftColumn = from->leftColumn;
    v->topLine = from->topLine;
    v->height = from->height;
    v->width = from->width;
    v->shownTopLine = from->topLine;
    slots_.insert(slots_.begin() + focused_ + 1, std::move(s));
    relinkRing();
    invalidatePaint();
    return true;
}

void Document::unsplit() {
    if (slots_.size() < 2) return;
    std::unique_ptr<ViewSlot> keep = std::move(slots_[static_cast<size_t>(focused_)]);
    // The kernel must not be left holding a removed view as its current one: unlink first, then
    // make the kept view current before the others are freed.
    std::vector<std::unique_ptr<ViewSlot>> removed = std::move(slots_);
    slots_.clear();
    slots_.push_back(std::move(keep));
    focused_ = 0;
    relinkRing();
    ekhost::CommandList l;
    l.end();
    run(l);
    removed.clear();
    invalidatePaint();
}

void Document::focusNext() { focused_ = (focused_ + 1) % static_cast<int>(slots_.size()); }

void Document::invalidatePaint() {
    for (auto &s : slots_) {
        s->painted.valid = false;
        s->cells.clear();
    }
}

int16_t Document::run(ekhost::CommandList &list) { return runOn(focused_, list); }

int16_t Document::runOn(int i, ekhost::CommandList &list) {
    notified_ = 0;
    return list.run(ki_, slot(i).view());
}

}  // namespace ekedit
