#include "swfplayer/base/SwfRefCounted.h"

namespace swfplayer {

SwfRefCounted::~SwfRefCounted() {
    if (weakProxy_) {
        weakProxy_->alive = 0;
        weakProxy_->dropRef();
        weakProxy_ = nullptr;
    }
}

void SwfRefCounted::dropRef() const {
    if (--refCount_ == 0) delete this;
}

SwfWeakProxy* SwfRefCounted::getWeakProxy() const {
    if (!weakProxy_) weakProxy_ = new SwfWeakProxy;
    return weakProxy_;
}

} // namespace swfplayer
