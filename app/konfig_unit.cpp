/*
 * Provides the configuration window for the external decoder and the encoder command parts, plus a
 * test that runs the decoder on a chosen file. execute copies the globals into the controls and
 * shows the window modally. It copies the values back only when the result is OK. textfields pairs
 * each global string with its edit, so loading and saving use one list. The file test has the
 * decoder write a temporary file that is read back. The pipe test captures standard output in
 * memory. Both return a list of message boxes judged by the WAV header.
 */
#include "app/konfig_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/termination.h"
#include "platform/ui/application.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"
#include "tags/mediainfo_unit.h"
#include "tags/tag_bytereader_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using ui::MsgDlgType;

// Bytes of the pipe output kept for its WAV header; everything after them is only counted.
constexpr size_t pipeheadbytes = 1 << 20;

std::string withslash(std::string dir)
{
    // An empty directory stays empty instead of becoming "/".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// "(1.234 s)" with a decimal point whatever the locale says.
std::string elapsedtext(std::chrono::steady_clock::duration d)
{
    char buf[64];
    const double s = std::chrono::duration<double>(d).count();
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return std::string("(") + buf + " s)";
}

std::string formattagtext(uint16_t tag)
{
    char buf[8];
    // Prints four zero-padded upper-case hex digits. Tag 3 gives "0003", so the text ends in " :
    // 0x0003", and every 16-bit value fits the buffer.
    std::snprintf(buf, sizeof buf, "%04X", tag);
    return rsdecodererrorformat.str() + " : 0x" + buf;
}

// The box for a WAV header that was read: PCM (format tag 1) passes, anything else fails.
TKonfigMessage headerverdict(const RHeaderinf &info, std::chrono::steady_clock::duration d)
{
    // A header that failed to read also lands in the error branch, showing whatever tag the record
    // holds.
    if (info.valid && info.wFormatTag == 1)
        return {MsgDlgType::Information, rsdecodertestok.str() + "\r" + elapsedtext(d)};
    return {MsgDlgType::Error, formattagtext(info.wFormatTag)};
}

// The lines of a process's error output joined by blanks.
std::string joinlines(const std::string &err)
{
    std::string out, line;
    // Empty lines are dropped because flush ignores an empty line. "a\r\n\nb\n" becomes "a b".
    auto flush = [&] {
        if (line.empty()) return;
        if (!out.empty()) out += ' ';
        out += line;
        line.clear();
    };
    for (char c : err) {
        if (c == '\n' || c == '\r') flush();
        else line += c;
    }
    flush();
    return out;
}

// Makes the decoder's output file ourselves, exclusively and without following a link, so that
// the decoder only ever overwrites a plain file of ours: a test file left behind by an earlier
// run (a plain file of this user) is removed first; anything else under that name stops the
// test.
void createtestoutput(const std::string &path)
{
    struct stat st {};
    // Only a regular file owned by this user is removed. A link, a directory or another user's
    // file stays in place, and the exclusive open below then fails.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        unlink(path.c_str());
    // O_EXCL together with O_NOFOLLOW fails when anything is left at the path, including a
    // dangling link. Mode 0600 keeps the file private to the user.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The error text carries the path and the system message. btnTestenClick catches it and shows
    // it as a warning box.
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    close(fd);
}

// Runs the decoder into the test file and judges what it wrote.
TKonfigMessage filetestrun(const std::string &cmd, const std::string &mediafile,
                           const std::string &out)
{
    std::string errtext;
    const auto argv = buildcommand(cmd, mediafile, out);
    // The elapsed time covers only the decoder run, not the header check that follows.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runprocesswait(argv, errtext, decodertesttimeout);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A failed or timed-out run is reported as information carrying the process's error text, not
    // as an error.
    if (!ok) return {MsgDlgType::Information, rsdecodererrorgeneral.str() + "\r" + errtext};
    RHeaderinf info;
    // The header is read back from the file on disk after the decoder has finished.
    if (!TMediaInfo::GetInfo(out, false, false, nullptr, info))
        return {MsgDlgType::Error, rsdecodererrorfile};
    return headerverdict(info, elapsed);
}

void box(const TKonfigMessage &m) { ui::message_dlg(m.text, m.type, ui::mbOK); }
void infobox(const std::string &text) { box({MsgDlgType::Information, text}); }

}  // namespace

std::string DecoderTestOutputPath(const std::string &tempdir)
{
    // An empty tempdir falls back to the system temporary directory.
    std::string dir = tempdir.empty() ? gettempdir() : tempdir;
    return withslash(dir) + decodertestdatei;
}

std::vector<TKonfigMessage> DecoderPipeTest(const std::string &cmd, const std::string &pipeparam,
                                            const std::string &mediafile)
{
    std::vector<uint8_t> head;
    uint64_t total = 0;
    std::string err;
    const auto argv = buildcommand(cmd, mediafile, pipeparam);
    const auto start = std::chrono::steady_clock::now();
    // The callback runs once per chunk of standard output. total counts every byte, while head
    // keeps only the first pipeheadbytes bytes. Example: two 800 KiB chunks give a head of 1024
    // KiB, all of the first chunk and 224 KiB of the second, and a total of 1600 KiB.
    const bool ok = runprocesstostreams(
        argv,
        [&](const char *data, size_t len) {
            total += len;
            if (head.size() < pipeheadbytes) {
                size_t take = std::min(len, pipeheadbytes - head.size());
                head.insert(head.end(), data, data + take);
            }
        },
        err, decodertesttimeout);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) {
        std::string text = rsdecodererrorgeneral.str();
        std::string lines = joinlines(err);
        if (!lines.empty()) text += "\r" + lines;
        return {{MsgDlgType::Information, text}};
    }
    // Empty output is reported before any attempt to parse a header.
    if (total == 0) return {{MsgDlgType::Error, rsdecodererrorfile.str() + "\r" + "(size=0)"}};
    RHeaderinf info;
    TMediaInfo::ClearInfo(info);
    // The header is parsed only from the in-memory head, never from a file.
    vx::tags::MemorySource src(vx::tags::ByteView(head.data(), head.size()));
    if (!TMediaInfoWAV::ReadWaveHeader(src, info))
        return {{MsgDlgType::Error, rsdecodererrorfile.str() + "\r" + " (readheader)"}};
    return {headerverdict(info, elapsed)};
}

std::vector<TKonfigMessage> DecoderFileTest(const std::string &cmd, const std::string &tempdir,
                                            const std::string &mediafile)
{
    // A non-empty tempdir is used exactly as given. Only the system fallback gets a slash here,
    // and DecoderTestOutputPath adds one if needed.
    const std::string dir = tempdir.empty() ? withslash(gettempdir()) : tempdir;
    struct stat st {};
    // A missing path, or one that is not a directory, gives a single warning box, and nothing is
    // created.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {{MsgDlgType::Warning, fmt(rsdirnotexists.str(), {dir})}};
    const std::string out = DecoderTestOutputPath(dir);
    createtestoutput(out);
    // A termination of the program while the decoder runs removes it too.
    vx::PendingPath pending(out);
    std::vector<TKonfigMessage> boxes;
    // On any exception the test file is removed and the exception is rethrown, so the caller shows
    // it and no file is left behind.
    try {
        boxes.push_back(filetestrun(cmd, mediafile, out));
    } catch (...) {
        unlink(out.c_str());
        throw;
    }
    // A file that is already gone is not reported. Any other unlink failure adds a warning box
    // after the test result.
    if (unlink(out.c_str()) != 0 && errno != ENOENT)
        boxes.push_back({MsgDlgType::Warning, rserrordeletingtempfile});
    return boxes;
}

// ---------------------------------------------------------------------------------------------
// TfrmKonfig

TfrmKonfig::TfrmKonfig(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("pnlInfo", pnlInfo)
        .field("pnlffmpeg", pnlffmpeg)
        .field("btnVoreinstellung1", btnVoreinstellung1)
        .field("btnVoreinstellung2", btnVoreinstellung2)
        .field("lblffmpegUrl", lblffmpegUrl)
        .field("lblDefaultDecoder", lblDefaultDecoder)
        .field("PageControlKonfiguration", PageControlKonfiguration)
        .field("PageControlCC", PageControlCC)
        .field("rgDefaultDecoder", rgDefaultDecoder)
        .field("rgExtDecoder", rgExtDecoder)
        .field("rgExtDecoderPipeMode", rgExtDecoderPipeMode)
        .field("rgExtDecoderFileMode", rgExtDecoderFileMode)
        .field("gbExtDecoder", gbExtDecoder)
        .field("edtExtDecoderCmd", edtExtDecoderCmd)
        .field("edtExtDecoderPipeParam", edtExtDecoderPipeParam)
        .field("edtextDecoderTempDir", edtextDecoderTempDir)
        .field("btnTesten", btnTesten)
        .field("btnVerz", btnVerz)
        .field("edtCrosscodingCmd", edtCrosscodingCmd)
        .field("EdtCrosscodingFrei", EdtCrosscodingFrei)
        .field("EdtCrosscodingInput", EdtCrosscodingInput)
        .field("edtCrosscodingOutput", edtCrosscodingOutput)
        .field("edtCrosscodingOutputFormats", edtCrosscodingOutputFormats)
        .field("EdtCrosscodingEncoderHelp", EdtCrosscodingEncoderHelp)
        .field("EdtCrosscodingOffset", EdtCrosscodingOffset)
        .field("EdtCrosscodingOffsetParams", EdtCrosscodingOffsetParams)
        .field("EdtCrosscodingLimit", EdtCrosscodingLimit)
        .field("EdtCrosscodingLimitParams", EdtCrosscodingLimitParams)
        .field("EdtCrosscodingSamplingrate", EdtCrosscodingSamplingrate)
        .field("EdtCrosscodingSamplingrateParams", EdtCrosscodingSamplingrateParams)
        .field("EdtCrosscodingChannels", EdtCrosscodingChannels)
        .field("EdtCrosscodingChannelsParam", EdtCrosscodingChannelsParam)
        .field("EdtCrosscodingBitrate", EdtCrosscodingBitrate)
        .field("EdtCrosscodingBitrateParams", EdtCrosscodingBitrateParams)
        .field("EdtCrosscodingFrameRate", EdtCrosscodingFrameRate)
        .field("EdtCrosscodingFrameRateParams", EdtCrosscodingFrameRateParams)
        .field("EdtCrosscodingScale", EdtCrosscodingScale)
        .field("EdtCrosscodingScaleParams", EdtCrosscodingScaleParams)
        .field("btnOk", btnOk)
        .field("btnAbbrechen", btnAbbrechen)
        .field("OpenDialog", OpenDialog)
        .on("btnOkClick", this, &TfrmKonfig::btnOkClick)
        .on("btnAbbrechenClick", this, &TfrmKonfig::btnAbbrechenClick)
        .on("btnTestenClick", this, &TfrmKonfig::btnTestenClick)
        .on("btnVerzClick", this, &TfrmKonfig::btnVerzClick)
        .on("LabelUrlClick", this, &TfrmKonfig::LabelUrlClick)
        .on("btnVoreinstellung1Click", this, &TfrmKonfig::btnVoreinstellung1Click)
        .on("btnVoreinstellung2Click", this, &TfrmKonfig::btnVoreinstellung2Click);
    load("/vx/forms/konfig.json", b);
    // Only the first instance becomes frmKonfig, and the destructor clears it only for that
    // instance.
    if (!frmKonfig) frmKonfig = this;
}

TfrmKonfig::~TfrmKonfig()
{
    if (frmKonfig == this) frmKonfig = nullptr;
}

// The same list drives both loading and saving in execute. A new text setting therefore needs one
// pair here and nothing else.
std::vector<TfrmKonfig::TextField> TfrmKonfig::textfields() const
{
    return {{&ExtDecoderCMD, edtExtDecoderCmd},
            {&ExtDecoderPipeoutParam, edtExtDecoderPipeParam},
            {&ExtDecoderTempDir, edtextDecoderTempDir},
            {&ExtEncoderCMD, edtCrosscodingCmd},
            {&ExtEncoderParamFrei, EdtCrosscodingFrei},
            {&ExtEncoderParamIn, EdtCrosscodingInput},
            {&ExtEncoderParamOut, edtCrosscodingOutput},
            {&ExtEncoderFormats, edtCrosscodingOutputFormats},
            {&ExtEncoderHelp, EdtCrosscodingEncoderHelp},
            {&ExtEncoderParamOffset, EdtCrosscodingOffset},
            {&ExtEncoderAuswahlOffset, EdtCrosscodingOffsetParams},
            {&ExtEncoderParamLimit, EdtCrosscodingLimit},
            {&ExtEncoderAuswahlLimit, EdtCrosscodingLimitParams},
            {&ExtEncoderParamSamplingrate, EdtCrosscodingSamplingrate},
            {&ExtEncoderAuswahlSamplingrate, EdtCrosscodingSamplingrateParams},
            {&ExtEncoderParamChannels, EdtCrosscodingChannels},
            {&ExtEncoderAuswahlChannels, EdtCrosscodingChannelsParam},
            {&ExtEncoderParamBitrate, EdtCrosscodingBitrate},
            {&ExtEncoderAuswahlBitrate, EdtCrosscodingBitrateParams},
            {&ExtEncoderParamFramerate, EdtCrosscodingFrameRate},
            {&ExtEncoderAuswahlFramerate, EdtCrosscodingFrameRateParams},
            {&ExtEncoderParamScale, EdtCrosscodingScale},
            {&ExtEncoderAuswahlScale, EdtCrosscodingScaleParams}};
}

bool TfrmKonfig::execute()
{
    // Every showing starts on the first tab of both page controls.
    PageControlKonfiguration->set_active_page_index(0);
    PageControlCC->set_active_page_index(0);
    btnVoreinstellung1->set_caption(rsvoreinstellung_linux);
    btnVoreinstellung2->set_caption(rsvoreinstellung_linux);
    btnVoreinstellung1->set_visible(false);
    btnVoreinstellung2->set_visible(true);
    pnlffmpeg->set_visible(true);

    // There is no system decoder here; the pipe mode can only be shown, not chosen.
    rgDefaultDecoder->set_enabled(false);
    lblDefaultDecoder->set_enabled(false);
    rgExtDecoder->set_enabled(true);
    rgExtDecoderFileMode->set_enabled(true);
    rgExtDecoderPipeMode->set_enabled(false);

    lblffmpegUrl->set_caption(decoderinfoseite);

    // The radio groups are set from the two flags, so exactly one choice in each group starts
    // checked.
    if (ExtDecoderVerwenden) rgExtDecoder->set_checked(true);
    else rgDefaultDecoder->set_checked(true);
    if (ExtDecoderPipeModus) rgExtDecoderPipeMode->set_checked(true);
    else rgExtDecoderFileMode->set_checked(true);
    // Values are trimmed on the way in and again on the way out, so stray blanks never reach the
    // globals.
    for (const TextField &f : textfields()) f.edit->set_caption(trimctl(*f.value));

    // A refusal in btnOkClick turns the OK button's result into Abort for one showing.
    btnOk->modal_result = ui::mrOk;
    // Any other result leaves every global untouched: Cancel, an Abort after a refusal, or closing
    // the window.
    if (show_modal() != ui::mrOk) return false;

    ExtDecoderVerwenden = rgExtDecoder->checked();
    ExtDecoderPipeModus = rgExtDecoderPipeMode->checked();
    for (const TextField &f : textfields()) *f.value = trimctl(f.edit->caption());
    // The stored directory gets a trailing slash; an empty one stays empty.
    ExtDecoderTempDir = withslash(ExtDecoderTempDir);
    return true;
}

void TfrmKonfig::btnOkClick(ui::Component *)
{
    // Refuses OK when the external decoder is chosen but its command is blank; the window then
    // closes as Abort.
    if (rgExtDecoder->checked() && trimctl(edtExtDecoderCmd->caption()).empty()) {
        infobox(rsnoextdecoder);
        btnOk->modal_result = ui::mrAbort;
    }
}

void TfrmKonfig::btnAbbrechenClick(ui::Component *) {}

void TfrmKonfig::btnVerzClick(ui::Component *)
{
    infobox(fmt(rsdecodertempdirhint.str(), {edtextDecoderTempDir->caption()}));
    std::string dir;
    // A chosen directory goes back into the edit with a trailing slash. Cancelling leaves the edit
    // as it was.
    if (SelectDirectorySimple(dir, edtextDecoderTempDir))
        edtextDecoderTempDir->set_caption(withslash(dir));
}

void TfrmKonfig::LabelUrlClick(ui::Component *)
{
    shellopen("Open", lblffmpegUrl->caption(), "", "", 5);
}

// Both presets differ only in the directory. The program path and the %i and %o placeholders are
// quoted, so paths with blanks stay one argument each. The decoder is set to file mode.
void TfrmKonfig::applypreset(const std::string &dir)
{
    const std::string q = "\"";
    const std::string program = q + withslash(dir) + "ffmpeg" + q;
    edtExtDecoderCmd->set_caption(program + " " + "-loglevel quiet -i " + q + "%i" + q +
                                  " -f wav -fs 250000000 -y " + q + "%o" + q);
    edtExtDecoderPipeParam->set_caption("pipe:1");
    rgExtDecoder->set_checked(true);
    rgExtDecoderFileMode->set_checked(true);

    edtCrosscodingCmd->set_caption(program + " ");
    EdtCrosscodingFrei->set_caption("-loglevel quiet");
    EdtCrosscodingInput->set_caption("-i " + q + "%i" + q);
    edtCrosscodingOutput->set_caption("-y " + q + "%o" + q);
    edtCrosscodingOutputFormats->set_caption("wav;mp3;ogg;flac;aac;wma;mp4;mov;wmv;mpeg;avi");
    EdtCrosscodingEncoderHelp->set_caption("-h full");
    EdtCrosscodingOffset->set_caption("-ss");
    EdtCrosscodingOffsetParams->set_caption("00:00:00.00");
    EdtCrosscodingLimit->set_caption("-to");
    EdtCrosscodingLimitParams->set_caption("00:00:00.00");
    EdtCrosscodingSamplingrate->set_caption("-ar");
    EdtCrosscodingSamplingrateParams->set_caption("22050;44100;48000");
    EdtCrosscodingChannels->set_caption("-ac");
    EdtCrosscodingChannelsParam->set_caption("1;2");
    EdtCrosscodingBitrate->set_caption("-b:a");
    EdtCrosscodingBitrateParams->set_caption("128k;256k;320k");
    EdtCrosscodingFrameRate->set_caption("-r");
    EdtCrosscodingFrameRateParams->set_caption("5;10;15;20;25;30");
    EdtCrosscodingScale->set_caption("-vf");
    EdtCrosscodingScaleParams->set_caption(
        "scale=800:600;scale=1024:768;scale=1280:720;scale=1440:1080;scale=1920:1080;"
        "scale=3840:2160;scale=7680:4320");
    infobox(rsextdecoder);
}

void TfrmKonfig::btnVoreinstellung1Click(ui::Component *) { applypreset(getdecoderpreset1dir()); }
void TfrmKonfig::btnVoreinstellung2Click(ui::Component *) { applypreset(getdecoderpreset2dir()); }

void TfrmKonfig::btnTestenClick(ui::Component *)
{
    infobox(rstestexternaldecoder);
    const std::string cmd = trimctl(edtExtDecoderCmd->caption());
    if (cmd.empty()) {
        infobox(rsnoextdecoder);
        return;
    }
    // Cancelling the file dialog ends the test without a message.
    if (!OpenDialog->execute()) return;
    const std::string file = OpenDialog->filename;
    try {
        std::vector<TKonfigMessage> boxes;
        // With neither mode checked, the list stays empty and no box is shown.
        if (rgExtDecoderFileMode->checked())
            boxes = DecoderFileTest(cmd, edtextDecoderTempDir->caption(), file);
        else if (rgExtDecoderPipeMode->checked())
            boxes = DecoderPipeTest(cmd, edtExtDecoderPipeParam->caption(), file);
        for (const TKonfigMessage &m : boxes) box(m);
    } catch (const std::exception &e) {
        box({MsgDlgType::Warning, rsdecodererrorexception.str() + e.what()});
    }
}
VX_REGISTER_FORM(TfrmKonfig);
