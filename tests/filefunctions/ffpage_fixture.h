// Fixture of the file and tag page tests: the wizard host window, a file list, a temporary
// folder, and media files with tags made by mutagen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "tests/app/cw_unit_testhost.h"
#include "tests/tags/tags_fixtures.h"
#include "windowkit/cw_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace fftest {

class PageTest : public vxtest::CWTest {
protected:
    void SetUp() override
    {
        CWTest::SetUp();
        if (!vxtest::g_have_display) return;
        ardateieninit();
        ardateienclear();
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) {
            statusframe().log_memo->clear();
            ardateienclear();
        }
        CWTest::TearDown();
    }
    // The file list of the run (an empty list is one empty row).
    static void setfiles(const std::vector<std::string> &paths)
    {
        ardateienclear();
        ar_Dateien->setrowcount(static_cast<int>(std::max<size_t>(paths.size(), 1)));
        for (size_t i = 0; i < paths.size(); ++i)
            ar_Dateien->setcell(0, static_cast<int>(i), paths[i]);
    }
    template <class T> T *openpage()
    {
        CreateMainCW(CWClassOf<T>());
        pump();
        return dynamic_cast<T *>(getcontainerform(host->content));
    }
    // The status window's log after a run.
    static std::string statuslog() { return statusframe().log_memo->caption(); }
    // Clicks start, confirms, and takes the final "Fertig!" box.
    void runpage(ui::Button *start)
    {
        ui::Responder::instance().answer_message(ui::mrYes);
        ui::Responder::instance().answer_message(ui::mrOk);
        start->click();
        pump();
    }
    std::string lastmessage() const
    {
        const auto &log = ui::Responder::instance().log();
        return log.empty() ? std::string() : log.back().text;
    }

    vxtest::TempDir dir;
};

// The synchronisation's tests: the data folder is a temporary folder, the three tables exist,
// and no run is left behind.
class AutoSynTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        if (!vxtest::g_have_display) return;
        saved = startpfad_write;
        startpfad_write = data.path();
        ardateien2init();
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) {
            wait_for([] { return !IsFunctionRunning(); }, 60000);
            startpfad_write = saved;
        }
        PageTest::TearDown();
    }
    std::string saved;
    vxtest::TempDir data;
};

// The fixture of one page's tests: the page is open in the host window before each test.
template <class T> class OpenPageTest : public PageTest {
protected:
    T *page = nullptr;
    void SetUp() override
    {
        PageTest::SetUp();
        if (!vxtest::g_have_display) return;
        page = openpage<T>();
        ASSERT_NE(page, nullptr);
    }
};

// An MP3 file with an ID3v2.3 and an ID3v1 tag holding the given frames ("TPE1=..." etc.).
inline void make_tagged_mp3(const std::string &path, const std::vector<std::string> &frames)
{
    tagtest::make_mp3_cbr(path, 0.3);
    std::vector<std::string> args{path};
    args.insert(args.end(), frames.begin(), frames.end());
    tagtest::python(R"(
import sys
from mutagen.id3 import ID3, Frames
t = ID3()
for f in sys.argv[2:]:
    k, v = f.split('=', 1)
    t.add(Frames[k](encoding=3, text=v))
t.save(sys.argv[1], v1=2, v2_version=3)
)",
                    args);
}

// A FLAC file with the given Vorbis comments ("ARTIST=..." etc.).
inline void make_tagged_flac(const std::string &path, const std::vector<std::string> &comments)
{
    tagtest::make_flac(path, 0.3);
    std::vector<std::string> args{path};
    args.insert(args.end(), comments.begin(), comments.end());
    tagtest::python(R"(
import sys
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
for c in sys.argv[2:]:
    k, v = c.split('=', 1)
    f[k] = v
f.save()
)",
                    args);
}

// Frames of the ID3v2 tag as mutagen reads them: "TPE1=...", one a line, sorted; "APIC" with
// its type.
inline std::string id3v2_frames(const std::string &path)
{
    return tagtest::python(R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
out = []
for k, f in t.items():
    if k.startswith('APIC'):
        out.append('APIC=%d' % f.type)
    elif hasattr(f, 'text'):
        out.append('%s=%s' % (f.FrameID, '/'.join(str(x) for x in f.text)))
print('\n'.join(sorted(out)))
)",
                           {path});
}

// The ID3v1 block's fields as mutagen's own reader sees them ("TIT2=..." etc.).
inline std::string id3v1_frames(const std::string &path)
{
    return tagtest::python(R"(
import sys
from mutagen.id3 import ParseID3v1
data = open(sys.argv[1], 'rb').read()[-128:]
t = ParseID3v1(data)
print('\n'.join(sorted('%s=%s' % (k, v) for k, v in (t or {}).items())))
)",
                           {path});
}

// The bytes between the ID3v2 tag and the ID3v1 block.
inline std::string mp3_audio(const std::string &path)
{
    std::string b = tagtest::after_id3v2(vxtest::read_file(path));
    if (b.size() >= 128 && b.compare(b.size() - 128, 3, "TAG") == 0) b.resize(b.size() - 128);
    return b;
}

// The ffmpeg preset of the settings dialog, as the encoder settings.
inline void ffmpeg_preset()
{
    ExtEncoderCMD = "\"ffmpeg\" ";
    ExtEncoderParamFrei = "-loglevel quiet";
    ExtEncoderParamIn = "-i \"%i\"";
    ExtEncoderParamOut = "-y \"%o\"";
    ExtEncoderFormats = "wav;mp3;ogg;flac;aac;wma;mp4;mov;wmv;mpeg;avi";
    ExtEncoderHelp = "-h full";
    ExtEncoderParamOffset = "-ss";
    ExtEncoderAuswahlOffset = "00:00:00.00";
    ExtEncoderParamLimit = "-to";
    ExtEncoderAuswahlLimit = "00:00:00.00";
    ExtEncoderParamSamplingrate = "-ar";
    ExtEncoderAuswahlSamplingrate = "22050;44100;48000";
    ExtEncoderParamChannels = "-ac";
    ExtEncoderAuswahlChannels = "1;2";
    ExtEncoderParamBitrate = "-b:a";
    ExtEncoderAuswahlBitrate = "128k;256k;320k";
    ExtEncoderParamFramerate = "-r";
    ExtEncoderAuswahlFramerate = "5;10;15;20;25;30";
    ExtEncoderParamScale = "-vf";
    ExtEncoderAuswahlScale = "scale=800:600;scale=1024:768";
}

}  // namespace fftest
