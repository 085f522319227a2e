// Loading movies and images into a target from scripts that tools/movie_file.py writes: the
// kind told from the URL, the path made from the player's base directory, and what stands in
// the target's place afterwards.
#include "ActionTestKit.h"

#include "swfplayer/host/MovieLoading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

TEST(MovieLoading, UrlKindsAndPaths) {
    const struct {
        const char* url;
        int32_t kind;
        const char* path;   // with the base "data/ui/"
    } cases[] = {
        {"X.SWF", URL_MOVIE, "data/ui/X.SWF"},
        {"a.swf", URL_MOVIE, "data/ui/a.swf"},
        {".swf", URL_IMAGE, "data/ui/.swf"},
        {"b.jpg", URL_JPEG, "data/ui/b.jpg"},
        {"B.JPG", URL_JPEG, "data/ui/B.JPG"},
        {".jpg", URL_IMAGE, "data/ui/.jpg"},
        {"c.jpeg", URL_IMAGE, "data/ui/c.jpeg"},
        {"icons/star.png", URL_IMAGE, "data/ui/icons/star.png"},
        {"/abs.png", URL_IMAGE, "/abs.png"},
        {"C:x.png", URL_IMAGE, "C:x.png"},
        {"x", URL_IMAGE, "data/ui/x"},
        {"", URL_IMAGE, "data/ui/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(classifyUrl(c.url), c.kind);
        EXPECT_STREQ(makeFullPath("data/ui/", c.url).c_str(), c.path);
    }
    EXPECT_EQ(classifyUrl(nullptr), URL_IMAGE);
}

// Keeps the paths the player asks images for and gives none.
struct ImageHost : swftest::RecordingHost {
    quarra::ITexture* loadImage(const char* path, ImageSize*) override {
        images.push_back(path);
        return nullptr;
    }
    std::vector<std::string> images;
};

// A movie with an empty clip "a" at depth 1 and a script on its first frame, whose base
// directory is a folder holding "other.swf" and "X.SWF": movies of one frame that trace their
// names.
struct Loading {
    explicit Loading(const std::string& actions)
        : movie(swftest::writeMovie(movieSpec(
              R"({"tag": "DefineSprite", "id": 2, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
                 {"tag": "PlaceObject2", "character": 2, "depth": 1, "name": "a"}, )" +
                  doAction(actions) + ", " + kShow,
              1))) {
        for (const char* name : {"other.swf", "X.SWF"}) {
            const std::vector<uint8_t> bytes =
                swftest::writeMovie(movieSpec(doAction(trace(str(name))) + ", " + kShow, 1));
            kztest::writeFile(dir.file(name), bytes.data(), bytes.size());
        }
        movie.player->setBaseDirectory((dir.path() + "/").c_str());
        movie.top->advance(1.0f / 24);
    }
    std::string traces() const {
        std::string all;
        for (size_t i = 0; i < host.lines.size(); ++i)
            if (host.levels[i] == 0) all += host.lines[i];
        return all;
    }
    std::string log() const {
        std::string all;
        for (size_t i = 0; i < host.lines.size(); ++i)
            if (host.levels[i] != 0) all += host.lines[i];
        return all;
    }
    // The name of the movie file the definition of the child "a" came from, "clip" for the
    // stage's own clip, "" when there is no such child.
    std::string childA() {
        DisplayCharacter* a = movie.top->displayList().getByName("a");
        if (!a) return "";
        if (a->getDefinition() == movie.definition->getCharacterDef(2)) return "clip";
        if (a->isA(CLASS_GENERIC_CHARACTER)) return "generic";
        return a->isA(CLASS_SPRITE) ? "movie" : "other";
    }

    ImageHost host;
    kztest::TempDir dir;
    swftest::PlayedMovie movie;
};

TEST(MovieLoading, ScriptsLoadIntoTheirTargets) {
    const E a = var("a");
    const auto load = [&](const E& target, const std::string& url) {
        return discard(call(target, "loadMovie", {str(url)}));
    };
    const std::string onUnload = setMember(a, str("onUnload"), function({}, trace(str("unloaded"))));
    const struct {
        const char* what;
        std::string actions;
        const char* child;    // what stands at "a" afterwards (childA)
        bool newRoot;         // the player's root movie was replaced
        int topChildren;      // the top clip's display list afterwards
        const char* traced;
        const char* logged;   // a part of the log, or "" for a quiet log
        std::vector<std::string> images;
    } cases[] = {
        {"a movie into a child", load(a, "other.swf"), "movie", false, 1, "other.swf\n", "", {}},
        {"upper-case .SWF is a movie", load(a, "X.SWF"), "movie", false, 1, "X.SWF\n", "", {}},
        {"the get-URL action with a target", getUrl("other.swf", "a"), "movie", false, 1, "other.swf\n", "", {}},
        {"a movie file that is missing leaves the child", load(a, "missing.swf"), "clip", false, 1, "", "missing.swf",
         {}},
        {".swf alone is an image request", load(a, ".swf"), "clip", false, 1, "", "", {"<dir>/.swf"}},
        {"a relative image path goes under the base directory", load(a, "icons/star.png"), "clip", false, 1, "", "",
         {"<dir>/icons/star.png"}},
        {"absolute and drive paths stand", seq({load(a, "/abs.png"), load(a, "C:x.png")}), "clip", false, 1, "", "",
         {"/abs.png", "C:x.png"}},
        {".jpg logs and loads nothing", load(a, "b.jpg"), "clip", false, 1, "",
         "swfplayer is not linked to jpeglib -- can't load jpeg image data!\n", {}},
        {"an image cannot replace a top clip", load(var("this"), "p.png"), "clip", false, 1, "",
         "character can't replace _root\n", {}},
        {"a movie into the top clip replaces the root movie", load(var("this"), "other.swf"), "clip", true, 1,
         "other.swf\n", "", {}},
        {"unloading a child removes it with onUnload", seq({onUnload, discard(call(a, "unloadMovie"))}), "", false, 0,
         "unloaded\n", "", {}},
        {"an empty URL by get-URL unloads too", seq({onUnload, getUrl("", "a")}), "", false, 0, "unloaded\n", "", {}},
        {"unloading the top clip empties it", discard(call(var("this"), "unloadMovie")), "", false, 0, "", "", {}},
        {"a target path that names nothing", getUrl("other.swf", "nothing"), "clip", false, 1, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Loading l(c.actions);
        // A new root movie plays its first frame when the player next advances it.
        RootMovie* root = l.movie.player->getRootMovie();
        EXPECT_EQ(root != l.movie.root.get(), c.newRoot);
        if (c.newRoot && root) root->getRootClip()->advance(1.0f / 24);
        EXPECT_EQ(l.childA(), c.child);
        EXPECT_EQ(l.movie.top->displayList().size(), c.topChildren);
        EXPECT_EQ(l.traces(), c.traced);
        if (*c.logged)
            EXPECT_NE(l.log().find(c.logged), std::string::npos) << l.log();
        else
            EXPECT_EQ(l.log(), "");
        std::vector<std::string> images;
        for (std::string path : c.images) {
            if (path.rfind("<dir>", 0) == 0) path = l.dir.path() + path.substr(5);
            images.push_back(path);
        }
        EXPECT_EQ(l.host.images, images);
    }
}

} // namespace
