/*
 * Makes weak proxies on demand and marks them dead before the object's own hold on them is
 * dropped.
 */
#include "swfplayer/base/SwfRefCounted.h"

namespace swfplayer {

SwfRefCounted::~SwfRefCounted() {
    if (weakProxy_) {
        weakProxy_->alive = 0;
        weakProxy_->dropRef();
        weakProxy_ = nullptr;
    }
}

SwfWeakProxy* SwfRefCounted::getWeakProxy() const {
    if (!weakProxy_) weakProxy_ = new SwfWeakProxy;
    return weakProxy_;
}

} // namespace swfplayer
