// Every reader over mutations of real fixtures (flipped bytes, lying sizes, cut files), under
// the sanitizers: no read past a buffer, no endless walk, no allocation from a garbled size.
// VX_TAGS_FUZZ_CASES sets the number of cases per fixture (the benchmark run uses more).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/tags/tags_corpus.h"
#include "tests/tags/tags_fixtures.h"
#include "tests/tags/tags_fuzzcore.h"

using tagtest::bytes;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

int cases_per_fixture()
{
    const char *e = std::getenv("VX_TAGS_FUZZ_CASES");
    int n = e ? std::atoi(e) : 0;
    return n > 0 ? n : 40;
}

struct Fixture {
    std::string name, bytes;
};

std::vector<Fixture> make_fixtures(const TempDir &d)
{
    std::vector<Fixture> f;
    std::string cover = tagtest::make_png(d, "c.png", 8, 8);
    std::string mp3 = d.file("a.mp3");
    tagtest::make_mp3_cbr(mp3, 1);
    tagtest::run_ok({"mid3v2", "-t", "T", "-a", "A", "-c", "d:Comment:eng", "-p",
                     cover + ":front:3:image/png", "--TXXX", "k:v", mp3});
    f.push_back({"a.mp3", read_file(mp3)});
    std::string mp3v23 = d.file("b.mp3");
    tagtest::make_mp3_cbr(mp3v23, 1);
    tagtest::python(
        "import sys\nfrom mutagen.id3 import ID3, TIT2, APIC, POPM\nt = ID3()\n"
        "t.add(TIT2(encoding=1, text=['x']))\nt.add(POPM(email='e', rating=64))\n"
        "t.add(APIC(encoding=1, mime='image/png', type=3, desc='d', "
        "data=open(sys.argv[2],'rb').read()))\n"
        "t.save(sys.argv[1], v2_version=3)\n",
        {mp3v23, cover});
    f.push_back({"b.mp3", read_file(mp3v23)});
    std::string flac = d.file("c.flac");
    tagtest::make_flac(flac, 1);
    tagtest::run_ok({"metaflac", "--add-seekpoint=1s", "--set-tag=TITLE=T", "--set-tag=X=Y",
                     "--import-picture-from=3|image/png|||" + cover, flac});
    f.push_back({"c.flac", read_file(flac)});
    std::string ogg = d.file("d.ogg");
    tagtest::make_tone(ogg, 1, {"-c:a", "libvorbis", "-metadata", "title=T"});
    f.push_back({"d.ogg", read_file(ogg)});
    std::string wav = d.file("e.wav");
    tagtest::make_tone(wav, 0.2, {"-c:a", "pcm_s16le", "-metadata", "title=T"});
    f.push_back({"e.wav", read_file(wav)});
    std::string mid = "MThd" + bytes({0, 0, 0, 6, 0, 0, 0, 1, 0, 96}) + "MTrk" +
                      bytes({0, 0, 0, 20, 0, 0xFF, 3, 4}) + "Song" + bytes({0, 0xFF, 2, 4}) +
                      "(c)X" + std::string(600, '\0');
    f.push_back({"f.mid", mid});
    // Every kind of frame and comment the layer keeps on a save, in ID3v2.4, 2.3 and FLAC.
    for (const tagtest::CorpusFile &c : tagtest::make_tag_corpus(d))
        f.push_back({"corpus_" + c.name + (c.flac ? ".flac" : ".mp3"), read_file(c.path)});
    // Free-format MPEG headers only, behind a small ID3v2 tag.
    std::string freeformat = "ID3" + bytes({3, 0, 0}) + tagtest::synchsafe(12) + "TIT2" +
                             tagtest::be32(2) + bytes({0, 0, 0}) + "T";
    for (int i = 0; i < 256; ++i) freeformat += bytes({0xFF, 0xFB, 0x00, 0x00});
    f.push_back({"g.mp3", freeformat});
    return f;
}

}  // namespace

TEST(TagsFuzz, ReadersSurviveMutatedFixtures)
{
    TempDir d;
    auto fixtures = make_fixtures(d);
    TSimpleTag s;
    TAdvancedTag a;
    std::mt19937 rng(20261214);
    const int n = cases_per_fixture();
    for (const Fixture &f : fixtures) {
        std::string path = d.file("fuzz_" + f.name);
        write_file(path, f.bytes);
        tagfuzz::read_everything(path, s, a);
        EXPECT_TRUE(a.gettagpresent()) << f.name << ": the unmutated fixture has a tag";
        for (int i = 0; i < n; ++i) {
            write_file(path, tagfuzz::mutate(f.bytes, rng));
            tagfuzz::read_everything(path, s, a);
        }
    }
}

TEST(TagsFuzz, WritersNeverLoseAudioOfMutatedFiles)
{
    // Whatever a mutated file holds, a write either fails and leaves it as it was, or
    // succeeds and keeps every byte after the old tag.
    TempDir d;
    auto fixtures = make_fixtures(d);
    std::mt19937 rng(7);
    const int n = std::max(4, cases_per_fixture() / 4);
    TAdvancedTag a;
    for (const Fixture &f : fixtures) {
        if (f.name.find(".mp3") == std::string::npos && f.name.find(".flac") == std::string::npos)
            continue;
        std::string path = d.file("w_" + f.name);
        for (int i = 0; i < n; ++i) {
            std::string m = tagfuzz::mutate(f.bytes, rng);
            write_file(path, m);
            a.readfromfile(path, 1);
            a.settitle("fuzz");
            bool ok = a.writetofile(path, nullptr, true);
            std::string after = read_file(path);
            if (!ok) {
                EXPECT_TRUE(after == m) << f.name << " case " << i << ": " << a.getlasterror();
            } else if (f.name.find(".mp3") != std::string::npos) {
                EXPECT_TRUE(tagtest::after_id3v2(after) == tagtest::after_id3v2(m))
                    << f.name << " case " << i;
            }
        }
    }
}
