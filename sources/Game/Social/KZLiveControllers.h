#pragma once
// STAND-IN: the social service's phone and tablet controllers as the application shell meets
// them: open the screens over the game, ask whether they still show, close them, report a
// trophy. These belong to the social screens (lib/KZLive and lib/KZLive_iPad), which replace
// this file. There are no social screens here yet: an opened interface shows nothing and
// counts as closed at once, unless holdOpen keeps it "showing" until closeScreens (what the
// screens' own close button does).
#include <mutex>
#include <vector>

namespace kzf {
class App;
class GenericGLView;
} // namespace kzf

class KZLiveControllerBase {
public:
    bool isInKZLive() const;
    void quitKZLIVE(int flag);
    void NotifyTrophy(int trophy);

    // What the stand-in recorded, and its two knobs.
    struct Record {
        int starts = 0;
        int quits = 0;
        int lastQuitFlag = -1;
        int language = -1;
        int orientation = -1;
        const kzf::GenericGLView* view = nullptr;
        const kzf::App* app = nullptr;
        std::vector<int> trophies;
    };
    Record record() const;
    void reset();
    void setHoldOpen(bool holdOpen);
    void closeScreens();

protected:
    KZLiveControllerBase() = default;
    void open(int language, kzf::GenericGLView* view, kzf::App* app, int orientation);

private:
    mutable std::mutex mutex_;
    Record record_;
    bool showing_ = false;
    bool holdOpen_ = false;
};

// The phone screens.
class kzliveViewController : public KZLiveControllerBase {
public:
    static kzliveViewController* sharedSingleton();
    void startKZLIVE(int language, kzf::GenericGLView* mainView, kzf::App* app);
};

// The tablet screens; they also take the interface orientation.
class kzliveViewControllerIPad : public KZLiveControllerBase {
public:
    static kzliveViewControllerIPad* sharedSingleton();
    void startKZLIVE(int language, kzf::GenericGLView* mainView, kzf::App* app, int orientation);
};
