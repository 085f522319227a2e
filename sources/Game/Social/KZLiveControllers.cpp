/*
 * Keeps a call record and a showing flag for a phone and a tablet controller, two separate
 * singletons built on one base. Both start methods pass through open, while quitting or closing
 * clears the flag. The base's methods take the mutex, so a reader gets the record as a whole.
 */
#include "Game/Social/KZLiveControllers.h"

bool KZLiveControllerBase::isInKZLive() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return showing_;
}

void KZLiveControllerBase::quitKZLIVE(int flag) {
    std::lock_guard<std::mutex> guard(mutex_);
    showing_ = false;
    ++record_.quits;
    record_.lastQuitFlag = flag;
}

void KZLiveControllerBase::NotifyTrophy(int trophy) {
    std::lock_guard<std::mutex> guard(mutex_);
    record_.trophies.push_back(trophy);
}

KZLiveControllerBase::Record KZLiveControllerBase::record() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return record_;
}

void KZLiveControllerBase::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    record_ = Record();
    showing_ = false;
    holdOpen_ = false;
}

// Takes effect at the next open; screens already showing stay as they are.
void KZLiveControllerBase::setHoldOpen(bool holdOpen) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdOpen_ = holdOpen;
}

// Unlike quitKZLIVE, this leaves the quit count and the last flag alone.
void KZLiveControllerBase::closeScreens() {
    std::lock_guard<std::mutex> guard(mutex_);
    showing_ = false;
}

// Takes the mutex itself, and it is not recursive, so callers must not hold it.
void KZLiveControllerBase::open(int language, kzf::GenericGLView* view, kzf::App* app, int orientation) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++record_.starts;
    record_.language = language;
    record_.orientation = orientation;
    record_.view = view;
    record_.app = app;
    showing_ = holdOpen_;
}

kzliveViewController* kzliveViewController::sharedSingleton() {
    static kzliveViewController instance;
    return &instance;
}

void kzliveViewController::startKZLIVE(int language, kzf::GenericGLView* mainView, kzf::App* app) {
    // -1 is also the record's default, so it reads as no orientation given.
    open(language, mainView, app, -1);
}

kzliveViewControllerIPad* kzliveViewControllerIPad::sharedSingleton() {
    static kzliveViewControllerIPad instance;
    return &instance;
}

void kzliveViewControllerIPad::startKZLIVE(int language, kzf::GenericGLView* mainView, kzf::App* app,
                                           int orientation) {
    open(language, mainView, app, orientation);
}
