// File-type lists: contents, extras and the extension test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/dateitypen_unit.h"

namespace {

// Each entry ends with a comma, so the comma count is the entry count: ".MP3,.MP3(D)," gives 2.
size_t entries(const std::string &list)
{
    return static_cast<size_t>(std::count(list.begin(), list.end(), ','));
}

// Restores the plain lists after a test that adds extras.
struct ListsGuard {
    // A bare initfiletypelists() rebuilds the plain lists, as the second call in
    // ExtrasAreAppendedToTheirKindList shows. Running it from a destructor restores them even when
    // an assertion ends the test early.
    ~ListsGuard() { initfiletypelists(); }
};

}  // namespace

TEST(FileTypeLists, FilledBeforeAnyCallAndWellFormed)
{
    // Filled at start without a call.
    EXPECT_EQ(ext_mp3, ".MP3,.MP3(D),");
    // The entry counts fix the default list sizes. Any entry added to or removed from the defaults
    // must be reflected here.
    EXPECT_EQ(entries(ext_audio), 57u);
    EXPECT_EQ(entries(ext_video), 15u);
    EXPECT_EQ(entries(ext_image), 10u);
    EXPECT_EQ(ext_audio.substr(0, 18), ".MP3,.MP3(D),.MP2,");
    EXPECT_EQ(ext_audio.substr(ext_audio.size() - 12), ".FLAC,.OPOS,");
    EXPECT_EQ(ext_video.substr(ext_video.size() - 6), ".WEBM,");
    EXPECT_EQ(ext_image, ".GIF,.PNG,.JPG,.JPEG,.BMP,.ICO,.EMF,.WMF,.TIF,.TIFF,");
    // Each list must start with a dot, end with a comma, and contain no empty entry and no blank.
    // Without ",," the comma count from entries() stays equal to the entry count.
    for (const std::string *l :
         {&ext_wav, &ext_mp2, &ext_mp3, &ext_ogg, &ext_aac, &ext_aiff, &ext_flac, &ext_mid,
          &ext_wma, &ext_wmv, &ext_midi, &ext_cue, &ext_audio, &ext_video, &ext_image}) {
        ASSERT_FALSE(l->empty());
        EXPECT_EQ(l->front(), '.');
        EXPECT_EQ(l->back(), ',');
        EXPECT_EQ(l->find(",,"), std::string::npos);
        EXPECT_EQ(l->find(' '), std::string::npos);
    }
}

TEST(FileTypeLists, ExtrasAreAppendedToTheirKindList)
{
    ListsGuard guard;
    // The arguments run audio, video, image, judged by the checks below. " .opus " is trimmed and
    // upper-cased to ".OPUS," and appended after the last default ".OPOS,". An empty third
    // argument leaves the image list at its default.
    initfiletypelists(" .opus ", ".Dv,", "");
    EXPECT_TRUE(extinlist("a.opus", ext_audio));
    EXPECT_TRUE(extinlist("a.dv", ext_video));
    EXPECT_EQ(ext_audio.substr(ext_audio.size() - 12), ".OPOS,.OPUS,");
    EXPECT_EQ(ext_image, dateitypen_defaults::image);
    // A second call starts again from the plain lists.
    initfiletypelists();
    EXPECT_FALSE(extinlist("a.opus", ext_audio));
    EXPECT_EQ(ext_video, dateitypen_defaults::video);
}

TEST(ExtInList, MatchesTheLastExtension)
{
    struct Case {
        std::string name;
        const std::string *list;
        bool want;
    } cases[] = {
        {"/m/a.Mp3", &ext_mp3, true},
        {"/m/a.mp3(D)", &ext_mp3, true},
        {"/m/a.mp3 ", &ext_mp3, true},
        {"/m/a.tar.mp3", &ext_mp3, true},
        {"/m/a.mp3.bak", &ext_mp3, false},
        {"/m/noext", &ext_mp3, false},
        {"/music/a.b/track", &ext_audio, false},
        {"/m/a.m4v", &ext_video, true},
        {"/m/a.tiff", &ext_image, true},
        {"/m/a.tif", &ext_image, true},
        {"/m/a.mp4", &ext_audio, true},
        {"/m/a.mp4", &ext_video, true},
        {"/m/a.mpg", &ext_video, true},
        {"/m/a.mpg", &ext_audio, false},
        {"/m/a.mid", &ext_midi, true},
        {"/m/a.mid", &ext_mid, true},
        {"/m/a.midi", &ext_mid, false},
        {"/m/a.", &ext_audio, false},
        {"/m/a.P3", &ext_mp3, false},  // a part of an entry is no entry
    };
    // The cases show the rules. Only the extension after the last dot of the last path component
    // counts. Case is ignored, and a trailing blank is dropped. "(D)" belongs to the entry
    // ".MP3(D)". A name ending in a bare dot matches nothing.
    for (const auto &c : cases) EXPECT_EQ(extinlist(c.name, *c.list), c.want) << c.name;
}

TEST(ExtInList, TifAndTiffAreDifferentEntries)
{
    // Matching compares whole entries, so ".TIF" is not found inside ".TIFF," and ".TIFF" is not
    // found in ".TIF,".
    const std::string only_tiff = ".TIFF,", only_tif = ".TIF,";
    EXPECT_FALSE(extinlist("a.tif", only_tiff));
    EXPECT_FALSE(extinlist("a.tiff", only_tif));
}

TEST(ExtInList, EmptyListAdmitsEveryFile)
{
    // An empty list means no filter: even an empty name or one without an extension is accepted.
    for (std::string name : {"a.mp3", "noext", "", "/a.b/c"}) EXPECT_TRUE(extinlist(name, ""));
}
